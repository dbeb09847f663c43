#include "NativeTerminalText.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <deque>
#include <limits>
#include <optional>
#include <vector>

namespace tevra {

namespace {

constexpr char32_t kEsc = 0x1B;
constexpr char32_t kBel = 0x07;
constexpr char32_t kSt = 0x9C;
constexpr char32_t kReplacement = 0xFFFD;

// A cell is a code point, or (from kClusterBase up) an index into the parser's table of
// characters made of several scalars. Blank cells are 0 (no control reaches a line), so
// padding a line is a plain zero fill.
constexpr char32_t kClusterBase = 0x110000;
constexpr char32_t kBlank = 0;

// Parameter text stops growing past this many scalars; its numbers are capped.
constexpr qsizetype kMaxParameterScalars = 256;
constexpr qint64 kMaxParameter = 10000;
// Lines one downward move commits at most.
constexpr qint64 kMaxCommitsPerMove = 200;
// Printable text waiting for its characters is split up once it grows this long.
constexpr qsizetype kPendingChunk = 1 << 16;

constexpr qint64 kLastColumn = NativeTerminalText::maxColumns - 1;

// An optional "+" or "-" and one or more ASCII digits, nothing else, within 64 bits.
std::optional<qint64> parseNumber(QStringView text) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    // Accumulate negatively so that the most negative value fits too.
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        if (value < (std::numeric_limits<qint64>::min() + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == std::numeric_limits<qint64>::min())
            return std::nullopt;
        value = -value;
    }
    return value;
}

// The line editor: just enough of a terminal for what a text view can show. Rows above the
// cursor are finished and can no longer change.
class Parser {
public:
    void feed(QStringView input);
    QString finish();
    // What changed since the last take (everything at the first), as NativeTerminalStream
    // hands it out.
    NativeTerminalStream::Change take();

private:
    enum class State : quint8 {
        text,
        escape,
        escapeIntermediate,
        csi,
        osc,
        oscEscape,
        controlString,
        controlStringEscape
    };

    // A finished line, followed by `blankAfter` empty ones (floods of line feeds and long
    // downward moves stay one entry).
    struct CompletedLine {
        std::vector<char32_t> cells;
        qsizetype length = 0; // UTF-16 units
        qint64 blankAfter = 0;
    };

    void appendPending(const char16_t* units, qsizetype count, bool simple);
    void control(char16_t unit);
    void consume(char32_t scalar);
    void flushText(bool keepLastCharacter = false);
    void writeSimple(const char16_t* units, qsizetype count);
    void write(char32_t cell);
    char32_t makeCell(QStringView character);
    qsizetype unitsOf(char32_t cell) const;
    void finalByte(char32_t final);
    qint64 parameter(int index, qint64 fallback) const;
    void moveTo(qint64 targetRow, qint64 targetColumn);
    void newScreen();
    void eraseLine();
    void lineFeed();
    void commitLine();
    void trimCompleted(qsizetype budget);
    void dropLineCells(qsizetype from);
    void padTo(qint64 column);
    // Writes the UTF-16 form of `cells` at `at`; returns where it ends.
    char16_t* put(const std::vector<char32_t>& cells, char16_t* at) const;
    // Appends the UTF-16 form of `cells` to `out`.
    void render(const std::vector<char32_t>& cells, QString& out) const;
    // The last `units` of the finished lines' text.
    QString completedTail(qsizetype units) const;

    State m_state = State::text;
    QString m_parameters;
    qsizetype m_parameterScalars = 0;
    QString m_pendingText;
    bool m_pendingSimple = true;
    std::vector<unsigned char> m_boundaryBuffer;
    std::vector<qsizetype> m_bounds;
    std::deque<CompletedLine> m_completedLines;
    qsizetype m_completedLength = 0; // every completed line with its line feed
    // Units ever added to the finished text and ever dropped from its front; the finished
    // text is always their difference, the stream's span [m_trimmedTotal, m_committedTotal).
    qint64 m_committedTotal = 0;
    qint64 m_trimmedTotal = 0;
    // As of the last take: how far a copy of the text reaches, and the cursor line's length.
    std::optional<qint64> m_takenTrimmed;
    qint64 m_takenCommitted = 0;
    qsizetype m_takenLineLength = 0;
    std::vector<char32_t> m_line;
    std::vector<char32_t> m_spareLine;
    qsizetype m_lineExtraUnits = 0; // UTF-16 units of the line beyond one per cell
    qint64 m_column = 0;
    qint64 m_row = 1;

