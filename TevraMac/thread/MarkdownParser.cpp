#include "MarkdownParser.h"

#include "CharScan.h"

#include <algorithm>

namespace tevra {

namespace {

bool containsChar(const MarkdownLine& line, char16_t c, qsizetype from = 0, qsizetype to = -1) {
    const QStringView text = line.text();
    const char16_t* p = reinterpret_cast<const char16_t*>(text.data());
    if (to < 0)
        to = text.size();
    for (qsizetype i = charscan::findChar(p, from, to, c); i < to; i = charscan::findChar(p, i + 1, to, c)) {
        if (line.isChar(i, c) && line.isBoundary(i))
            return true;
    }
    return false;
}

qsizetype runOf(const MarkdownLine& line, qsizetype from, char16_t c) {
    qsizetype i = from;
    while (line.isChar(i, c))
        ++i;
    return i - from;
}

} // namespace

// ---- line measures ----

QString MarkdownParser::stripIndent(const MarkdownLine& line) {
    return line.text().mid(line.indentEnd()).toString();
}

qsizetype MarkdownParser::indentWidth(const MarkdownLine& line) {
    qsizetype width = 0;
    for (qsizetype i = 0;; ++i) {
        if (line.isChar(i, u' '))
            width += 1;
        else if (line.isChar(i, u'\t'))
            width = width - width % 4 + 4;
        else
            return width;
    }
}

QString MarkdownParser::removeIndent(const MarkdownLine& line, qsizetype upTo) {
    if (upTo <= 0 || line.size() == 0)
        return line.text().toString();
    qsizetype i = 0;
    while (i < upTo && line.isChar(i, u' '))
        ++i;
    return line.text().mid(i).toString();
}

// ---- fences ----

std::optional<MarkdownParser::Fence> MarkdownParser::fence(const MarkdownLine& line) {
    const qsizetype s = line.indentEnd();
    char16_t c;
    if (line.isChar(s, u'`'))
        c = u'`';
    else if (line.isChar(s, u'~'))
        c = u'~';
    else
        return std::nullopt;
    const qsizetype n = runOf(line, s, c);
    if (n < 3)
        return std::nullopt;
    qsizetype begin = s + n;
    qsizetype end = line.size();
    line.trim(begin, end);
    if (c == u'`' && containsChar(line, u'`', begin, end))
        return std::nullopt;
    return Fence{c, n, indentWidth(line), line.text().mid(begin, end - begin).toString()};
}

bool MarkdownParser::closes(const MarkdownLine& line, const Fence& fence) {
    const qsizetype s = line.indentEnd();
    const qsizetype n = runOf(line, s, fence.character);
    if (n < fence.length)
        return false;
    for (qsizetype i = s + n; i < line.size(); ++i) {
        if (!line.isSpaceOrTab(i))
            return false;
    }
    return true;
}

// ---- headings, rules, quotes ----

std::optional<MarkdownBlock> MarkdownParser::heading(const MarkdownLine& line) {
    const qsizetype s = line.indentEnd();
    if (!line.isChar(s, u'#') || indentWidth(line) > 3)
        return std::nullopt;
    const qsizetype n = runOf(line, s, u'#');
    if (n > 6)
        return std::nullopt;
    qsizetype begin = s + n;
    qsizetype end = line.size();
    if (begin < end && !line.isSpaceOrTab(begin))
        return std::nullopt;
    line.trim(begin, end);
    if (runOf(line, begin, u'#') == end - begin)
        return MarkdownBlock::heading(n, QString());
    // Closing hashes go only when blanks separate them from the text.
    qsizetype j = end;
    while (j > begin && line.isChar(j - 1, u'#') && line.isBoundary(j - 1))
        --j;
    if (j < end && j > begin && line.isSpaceOrTab(j - 1)) {
        while (j > begin && line.isSpaceOrTab(j - 1))
            --j;
        end = j;
    }
    return MarkdownBlock::heading(n, line.text().mid(begin, end - begin).toString());
}

bool MarkdownParser::isRule(const MarkdownLine& line) {
    if (indentWidth(line) > 3)
        return false;
    char16_t marker = 0;
    qsizetype count = 0;
    for (qsizetype i = 0; i < line.size(); i = line.nextBoundary(i)) {
        if (line.isSpaceOrTab(i))
            continue;
        if (marker == 0) {
            if (line.isChar(i, u'-'))
                marker = u'-';
            else if (line.isChar(i, u'*'))
                marker = u'*';
            else if (line.isChar(i, u'_'))
                marker = u'_';
            else
                return false;
        } else if (!line.isChar(i, marker)) {
            return false;
        }
        ++count;
    }
    return count >= 3;
}

bool MarkdownParser::isQuote(const MarkdownLine& line) {
    return line.isChar(line.indentEnd(), u'>') && indentWidth(line) <= 3;
}

// ---- tables ----

QStringList MarkdownParser::cells(const MarkdownLine& line) {
    qsizetype begin = 0;
    qsizetype end = line.size();
    line.trim(begin, end);
    if (line.isChar(begin, u'|'))
        ++begin;
    if (end > begin && line.isChar(end - 1, u'|') && line.isBoundary(end - 1) &&
        !(end - 2 >= begin && line.isChar(end - 2, u'\\') && line.isBoundary(end - 2)))
        --end;

    // Cells are copied in segments: only an escaped pipe drops a character.
    const QStringView text(line.text());
    QStringList result;
    qsizetype pipes = 0;
    for (qsizetype i = charscan::findChar(reinterpret_cast<const char16_t*>(text.data()), begin, end, u'|');
         i < end; i = charscan::findChar(reinterpret_cast<const char16_t*>(text.data()), i + 1, end, u'|'))
        ++pipes;
    result.reserve(pipes + 1);
    QString cell;
    qsizetype segment = begin;
    bool inCode = false;
    const auto endCell = [&](qsizetype at) {
        if (cell.isEmpty()) {
            qsizetype b = segment;
            qsizetype e = at;
            line.trim(b, e);
            result.append(text.mid(b, e - b).toString());
        } else {
            cell += text.mid(segment, at - segment);
            result.append(MarkdownLine::trimmed(cell));
            cell.clear();
        }
    };
    const char16_t* p = reinterpret_cast<const char16_t*>(text.data());
    for (qsizetype i = begin; i < end;) {
        // On ASCII lines every code unit is a character: skip to the next one that matters.
        if (line.isAscii()) {
            i = charscan::findAny<u'\\', u'`', u'|'>(p, i, end);
            if (i >= end)
                break;
        }
        const qsizetype next = line.isAscii() ? i + 1 : std::min(line.nextBoundary(i), end);
        const bool single = next - i == 1;
        const char16_t c = text[i].unicode();
        if (single && c == u'\\') {
            if (next < end && line.isChar(next, u'|')) {
                // The backslash goes, the pipe stays in the cell.
                cell += text.mid(segment, i - segment);
                cell += u'|';
                segment = next + 1;
                i = next + 1;
                continue;
            }
            // Any other escaped character keeps its backslash.
            i = next < end ? std::min(line.nextBoundary(next), end) : end;
            continue;
        }
        if (single && c == u'`') {
            inCode = !inCode;
        } else if (single && c == u'|' && !inCode) {
            endCell(i);
            segment = next;
        }
        i = next;
    }
    endCell(end);
    return result;
}

std::optional<QList<MarkdownAlignment>> MarkdownParser::delimiterAlignments(const MarkdownLine& line) {
    if (!containsChar(line, u'-'))
        return std::nullopt;
    QList<MarkdownAlignment> result;
    const auto add = [&result](QStringView cell) {
        if (cell.isEmpty())
            return false;
        const bool left = cell.startsWith(u':');
        const bool right = cell.endsWith(u':');
        qsizetype b = 0;
        qsizetype e = cell.size();
        while (b < e && cell[b] == u':')
            ++b;
        while (e > b && cell[e - 1] == u':')
            --e;
        if (b == e)
            return false;
        for (qsizetype i = b; i < e; ++i) {
            if (cell[i] != u'-')
                return false;
        }
        result.append(left && right ? MarkdownAlignment::center
                      : right       ? MarkdownAlignment::trailing
                                    : MarkdownAlignment::leading);
        return true;
    };
    // The usual row holds nothing but pipes, colons, hyphens and blanks: its cells are
    // read in place, with no escapes or code spans to mind.
    const QStringView text = line.text();
    if (line.isAscii() && std::all_of(text.begin(), text.end(), [](QChar c) {
            return c == u'|' || c == u':' || c == u'-' || c == u' ' || c == u'\t';
        })) {
        qsizetype begin = 0;
        qsizetype end = line.size();
        line.trim(begin, end);
        if (begin < end && text[begin] == u'|')
            ++begin;
        if (end > begin && text[end - 1] == u'|')
            --end;
        for (qsizetype from = begin;;) {
            qsizetype to = from;
            while (to < end && text[to] != u'|')
                ++to;
            qsizetype b = from;
            qsizetype e = to;
            line.trim(b, e);
            if (!add(text.mid(b, e - b)))
                return std::nullopt;
            if (to >= end)
                return result;
            from = to + 1;
        }
    }
    for (const QString& cell : cells(line)) {
        if (!add(cell))
            return std::nullopt;
    }
    return result;
}

// ---- lists ----

std::optional<MarkdownParser::ListMarker> MarkdownParser::listMarker(const MarkdownLine& line) {
    return listMarker(line, true);
}

std::optional<MarkdownParser::ListMarker> MarkdownParser::listMarker(const MarkdownLine& line,
                                                                     bool withText) {
    const qsizetype width = indentWidth(line);
    const qsizetype s = line.indentEnd();
    if (s >= line.size())
        return std::nullopt;
    ListMarker m;
    m.indent = width;
    qsizetype markerLength = 0;
    if (line.isChar(s, u'-') || line.isChar(s, u'*') || line.isChar(s, u'+')) {
        markerLength = 1;
    } else {
        qsizetype digits = 0;
        while (s + digits < line.size() && line.text()[s + digits].isDigit() &&
               line.text()[s + digits].unicode() < 0x80 &&
               line.isChar(s + digits, line.text()[s + digits].unicode()))
            ++digits;
        if (digits == 0 || digits > 9)
            return std::nullopt;
        if (!line.isChar(s + digits, u'.') && !line.isChar(s + digits, u')'))
            return std::nullopt;
        m.ordered = true;
        // At most nine ASCII digits: no overflow, and no locale-aware conversion needed.
        qint64 number = 0;
        for (qsizetype d = 0; d < digits; ++d)
            number = number * 10 + (line.text()[s + d].unicode() - u'0');
        m.number = number;
        markerLength = digits + 1;
    }
    const qsizetype after = s + markerLength;
    if (after < line.size() && !line.isSpaceOrTab(after))
        return std::nullopt;
    qsizetype content = after;
    while (line.isSpaceOrTab(content))
        ++content;
    const qsizetype spaces = content - after;

    // A task box: "[ ]" or "[x]", alone or followed by a space.
    const bool boxOpen = line.isChar(content, u'[') && line.isChar(content + 2, u']');
    const bool blank = boxOpen && line.isChar(content + 1, u' ');
    const bool ticked = boxOpen && (line.isChar(content + 1, u'x') || line.isChar(content + 1, u'X'));
    const bool boxEnds = content + 3 == line.size() || line.isChar(content + 3, u' ');
    if ((blank || ticked) && boxEnds) {
        m.checked = ticked;
        if (withText) {
            qsizetype begin = content + 3;
            qsizetype end = line.size();
            line.trim(begin, end);
            m.text = line.text().mid(begin, end - begin).toString();
        }
    } else if (withText) {
        m.text = line.text().mid(content).toString();
    }
    m.contentIndent = width + markerLength + std::min<qsizetype>(std::max<qsizetype>(spaces, 1), 4);
    return m;
}

// ---- the string forms ----

QString MarkdownParser::stripIndent(const QString& line) {
    return stripIndent(MarkdownLine(line));
}
qsizetype MarkdownParser::indentWidth(const QString& line) {
    return indentWidth(MarkdownLine(line));
}
QString MarkdownParser::removeIndent(const QString& line, qsizetype upTo) {
    return removeIndent(MarkdownLine(line), upTo);
}
std::optional<MarkdownParser::Fence> MarkdownParser::fence(const QString& line) {
    return fence(MarkdownLine(line));
}
bool MarkdownParser::closes(const QString& line, const Fence& f) {
    return closes(MarkdownLine(line), f);
}
std::optional<MarkdownBlock> MarkdownParser::heading(const QString& line) {
    return heading(MarkdownLine(line));
}
bool MarkdownParser::isRule(const QString& line) {
    return isRule(MarkdownLine(line));
}
bool MarkdownParser::isQuote(const QString& line) {
    return isQuote(MarkdownLine(line));
}
QStringList MarkdownParser::cells(const QString& line) {
    return cells(MarkdownLine(line));
}
std::optional<QList<MarkdownAlignment>> MarkdownParser::delimiterAlignments(const QString& line) {
    return delimiterAlignments(MarkdownLine(line));
}
std::optional<MarkdownParser::ListMarker> MarkdownParser::listMarker(const QString& line) {
    return listMarker(MarkdownLine(line));
}

// ---- the reader ----

MarkdownParser::Reader::Reader(const QStringList& lines, int depth) : m_storage(lines), m_depth(depth) {
    m_views.reserve(size_t(m_storage.size()));
    for (const QString& l : std::as_const(m_storage))
        m_views.emplace_back(l);
    m_lines.resize(m_views.size());
}

MarkdownParser::Reader::Reader(const QString& text) : m_text(text) {
    const char16_t* p = reinterpret_cast<const char16_t*>(m_text.constData());
    const qsizetype n = m_text.size();
    // Agent answers run to about forty code units a line.
    m_views.reserve(size_t(n / 32 + 1));
    qsizetype start = 0;
    for (qsizetype end = charscan::findAny<u'\n'>(p, 0, n); end < n;
         end = charscan::findAny<u'\n'>(p, start, n)) {
        m_views.emplace_back(p + start, end - start);
        start = end + 1;
    }
    m_views.emplace_back(p + start, n - start);
    m_lines.resize(m_views.size());
}

MarkdownParser::Reader::Reader(std::vector<QStringView> lines, int depth)
    : m_views(std::move(lines)), m_depth(depth), m_lines(m_views.size()) {}

const MarkdownLine& MarkdownParser::Reader::line(qsizetype at) {
    auto& slot = m_lines[size_t(at)];
    if (!slot)
        slot.emplace(m_views[size_t(at)]);
    return *slot;
}

bool MarkdownParser::Reader::quoteAllowed(const MarkdownLine& l) const {
    return m_depth < maxQuoteDepth && isQuote(l);
}

std::vector<MarkdownBlock> MarkdownParser::Reader::blocks() {
    std::vector<MarkdownBlock> result;
    result.reserve(size_t(std::min<qsizetype>(lineCount(), 8)));
    // The lines of the open paragraph, joined once it ends.
    std::vector<QStringView> pending;
    const auto flush = [&] {
        if (pending.empty())
            return;
        qsizetype size = qsizetype(pending.size()) - 1;
        for (const QStringView v : pending)
            size += v.size();
        // Written in place: one allocation, no capacity checks per line.
        QString text(size, Qt::Uninitialized);
        char16_t* out = reinterpret_cast<char16_t*>(text.data());
        for (size_t i = 0; i < pending.size(); ++i) {
            if (i > 0)
                *out++ = u'\n';
            out = std::copy_n(reinterpret_cast<const char16_t*>(pending[i].data()), pending[i].size(), out);
        }
        result.push_back(MarkdownBlock::paragraph(text));
        pending.clear();
    };
    while (index < lineCount()) {
        const MarkdownLine& l = line(index);
        if (l.isBlank()) {
            flush();
            ++index;
        } else if (const auto f = fence(l)) {
            flush();
            result.push_back(code(*f));
        } else if (auto h = heading(l)) {
            flush();
            result.push_back(std::move(*h));
            ++index;
        } else if (isRule(l)) {
            flush();
            result.push_back(MarkdownBlock::rule());
            ++index;
        } else if (quoteAllowed(l)) {
            flush();
            result.push_back(quote());
        } else if (isTableStart(index)) {
            flush();
            result.push_back(table());
        } else if (listMarker(l, false)) {
            flush();
            result.push_back(list());
        } else {
            pending.push_back(l.text().mid(l.indentEnd()));
            ++index;
        }
    }
    flush();
    return result;
}

MarkdownBlock MarkdownParser::Reader::code(const Fence& f) {
    ++index;
    // Find the closing line first, so that the code is copied once into a string of the
    // right size.
    const qsizetype begin = index;
    qsizetype size = 0;
    while (index < lineCount()) {
        const QStringView raw = m_views[size_t(index)];
        // Closing lines start with blanks and the fence character; skip the full test otherwise.
        qsizetype lead = 0;
        while (lead < raw.size() && (raw[lead] == u' ' || raw[lead] == u'\t'))
            ++lead;
        if (lead < raw.size() && raw[lead] == f.character && closes(line(index), f))
            break;
        size += raw.size() + 1;
        ++index;
    }
    const qsizetype end = index;
    if (index < lineCount())
        ++index; // the closing line
    QString code;
    code.reserve(size);
    for (qsizetype at = begin; at < end; ++at) {
        const QStringView raw = m_views[size_t(at)];
        if (at > begin)
            code += u'\n';
        qsizetype drop = 0;
        while (drop < f.indent && drop < raw.size() && raw[drop] == u' ')
            ++drop;
        if (drop > 0 && !line(at).isBoundary(drop))
            --drop; // that space carries a mark: it is no indentation
        code += raw.mid(drop);
    }
    const QStringList words = f.info.split(u' ', Qt::SkipEmptyParts);
    return MarkdownBlock::code(words.isEmpty() ? QString() : words.first(), code);
}

MarkdownBlock MarkdownParser::Reader::quote() {
    std::vector<QStringView> inner;
    while (index < lineCount() && isQuote(line(index))) {
        const MarkdownLine& l = line(index);
        qsizetype s = l.indentEnd() + 1;
        if (l.isChar(s, u' '))
            ++s;
        inner.push_back(l.text().mid(s));
        ++index;
    }
    Reader nested(std::move(inner), m_depth + 1);
    return MarkdownBlock::quote(nested.blocks());
}

bool MarkdownParser::Reader::isTableStart(qsizetype at) {
    if (at + 1 >= lineCount())
        return false;
    const MarkdownLine& header = line(at);
    if (!containsChar(header, u'|'))
        return false;
    // A delimiter row holds only pipes, colons, hyphens and blanks: most lines fail that
    // at their first letter, before any cell is cut out.
    for (QChar c : m_views[size_t(at + 1)]) {
        const char16_t u = c.unicode();
        if (u < 0x80 && u != u'|' && u != u':' && u != u'-' && u != u' ' && u != u'\t')
            return false;
    }
    auto alignments = delimiterAlignments(line(at + 1));
    if (!alignments)
        return false;
    QStringList headerCells = cells(header);
    if (headerCells.size() != alignments->size())
        return false;
    if (alignments->size() < 2) {
        qsizetype begin = 0;
        qsizetype end = header.size();
        header.trim(begin, end);
        if (!header.isChar(begin, u'|'))
            return false;
    }
    // table() starts right here: spare it cutting the same two lines again.
    m_tableStart = TableStart{at, std::move(headerCells), std::move(*alignments)};
    return true;
}

MarkdownBlock MarkdownParser::Reader::table() {
    QStringList header;
    QList<MarkdownAlignment> alignments;
    if (m_tableStart && m_tableStart->at == index) {
        header = std::move(m_tableStart->header);
        alignments = std::move(m_tableStart->alignments);
    } else {
        header = cells(line(index));
        if (index + 1 < lineCount())
            alignments = delimiterAlignments(line(index + 1)).value_or(QList<MarkdownAlignment>());
    }
    m_tableStart.reset();
    index += 2;
    QList<QStringList> rows;
    while (index < lineCount()) {
        const MarkdownLine& l = line(index);
        if (l.isBlank() || !containsChar(l, u'|') || fence(l) || heading(l))
            break;
        QStringList row = cells(l);
        while (row.size() < header.size())
            row.append(QString());
        if (row.size() > header.size())
            row.resize(header.size());
        rows.append(std::move(row));
        ++index;
    }
    return MarkdownBlock::table(header, alignments, rows);
}

MarkdownBlock MarkdownParser::Reader::list() {
    QList<MarkdownListItem> items;
    std::vector<qsizetype> indents;
    const qsizetype count = lineCount();
    while (index < count) {
        const MarkdownLine& first = line(index);
        if (isRule(first))
            break;
        auto marker = listMarker(first);
        if (!marker)
            break;
        while (!indents.empty() && indents.back() > marker->indent)
            indents.pop_back();
        MarkdownListItem item;
        if (!indents.empty() && indents.back() == marker->indent) {
            item.level = qint64(indents.size()) - 1;
        } else {
            indents.push_back(marker->indent);
            item.level = qint64(indents.size()) - 1;
        }
        item.ordered = marker->ordered;
        item.number = marker->number;
        item.checked = marker->checked;
        item.text = std::move(marker->text);
        const qsizetype contentIndent = marker->contentIndent;
        ++index;

        bool listEnds = false;
        while (index < count) {
            const MarkdownLine& l = line(index);
            if (!l.isBlank()) {
                if (isRule(l) || listMarker(l, false))
                    break;
                if (fence(l) || heading(l) || quoteAllowed(l) || isTableStart(index)) {
                    listEnds = true;
                    break;
                }
                item.text += u'\n';
                item.text += l.text().mid(l.indentEnd());
                ++index;
                continue;
            }
            qsizetype t = index;
            while (t < count && line(t).isBlank())
                ++t;
            if (t == count) {
                index = count;
                listEnds = true;
                break;
            }
            const MarkdownLine& next = line(t);
            if (listMarker(next, false) && !isRule(next)) {
                index = t;
                break;
            }
            if (indentWidth(next) >= contentIndent && !fence(next)) {
                item.text += u"\n\n";
                item.text += next.text().mid(next.indentEnd());
                index = t + 1;
                continue;
            }
            listEnds = true;
            break;
        }
        items.append(std::move(item));
        if (listEnds)
            break;
    }
    return MarkdownBlock::list(items);
}

} // namespace tevra