    // Characters of several scalars, stored once: (offset, length) into m_clusterText.
    QString m_clusterText;
    std::vector<std::pair<qsizetype, qsizetype>> m_clusters;
};

void Parser::feed(QStringView input) {
    const char16_t* p = input.utf16();
    const qsizetype n = input.size();
    qsizetype i = 0;
    while (i < n) {
        if (m_state == State::text) {
            // Gather a run of printable units; every one below U+0300 is a character by itself.
            const qsizetype start = i;
            bool simple = true;
            while (i < n) {
                const char16_t u = p[i];
                if (u >= 0x20 && u < 0x7F) {
                    ++i;
                    continue;
                }
                if (u < 0xA0)
                    break;
                if (QChar::isSurrogate(u)) {
                    if (!QChar::isHighSurrogate(u) || i + 1 >= n || !QChar::isLowSurrogate(p[i + 1]))
                        break;
                    ++i;
                }
                if (u >= 0x300)
                    simple = false;
                ++i;
            }
            if (i > start) {
                // A run of one-unit characters ends at a control, a lone surrogate or the end:
                // nothing after it can join its last character, so it goes straight in.
                if (simple && m_pendingText.isEmpty())
                    writeSimple(p + start, i - start);
                else
                    appendPending(p + start, i - start, simple);
            }
            if (i >= n)
                break;
            const char16_t u = p[i];
            if (QChar::isSurrogate(u)) {
                // Unpaired: what a decoder makes of it.
                const char16_t replacement = char16_t(kReplacement);
                appendPending(&replacement, 1, false);
                ++i;
            } else {
                ++i;
                control(u);
            }
            continue;
        }
        char32_t scalar = p[i];
        if (QChar::isHighSurrogate(p[i]) && i + 1 < n && QChar::isLowSurrogate(p[i + 1])) {
            scalar = QChar::surrogateToUcs4(p[i], p[i + 1]);
            i += 2;
        } else {
            if (QChar::isSurrogate(p[i]))
                scalar = kReplacement;
            ++i;
        }
        consume(scalar);
    }
}

void Parser::appendPending(const char16_t* units, qsizetype count, bool simple) {
    m_pendingText.append(reinterpret_cast<const QChar*>(units), count);
    m_pendingSimple = m_pendingSimple && simple;
    if (m_pendingText.size() >= kPendingChunk)
        flushText(true);
}

// A non-printable unit in the text state.
void Parser::control(char16_t unit) {
    if (!m_pendingText.isEmpty())
        flushText();
    switch (unit) {
    case kEsc:
        m_state = State::escape;
        break;
    case 0x90:
    case 0x98:
    case 0x9E:
    case 0x9F:
        m_state = State::controlString;
        break;
    case 0x9B:
        m_parameters.clear();
        m_parameterScalars = 0;
        m_state = State::csi;
        break;
    case 0x9D:
        m_state = State::osc;
        break;
    case 0x08:
        m_column = std::max<qint64>(m_column - 1, 0);
        break;
    case 0x09: {
        static constexpr char16_t spaces[8] = {u' ', u' ', u' ', u' ', u' ', u' ', u' ', u' '};
        writeSimple(spaces, qsizetype(8 - m_column % 8));
        break;
    }
    case 0x0A:
        lineFeed();
        break;
    case 0x0D:
        m_column = 0;
        break;
    default:
        break; // other C0 and C1 controls, DEL
    }
}

// One scalar inside an escape sequence, a control sequence or a string.
void Parser::consume(char32_t c) {
    switch (m_state) {
    case State::text:
        break; // handled by feed()
    case State::escape:
        if (c == U'P' || c == U'X' || c == U'^' || c == U'_') {
            m_state = State::controlString;
        } else if (c == U'[') {
            m_parameters.clear();
            m_parameterScalars = 0;
            m_state = State::csi;
        } else if (c == U']') {
            m_state = State::osc;
        } else if (c >= 0x20 && c <= 0x2F) {
            m_state = State::escapeIntermediate;
        } else if (c != kEsc) {
            m_state = State::text;
        }
        break;
    case State::escapeIntermediate:
        if (c == kEsc)
            m_state = State::escape;
        else if (c < 0x20 || c > 0x2F)
            m_state = State::text;
        break;
    case State::csi:
        if (c >= 0x40 && c <= 0x7E) {
            finalByte(c);
            m_parameters.clear();
            m_parameterScalars = 0;
            m_state = State::text;
        } else if (c == kEsc) {
            m_parameters.clear();
            m_parameterScalars = 0;
            m_state = State::escape;
        } else if (m_parameterScalars < kMaxParameterScalars) {
            m_parameters.append(QChar::fromUcs4(c));
            ++m_parameterScalars;
        }
        break;
    case State::osc:
        if (c == kBel || c == kSt)
            m_state = State::text;
        else if (c == kEsc)
            m_state = State::oscEscape;
        break;
    case State::oscEscape:
        if (c == U'\\' || c == kSt || c == kBel)
            m_state = State::text;
        else if (c != kEsc)
            m_state = State::osc;
        break;
    case State::controlString:
        if (c == kEsc)
            m_state = State::controlStringEscape;
        else if (c == kSt)
            m_state = State::text;
        break;
    case State::controlStringEscape:
        if (c == U'\\' || c == kSt)
            m_state = State::text;
        else if (c != kEsc)
            m_state = State::controlString;
        break;
    }
}

// Writes the waiting printable text into the line, character by character. With
// keepLastCharacter the last character waits on, since what follows may still extend it.
void Parser::flushText(bool keepLastCharacter) {
    if (m_pendingText.isEmpty())
        return;
    qsizetype end = m_pendingText.size();
    if (m_pendingSimple) {
        if (keepLastCharacter)
            --end;
        writeSimple(reinterpret_cast<const char16_t*>(m_pendingText.constData()), end);
    } else {
        // The finder's working buffer is kept between runs.
        if (qsizetype(m_boundaryBuffer.size()) < m_pendingText.size() + 1)
            m_boundaryBuffer.resize(size_t(m_pendingText.size() + 1));
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, m_pendingText.constData(),
                                   m_pendingText.size(), m_boundaryBuffer.data(),
                                   qsizetype(m_boundaryBuffer.size()));
        std::vector<qsizetype>& bounds = m_bounds;
        bounds.clear();
        const QChar* text = m_pendingText.constData();
        for (qsizetype b = finder.toNextBoundary(); b > 0; b = finder.toNextBoundary()) {
            // Qt's finder can place a boundary inside a surrogate pair (after some Myanmar
            // letters); a cell never splits a character.
            if (b < m_pendingText.size() && text[b - 1].isHighSurrogate() && text[b].isLowSurrogate())
                continue;
            bounds.push_back(b);
        }
        if (keepLastCharacter && !bounds.empty())
            bounds.pop_back();
        qsizetype from = 0;
        for (const qsizetype to : bounds) {
            write(makeCell(QStringView(m_pendingText).mid(from, to - from)));
            from = to;
        }
        // A character this long is cut to its first units anyway: write it now rather than
        // search it again with every chunk.
        if (m_pendingText.size() - from >= kPendingChunk / 2) {
            write(makeCell(QStringView(m_pendingText).mid(from)));
            from = m_pendingText.size();
        }
        end = from;
    }
    m_pendingText.remove(0, end);
    if (m_pendingText.isEmpty())
        m_pendingSimple = true;
}

qsizetype Parser::unitsOf(char32_t cell) const {
    if (cell < 0x10000)
        return 1;
    if (cell < kClusterBase)
        return 2;
    return m_clusters[cell - kClusterBase].second;
}

char32_t Parser::makeCell(QStringView character) {
    if (character.size() == 1)
        return character[0].unicode();
    if (character.size() == 2 && character[0].isHighSurrogate())
        return QChar::surrogateToUcs4(character[0], character[1]);
    qsizetype keep = std::min(character.size(), NativeTerminalText::maxCharacterLength);
    if (keep < character.size() && character[keep - 1].isHighSurrogate())
        --keep;
    m_clusters.emplace_back(m_clusterText.size(), keep);
    m_clusterText.append(character.first(keep));
    return kClusterBase + char32_t(m_clusters.size() - 1);
}

void Parser::padTo(qint64 column) {
    if (qsizetype(m_line.size()) < column)
        m_line.resize(size_t(column));
}

// Puts one character at the cursor; at the right margin the text continues on a new line.
void Parser::write(char32_t cell) {
    if (m_column > kLastColumn)
        lineFeed();
    padTo(m_column);
    const qsizetype size = qsizetype(m_line.size());
    if (m_column < size) {
        m_lineExtraUnits -= unitsOf(m_line[size_t(m_column)]) - 1;
        m_line[size_t(m_column)] = cell;
    } else {
        m_line.push_back(cell);
    }
    m_lineExtraUnits += unitsOf(cell) - 1;
    ++m_column;
}

// write() for a run of units that are each a character of one unit.
void Parser::writeSimple(const char16_t* units, qsizetype count) {
    while (count > 0) {
        if (m_column > kLastColumn)
            lineFeed();
        padTo(m_column);
        const qsizetype column = qsizetype(m_column);
        const qsizetype take = std::min<qsizetype>(count, NativeTerminalText::maxColumns - column);
        const qsizetype size = qsizetype(m_line.size());
        const qsizetype overwrite = std::clamp<qsizetype>(size - column, 0, take);
        for (qsizetype k = 0; k < overwrite; ++k) {
            char32_t& cell = m_line[size_t(column + k)];
            if (m_lineExtraUnits > 0)
                m_lineExtraUnits -= unitsOf(cell) - 1;
            cell = units[k];
        }
        m_line.insert(m_line.end(), units + overwrite, units + take);
        m_column += take;
        units += take;
        count -= take;
    }
}

void Parser::lineFeed() {
    commitLine();
    m_column = 0;
    ++m_row;
}

// The line under the cursor becomes a finished line; the cursor's line is empty again.
void Parser::commitLine() {
    const qsizetype length = qsizetype(m_line.size()) + m_lineExtraUnits;
    if (m_line.empty() && !m_completedLines.empty()) {
        ++m_completedLines.back().blankAfter;
    } else {
        CompletedLine done;
        done.cells.swap(m_line);
        done.length = length;
        m_completedLines.push_back(std::move(done));
        // Reuse the buffer of a line dropped earlier.
        m_line.swap(m_spareLine);
        m_line.clear();
    }
    m_completedLength += length + 1;
    m_committedTotal += length + 1;
    m_lineExtraUnits = 0;
    if (m_completedLength > NativeTerminalText::maxOutputLength)
        trimCompleted(NativeTerminalText::maxOutputLength);
}

// Drops the oldest lines until the finished ones fit the budget.
void Parser::trimCompleted(qsizetype budget) {
    while (m_completedLength > budget && !m_completedLines.empty()) {
        CompletedLine& front = m_completedLines.front();
        if (front.blankAfter == 0) {
            m_completedLength -= front.length + 1;
            m_trimmedTotal += front.length + 1;
            if (front.cells.capacity() > m_spareLine.capacity())
                m_spareLine.swap(front.cells);
            m_completedLines.pop_front();
        } else if (front.length > 0 || !front.cells.empty()) {
            // The line goes; the first blank line after it takes its place.
            m_completedLength -= front.length + 1;
            m_trimmedTotal += front.length + 1;
            if (front.cells.capacity() > m_spareLine.capacity())
                m_spareLine.swap(front.cells);
            std::vector<char32_t>().swap(front.cells);
            front.length = 0;
            --front.blankAfter;
        } else {
            const qint64 drop = std::min<qint64>(m_completedLength - budget, front.blankAfter);
            front.blankAfter -= drop;
            m_completedLength -= qsizetype(drop);
            m_trimmedTotal += drop;
        }
    }
}

void Parser::finalByte(char32_t final) {
    const qint64 n = parameter(0, 1);
    switch (final) {
    case U'B':
        moveTo(m_row + n, m_column + 1);
        break;
    case U'C':
        m_column = std::min(m_column + n, kLastColumn);
        break;
    case U'E':
        moveTo(m_row + n, 1);
        break;
    case U'G':
        m_column = std::min(n - 1, kLastColumn);
        break;
    case U'H':
    case U'f':
        moveTo(parameter(0, 1), parameter(1, 1));
        break;
    case U'J':
        if (parameter(0, 0) >= 2)
            newScreen();
        break;
    case U'K':
        eraseLine();
        break;
    case U'd':
        moveTo(n, m_column + 1);
        break;
    default:
        break; // up, back, colours and everything else change nothing here
    }
}

// One numeric parameter: a number from 1 to 10000, else the fallback.
qint64 Parser::parameter(int index, qint64 fallback) const {
    const QStringView all(m_parameters);
    qsizetype start = 0;
    for (int k = 0; k < index; ++k) {
        const qsizetype semicolon = all.indexOf(u';', start);
        if (semicolon < 0)
            return fallback;
        start = semicolon + 1;
    }
    qsizetype end = all.indexOf(u';', start);
    if (end < 0)
        end = all.size();
    const QStringView piece = all.mid(start, end - start);
    if (piece.isEmpty())
        return fallback;
    const std::optional<qint64> number = parseNumber(piece);
    if (!number || *number <= 0)
        return fallback;
    return std::min(*number, kMaxParameter);
}

// Both 1-based. The cursor never moves up: a move to an earlier row stays on this line.
void Parser::moveTo(qint64 targetRow, qint64 targetColumn) {
    if (targetRow > m_row) {
        const qint64 commits = std::min(targetRow - m_row, kMaxCommitsPerMove);
        commitLine();
        if (commits > 1) {
            // The rest are empty lines after the one just committed.
            m_completedLines.back().blankAfter += commits - 1;
            m_completedLength += qsizetype(commits - 1);
            m_committedTotal += commits - 1;
            trimCompleted(NativeTerminalText::maxOutputLength);
        }
        m_row = targetRow;
    }
    m_column = std::clamp<qint64>(targetColumn - 1, 0, kLastColumn);
}

void Parser::newScreen() {
    if (!m_line.empty())
        commitLine();
    m_row = 1;
    m_column = 0;
}

void Parser::dropLineCells(qsizetype from) {
    if (m_lineExtraUnits > 0) {
        for (size_t k = size_t(from); k < m_line.size(); ++k)
            m_lineExtraUnits -= unitsOf(m_line[k]) - 1;
    }
    m_line.resize(size_t(from));
}

void Parser::eraseLine() {
    const std::optional<qint64> mode = parseNumber(m_parameters);
    if (mode == 2) {
        dropLineCells(0);
    } else if (mode == 1) {
        const qsizetype last = std::min<qsizetype>(qsizetype(m_column), qsizetype(m_line.size()) - 1);
        for (qsizetype k = 0; k <= last; ++k) {
            char32_t& cell = m_line[size_t(k)];
            if (m_lineExtraUnits > 0)
                m_lineExtraUnits -= unitsOf(cell) - 1;
            cell = kBlank;
        }
    } else if (m_column < qsizetype(m_line.size())) {
        dropLineCells(qsizetype(m_column));
    }
}

QString Parser::finish() {
    flushText();
    const qsizetype lineLength = qsizetype(m_line.size()) + m_lineExtraUnits;
    trimCompleted(std::max<qsizetype>(NativeTerminalText::maxOutputLength - lineLength, 0));

    QString out(m_completedLength + lineLength, Qt::Uninitialized);
    char16_t* at = reinterpret_cast<char16_t*>(out.data());
    for (const CompletedLine& done : m_completedLines) {
        at = put(done.cells, at);
        *at++ = u'\n';
        at = std::fill_n(at, done.blankAfter, u'\n');
    }
    at = put(m_line, at);
    Q_ASSERT(at == reinterpret_cast<char16_t*>(out.data()) + out.size());
    return out;
}

char16_t* Parser::put(const std::vector<char32_t>& cells, char16_t* at) const {
    for (const char32_t cell : cells) {
        if (cell == kBlank) {
            *at++ = u' ';
        } else if (cell < 0x10000) {
            *at++ = char16_t(cell);
        } else if (cell < kClusterBase) {
            *at++ = QChar::highSurrogate(cell);
            *at++ = QChar::lowSurrogate(cell);
        } else {
            const auto& [offset, length] = m_clusters[cell - kClusterBase];
            const char16_t* from = reinterpret_cast<const char16_t*>(m_clusterText.constData()) + offset;
            at = std::copy(from, from + length, at);
        }
    }
    return at;
}

void Parser::render(const std::vector<char32_t>& cells, QString& out) const {
    const qsizetype start = out.size();
    qsizetype units = qsizetype(cells.size());
    for (const char32_t cell : cells) {
        if (cell >= 0x10000)
            units += cell < kClusterBase ? 1 : m_clusters[cell - kClusterBase].second - 1;
    }
    out.resize(start + units);
    put(cells, reinterpret_cast<char16_t*>(out.data()) + start);
}

QString Parser::completedTail(qsizetype units) const {
    // From the newest line back to the first one the tail reaches: each line is looked at
    // once, so a take costs what it hands out.
    auto line = m_completedLines.end();
    qsizetype reached = 0;
    while (reached < units && line != m_completedLines.begin()) {
        --line;
        reached += line->length + 1 + qsizetype(line->blankAfter);
    }
    QString out;
    out.reserve(reached);
    for (auto it = line; it != m_completedLines.end(); ++it) {
        render(it->cells, out);
        out.resize(out.size() + qsizetype(it->blankAfter) + 1, QChar(u'\n'));
    }
    return out.right(units);
}

NativeTerminalStream::Change Parser::take() {
    flushText();
    const qsizetype lineLength = qsizetype(m_line.size()) + m_lineExtraUnits;
    trimCompleted(std::max<qsizetype>(NativeTerminalText::maxOutputLength - lineLength, 0));
    NativeTerminalStream::Change change;
    // A copy that reaches back to text dropped meanwhile has nothing left to keep.
    if (!m_takenTrimmed || m_trimmedTotal > m_takenCommitted) {
        change.reset = true;
        change.append = finish();
    } else {
        change.dropFront = qsizetype(m_trimmedTotal - *m_takenTrimmed);
        change.dropBack = m_takenLineLength;
        change.append = completedTail(qsizetype(m_committedTotal - m_takenCommitted));
        render(m_line, change.append);
    }
    m_takenTrimmed = m_trimmedTotal;
    m_takenCommitted = m_committedTotal;
    m_takenLineLength = lineLength;
    return change;
}

} // namespace

QString NativeTerminalText::normalize(QStringView output) {
    Parser parser;
    parser.feed(output);
    return parser.finish();
}

struct NativeTerminalStream::State {
    Parser parser;
};

NativeTerminalStream::NativeTerminalStream() : state_(std::make_unique<State>()) {}

NativeTerminalStream::~NativeTerminalStream() = default;

void NativeTerminalStream::feed(QStringView output) {
    state_->parser.feed(output);
}

NativeTerminalStream::Change NativeTerminalStream::take() {
    return state_->parser.take();
}

} // namespace tevra
