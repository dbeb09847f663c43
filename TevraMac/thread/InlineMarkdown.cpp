#include "InlineMarkdown.h"

#include "CharScan.h"
#include "HtmlEntities.h"

#include <algorithm>
#include <array>
#include <vector>

namespace tevra {

namespace {

bool isAsciiPunct(char16_t c) {
    return (c >= u'!' && c <= u'/') || (c >= u':' && c <= u'@') || (c >= u'[' && c <= u'`') ||
           (c >= u'{' && c <= u'~');
}

bool isUnicodeWhitespace(char32_t c) {
    if (c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r' || c == u' ')
        return true;
    return c >= 0x80 && QChar::category(c) == QChar::Separator_Space;
}

bool isUnicodePunct(char32_t c) {
    if (c < 0x80)
        return isAsciiPunct(char16_t(c));
    switch (QChar::category(c)) {
    case QChar::Punctuation_Connector:
    case QChar::Punctuation_Dash:
    case QChar::Punctuation_Open:
    case QChar::Punctuation_Close:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_FinalQuote:
    case QChar::Punctuation_Other:
        return true;
    default:
        return false;
    }
}

// The entity at s[at] ("&...;"), with its end; none when it is no entity.
bool decodeEntity(const QString& s, qsizetype at, QString& out, qsizetype& end) {
    const qsizetype n = s.size();
    qsizetype i = at + 1;
    if (i < n && s[i] == u'#') {
        ++i;
        const bool hex = i < n && (s[i] == u'x' || s[i] == u'X');
        if (hex)
            ++i;
        const qsizetype digitsStart = i;
        char32_t value = 0;
        while (i < n && i - digitsStart < (hex ? 6 : 7)) {
            const char16_t c = s[i].unicode();
            int d;
            if (c >= u'0' && c <= u'9')
                d = c - u'0';
            else if (hex && c >= u'a' && c <= u'f')
                d = c - u'a' + 10;
            else if (hex && c >= u'A' && c <= u'F')
                d = c - u'A' + 10;
            else
                break;
            value = value * (hex ? 16 : 10) + char32_t(d);
            ++i;
        }
        if (i == digitsStart || i >= n || s[i] != u';')
            return false;
        if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            value = 0xFFFD;
        out = QString::fromUcs4(&value, 1);
        end = i + 1;
        return true;
    }
    const qsizetype nameStart = i;
    while (i < n && i - nameStart <= 32 && s[i].unicode() < 0x80 && s[i].isLetterOrNumber())
        ++i;
    if (i == nameStart || i >= n || s[i] != u';' || !s[nameStart].isLetter())
        return false;
    if (!HtmlEntities::decode(QStringView(s).mid(nameStart, i - nameStart), out))
        return false;
    end = i + 1;
    return true;
}

// Backslash escapes and entities of a link destination or title.
QString unescaped(const QString& s, qsizetype begin, qsizetype end) {
    const QStringView range = QStringView(s).mid(begin, end - begin);
    if (charscan::findAny<u'\\', u'&'>(reinterpret_cast<const char16_t*>(s.constData()), begin, end) == end)
        return range.toString();
    QString out;
    out.reserve(end - begin);
    for (qsizetype i = begin; i < end;) {
        const QChar c = s[i];
        if (c == u'\\' && i + 1 < end && isAsciiPunct(s[i + 1].unicode())) {
            out += s[i + 1];
            i += 2;
        } else if (c == u'&') {
            QString entity;
            qsizetype after;
            if (decodeEntity(s, i, entity, after) && after <= end) {
                out += entity;
                i = after;
            } else {
                out += c;
                ++i;
            }
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

struct Atom {
    qsizetype begin;
    qsizetype end;
    int own = -1; // index into `owned` for text that is not a source range
    unsigned flags = 0;
    int link = -1;
    bool plain = true; // may be merged with following source text
};
struct Delimiter {
    int atom;
    char16_t ch;
    int count;
    int originalCount;
    bool canOpen;
    bool canClose;
    int prev;
    int next;
};
struct Bracket {
    int atom;
    int bottom; // the last delimiter before this bracket, -1 for none
    bool active;
    bool image; // "![": its text stays, unlinked, and links may enclose it
};
struct Span {
    int from;
    int to; // inclusive
    unsigned flag;
};
struct Link {
    LinkTarget url;
    QString title;
};

// Working storage of the parser, kept per thread so that parsing many small pieces does
// not allocate it again for each.
struct Scratch {
    std::vector<Atom> atoms;
    std::vector<QString> owned;
    std::vector<Delimiter> delimiters;
    std::vector<Bracket> brackets;
    std::vector<Span> spans;
    std::vector<Link> links;
    std::vector<std::pair<qsizetype, qsizetype>> runs;
    std::array<std::vector<int>, 4> depth;

    // Storage grown by one long text is given back rather than kept for the thread's life.
    void release() {
        if (atoms.capacity() > 4096 || delimiters.capacity() > 4096 || runs.capacity() > 4096)
            *this = Scratch();
    }

    void clear() {
        atoms.clear();
        owned.clear();
        delimiters.clear();
        brackets.clear();
        spans.clear();
        links.clear();
        runs.clear();
        for (auto& d : depth)
            d.clear();
    }
};

class Parser {
public:
    Parser(const QString& source, Scratch& scratch)
        : s(source), n(source.size()), atoms(scratch.atoms), owned(scratch.owned),
          delimiters(scratch.delimiters), brackets(scratch.brackets), spans(scratch.spans),
          links(scratch.links), runs(scratch.runs), depth(scratch.depth) {
        scratch.clear();
    }

    StyledText run();

private:
    void text(qsizetype begin, qsizetype end);
    void ownText(const QString& text, unsigned flags = 0);
    int separateAtom(qsizetype begin, qsizetype end);
    char32_t codePointBefore(qsizetype at) const;
    char32_t codePointAt(qsizetype at) const;

    qsizetype backticks(qsizetype at);
    qsizetype angleAutolink(qsizetype at);
    qsizetype delimiterRun(qsizetype at);
    qsizetype closeBracket(qsizetype at);
    bool inlineLink(qsizetype at, QString& destination, QString& title, qsizetype& end) const;

    void processEmphasis(int bottom);
    void unlink(int d);

    const QString& s;
    const qsizetype n;
    std::vector<Atom>& atoms;
    std::vector<QString>& owned;
    std::vector<Delimiter>& delimiters;
    std::vector<Bracket>& brackets;
    std::vector<Span>& spans;
    std::vector<Link>& links;
    std::vector<std::pair<qsizetype, qsizetype>>& runs; // backtick runs: (length, start), sorted
    std::array<std::vector<int>, 4>& depth;
    int tail = -1;

    // Backtick runs by length, for finding a code span's closer without rescanning.
    bool runsIndexed = false;
};

void Parser::text(qsizetype begin, qsizetype end) {
    if (begin >= end)
        return;
    if (!atoms.empty()) {
        Atom& last = atoms.back();
        if (last.plain && last.own < 0 && last.flags == 0 && last.link < 0 && last.end == begin) {
            last.end = end;
            return;
        }
    }
    atoms.push_back(Atom{begin, end});
}

void Parser::ownText(const QString& text, unsigned flags) {
    owned.push_back(text);
    Atom atom{0, 0, int(owned.size()) - 1, flags};
    atom.plain = false;
    atoms.push_back(atom);
}

int Parser::separateAtom(qsizetype begin, qsizetype end) {
    Atom atom{begin, end};
    atom.plain = false;
    atoms.push_back(atom);
    return int(atoms.size()) - 1;
}

char32_t Parser::codePointBefore(qsizetype at) const {
    if (at <= 0)
        return u'\n';
    const QChar c = s[at - 1];
    if (c.isLowSurrogate() && at >= 2 && s[at - 2].isHighSurrogate())
        return QChar::surrogateToUcs4(s[at - 2], c);
    return c.unicode();
}

char32_t Parser::codePointAt(qsizetype at) const {
    if (at >= n)
        return u'\n';
    const QChar c = s[at];
    if (c.isHighSurrogate() && at + 1 < n && s[at + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(c, s[at + 1]);
    return c.unicode();
}

qsizetype Parser::backticks(qsizetype at) {
    qsizetype e = at;
    while (e < n && s[e] == u'`')
        ++e;
    const qsizetype length = e - at;
    if (!runsIndexed) {
        runsIndexed = true;
        const char16_t* p = reinterpret_cast<const char16_t*>(s.constData());
        for (qsizetype i = charscan::findAny<u'`'>(p, at, n); i < n;) {
            qsizetype j = i;
            while (j < n && p[j] == u'`')
                ++j;
            runs.push_back({j - i, i});
            i = charscan::findAny<u'`'>(p, j, n);
        }
        std::sort(runs.begin(), runs.end());
    }
    // The first run of the same length after this one.
    const auto it = std::lower_bound(runs.begin(), runs.end(), std::pair<qsizetype, qsizetype>{length, e});
    const qsizetype closer = it != runs.end() && it->first == length ? it->second : -1;
    if (closer < 0) {
        text(at, e);
        return e;
    }
    qsizetype begin = e;
    qsizetype end = closer;
    // One space on each side goes when both are there and the content is not all spaces.
    if (end - begin >= 2 && s[begin] == u' ' && s[end - 1] == u' ') {
        bool allSpaces = true;
        for (qsizetype i = begin; i < end && allSpaces; ++i)
            allSpaces = s[i] == u' ';
        if (!allSpaces) {
            ++begin;
            --end;
        }
    }
    Atom atom{begin, end, -1, StyledText::code};
    atom.plain = false;
    atoms.push_back(atom);
    return closer + length;
}

qsizetype Parser::angleAutolink(qsizetype at) {
    // <scheme:anything-without-blanks> or <user@host>
    qsizetype i = at + 1;
    if (i < n && s[i].unicode() < 0x80 && s[i].isLetter()) {
        qsizetype j = i + 1;
        while (j < n && j - i < 32 && s[j].unicode() < 0x80 &&
               (s[j].isLetterOrNumber() || s[j] == u'+' || s[j] == u'.' || s[j] == u'-'))
            ++j;
        if (j - i >= 2 && j < n && s[j] == u':') {
            qsizetype k = j + 1;
            while (k < n && s[k] != u'>' && s[k] != u'<' && s[k].unicode() > u' ')
                ++k;
            if (k < n && s[k] == u'>') {
                const LinkTarget url = LinkTarget::fromSource(s.mid(i, k - i));
                if (url.isValid()) {
                    links.push_back(Link{url, QString()});
                    const int atom = separateAtom(i, k);
                    atoms[size_t(atom)].link = int(links.size()) - 1;
                    return k + 1;
                }
            }
        }
    }
    static const QString localChars = QStringLiteral(".!#$%&'*+/=?^_`{|}~-");
    qsizetype j = i;
    while (j < n && s[j].unicode() < 0x80 && (s[j].isLetterOrNumber() || localChars.contains(s[j])))
        ++j;
    if (j > i && j < n && s[j] == u'@') {
        qsizetype k = j + 1;
        bool labelStart = true;
        bool ok = true;
        while (k < n && s[k] != u'>') {
            const QChar c = s[k];
            if (c.unicode() < 0x80 && c.isLetterOrNumber()) {
                labelStart = false;
            } else if (c == u'-' && !labelStart) {
            } else if (c == u'.' && !labelStart && s[k - 1] != u'-') {
                labelStart = true;
            } else {
                ok = false;
                break;
            }
            ++k;
        }
        if (ok && k < n && k > j + 1 && !labelStart && s[k - 1] != u'-') {
            links.push_back(Link{QUrl(QStringLiteral("mailto:") + s.mid(i, k - i)), QString()});
            const int atom = separateAtom(i, k);
            atoms[size_t(atom)].link = int(links.size()) - 1;
            return k + 1;
        }
    }
    text(at, at + 1);
    return at + 1;
}

qsizetype Parser::delimiterRun(qsizetype at) {
    const char16_t ch = s[at].unicode();
    qsizetype e = at;
    while (e < n && s[e] == ch)
        ++e;
    const int count = int(std::min<qsizetype>(e - at, 1 << 30));
    if (ch == u'~' && count > 2) {
        text(at, e);
        return e;
    }
    const char32_t before = codePointBefore(at);
    const char32_t after = codePointAt(e);
    const bool spaceBefore = isUnicodeWhitespace(before);
    const bool spaceAfter = isUnicodeWhitespace(after);
    const bool punctBefore = isUnicodePunct(before);
    const bool punctAfter = isUnicodePunct(after);
    const bool left = !spaceAfter && (!punctAfter || spaceBefore || punctBefore);
    const bool right = !spaceBefore && (!punctBefore || spaceAfter || punctAfter);
    bool canOpen = left;
    bool canClose = right;
    if (ch == u'_') {
        canOpen = left && (!right || punctBefore);
        canClose = right && (!left || punctAfter);
    }
    const int atom = separateAtom(at, e);
    if (canOpen || canClose) {
        delimiters.push_back(Delimiter{atom, ch, count, count, canOpen, canClose, tail, -1});
        const int index = int(delimiters.size()) - 1;
        if (tail >= 0)
            delimiters[size_t(tail)].next = index;
        tail = index;
    }
    return e;
}

bool Parser::inlineLink(qsizetype at, QString& destination, QString& title, qsizetype& end) const {
    if (at >= n || s[at] != u'(')
        return false;
    qsizetype i = at + 1;
    const auto skipBlanks = [&] {
        const qsizetype start = i;
        while (i < n && (s[i] == u' ' || s[i] == u'\t' || s[i] == u'\n'))
            ++i;
        return i > start;
    };
    skipBlanks();
    if (i < n && s[i] == u'<') {
        qsizetype j = i + 1;
        while (j < n && s[j] != u'>') {
            if (s[j] == u'\n' || s[j] == u'<')
                return false;
            j += s[j] == u'\\' && j + 1 < n && isAsciiPunct(s[j + 1].unicode()) ? 2 : 1;
        }
        if (j >= n)
            return false;
        destination = unescaped(s, i + 1, j);
        i = j + 1;
    } else {
        qsizetype j = i;
        int depth = 0;
        while (j < n) {
            const QChar c = s[j];
            if (c == u'\\' && j + 1 < n && isAsciiPunct(s[j + 1].unicode())) {
                j += 2;
                continue;
            }
            if (c == u'(') {
                if (++depth > InlineMarkdown::maxBracketDepth)
                    return false;
            } else if (c == u')') {
                if (depth == 0)
                    break;
                --depth;
            } else if (c.unicode() <= u' ') {
                break;
            }
            ++j;
        }
        if (depth != 0)
            return false;
        destination = unescaped(s, i, j);
        i = j;
    }
    const bool blanks = skipBlanks();
    if (blanks && i < n && (s[i] == u'"' || s[i] == u'\'' || s[i] == u'(')) {
        const char16_t close = s[i] == u'(' ? u')' : s[i].unicode();
        const char16_t open = s[i].unicode();
        qsizetype j = i + 1;
        while (j < n && s[j] != close) {
            if (open == u'(' && s[j] == u'(')
                return false;
            j += s[j] == u'\\' && j + 1 < n && isAsciiPunct(s[j + 1].unicode()) ? 2 : 1;
        }
        if (j >= n)
            return false;
        title = unescaped(s, i + 1, j);
        i = j + 1;
        skipBlanks();
    }
    if (i >= n || s[i] != u')')
        return false;
    end = i + 1;
    return true;
}

qsizetype Parser::closeBracket(qsizetype at) {
    if (brackets.empty()) {
        text(at, at + 1);
        return at + 1;
    }
    const Bracket opener = brackets.back();
    brackets.pop_back();
    QString destination;
    QString title;
    qsizetype end = 0;
    if (!opener.active || !inlineLink(at + 1, destination, title, end)) {
        text(at, at + 1);
        return at + 1;
    }
    processEmphasis(opener.bottom);
    Atom& openerAtom = atoms[size_t(opener.atom)];
    openerAtom.end = openerAtom.begin;
    // A picture cannot be shown inline: its description stays as text, without a link.
    if (opener.image)
        return end;
    const LinkTarget url = LinkTarget::fromSource(destination);
    if (url.isValid() || destination.isEmpty()) {
        links.push_back(Link{url, title});
        const int index = int(links.size()) - 1;
        for (size_t a = size_t(opener.atom) + 1; a < atoms.size(); ++a) {
            if (atoms[a].link < 0)
                atoms[a].link = index;
        }
    }
    // No links inside links: earlier openers can no longer make one (pictures still can).
    for (Bracket& b : brackets)
        b.active = b.active && b.image;
    return end;
}

void Parser::unlink(int d) {
    Delimiter& del = delimiters[size_t(d)];
    if (del.prev >= 0)
        delimiters[size_t(del.prev)].next = del.next;
    if (del.next >= 0)
        delimiters[size_t(del.next)].prev = del.prev;
    if (tail == d)
        tail = del.prev;
}

void Parser::processEmphasis(int bottom) {
    // For each delimiter kind, the point below which no opener can match.
    std::array<int, 3 * 3 * 2> openersBottom;
    openersBottom.fill(bottom);
    const auto kindIndex = [](const Delimiter& d) {
        const int ch = d.ch == u'*' ? 0 : d.ch == u'_' ? 1 : 2;
        const int mod = d.ch == u'~' ? d.count % 3 : d.originalCount % 3;
        return (ch * 3 + mod) * 2 + (d.canOpen ? 1 : 0);
    };

    int closer = bottom >= 0 ? delimiters[size_t(bottom)].next : -1;
    if (bottom < 0) {
        // The first delimiter of the list.
        closer = tail;
        while (closer >= 0 && delimiters[size_t(closer)].prev >= 0)
            closer = delimiters[size_t(closer)].prev;
    }
    while (closer >= 0) {
        Delimiter& c = delimiters[size_t(closer)];
        if (!c.canClose) {
            closer = c.next;
            continue;
        }
        const int key = kindIndex(c);
        int opener = c.prev;
        bool found = false;
        while (opener >= 0 && opener != bottom && opener != openersBottom[size_t(key)]) {
            const Delimiter& o = delimiters[size_t(opener)];
            if (o.ch == c.ch && o.canOpen) {
                if (c.ch == u'~') {
                    found = o.count == c.count;
                } else {
                    const bool oddMatch = (o.canClose || c.canOpen) &&
                                          (o.originalCount + c.originalCount) % 3 == 0 &&
                                          !(o.originalCount % 3 == 0 && c.originalCount % 3 == 0);
                    found = !oddMatch;
                }
                if (found)
                    break;
            }
            opener = o.prev;
        }
        if (!found) {
            openersBottom[size_t(key)] = c.prev;
            const int next = c.next;
            if (!c.canOpen)
                unlink(closer);
            closer = next;
            continue;
        }
        Delimiter& o = delimiters[size_t(opener)];
        const int use = c.ch == u'~' ? c.count : (c.count >= 2 && o.count >= 2 ? 2 : 1);
        const unsigned flag = c.ch == u'~' ? StyledText::strikethrough
                              : use == 2   ? StyledText::stronglyEmphasized
                                           : StyledText::emphasized;
        atoms[size_t(o.atom)].end -= use;
        atoms[size_t(c.atom)].begin += use;
        spans.push_back(Span{o.atom + 1, c.atom - 1, flag});
        // Delimiters between the pair can no longer match anything.
        for (int d = o.next; d >= 0 && d != closer;) {
            const int next = delimiters[size_t(d)].next;
            unlink(d);
            d = next;
        }
        o.count -= use;
        c.count -= use;
        if (o.count == 0)
            unlink(opener);
        if (c.count == 0) {
            const int next = c.next;
            unlink(closer);
            closer = next;
        }
    }
    // Whatever is left above the bottom stays text.
    while (tail >= 0 && tail != bottom)
        unlink(tail);
}

StyledText Parser::run() {
    const char16_t* p = reinterpret_cast<const char16_t*>(s.constData());
    const auto nextSpecial = [&](qsizetype from) {
        return charscan::findAny<u'\\', u'`', u'*', u'_', u'~', u'[', u']', u'<', u'&'>(p, from, n);
    };
    qsizetype i = nextSpecial(0);
    if (n == 0)
        return StyledText();
    if (i == n) {
        // Built in place: a run copied out of an initializer list costs a URL copy.
        QList<StyledText::Run> whole(1);
        whole.front().length = n;
        return StyledText(s, std::move(whole));
    }
    atoms.reserve(size_t(n / 8 + 4));
    text(0, i);
    while (i < n) {
        const qsizetype start = i;
        i = nextSpecial(i);
        text(start, i);
        if (i >= n)
            break;
        switch (s[i].unicode()) {
        case u'\\':
            if (i + 1 < n && (isAsciiPunct(s[i + 1].unicode()) || s[i + 1] == u'\n')) {
                separateAtom(i + 1, i + 2);
                i += 2;
            } else {
                text(i, i + 1);
                ++i;
            }
            break;
        case u'`':
            i = backticks(i);
            break;
        case u'*':
        case u'_':
        case u'~':
            i = delimiterRun(i);
            break;
        case u'[':
            if (int(brackets.size()) < InlineMarkdown::maxBracketDepth) {
                // An unescaped "!" just before, still in plain text, makes this an image.
                const bool image = i > 0 && s[i - 1] == u'!' && !atoms.empty() && atoms.back().plain &&
                                   atoms.back().own < 0 && atoms.back().end == i && atoms.back().begin < i;
                if (image)
                    --atoms.back().end;
                brackets.push_back(Bracket{separateAtom(image ? i - 1 : i, i + 1), tail, true, image});
            } else {
                text(i, i + 1);
            }
            ++i;
            break;
        case u']':
            i = closeBracket(i);
            break;
        case u'<':
            i = angleAutolink(i);
            break;
        case u'&': {
            QString entity;
            qsizetype end;
            if (decodeEntity(s, i, entity, end)) {
                ownText(entity);
                i = end;
            } else {
                text(i, i + 1);
                ++i;
            }
            break;
        }
        default:
            text(i, i + 1);
            ++i;
        }
    }
    processEmphasis(-1);

    // Resolve the emphasis spans into per-atom flags.
    const size_t count = atoms.size();
    static constexpr std::array<unsigned, 4> flags{StyledText::emphasized, StyledText::stronglyEmphasized,
                                                   StyledText::code, StyledText::strikethrough};
    for (const Span& span : spans) {
        if (span.from > span.to)
            continue;
        const size_t f = span.flag == StyledText::emphasized           ? 0
                         : span.flag == StyledText::stronglyEmphasized ? 1
                                                                       : 3;
        if (depth[f].empty())
            depth[f].assign(count + 1, 0);
        ++depth[f][size_t(span.from)];
        --depth[f][size_t(span.to) + 1];
    }
    std::array<int, 4> level{};
    // Only the styles that some span uses are followed per atom.
    std::array<size_t, 4> styled{};
    size_t styledCount = 0;
    for (size_t f = 0; f < 4; ++f) {
        if (!depth[f].empty())
            styled[styledCount++] = f;
    }
    const auto viewOf = [&](const Atom& atom) {
        // Atom ranges always lie inside the source: no bounds checks needed.
        Q_ASSERT(atom.own >= 0 || (atom.begin >= 0 && atom.begin <= atom.end && atom.end <= n));
        return atom.own >= 0 ? QStringView(owned[size_t(atom.own)])
                             : QStringView(s.constData() + atom.begin, atom.end - atom.begin);
    };
    qsizetype total = 0;
    qsizetype filled = 0; // atoms with text: each makes at most one run
    for (const Atom& atom : atoms) {
        const qsizetype size = viewOf(atom).size();
        total += size;
        filled += size > 0;
    }
    // The text is written in place and the runs are made here: appending piece by piece
    // costs a call and a capacity check for each atom.
    QString text(total, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    qsizetype written = 0;
    // At most one run per atom with text: the runs are written in place and the rest cut
    // off after.
    QList<StyledText::Run> result(filled);
    StyledText::Run* runs = result.data();
    qsizetype runCount = 0;
    int lastLink = -1;
    for (size_t a = 0; a < count; ++a) {
        const Atom& atom = atoms[a];
        unsigned atomFlags = atom.flags;
        for (size_t k = 0; k < styledCount; ++k) {
            const size_t f = styled[k];
            level[f] += depth[f][a];
            if (level[f] > 0)
                atomFlags |= flags[f];
        }
        const QStringView view = viewOf(atom);
        if (view.isEmpty())
            continue;
        std::copy_n(reinterpret_cast<const char16_t*>(view.data()), view.size(), out + written);
        const qsizetype start = written;
        written += view.size();
        if (runCount > 0) {
            StyledText::Run& last = runs[runCount - 1];
            // Atoms styled like the one before only lengthen the last run; so do atoms of
            // another link with the same target and title.
            if (last.attributes.flags == atomFlags &&
                (atom.link == lastLink ||
                 (atom.link >= 0 ? last.attributes.link == links[size_t(atom.link)].url &&
                                       last.attributes.linkTitle == links[size_t(atom.link)].title
                                 : last.attributes.link.isEmpty() && last.attributes.linkTitle.isEmpty()))) {
                last.length += view.size();
                lastLink = atom.link;
                continue;
            }
        }
        lastLink = atom.link;
        StyledText::Run& run = runs[runCount++];
        run.start = start;
        run.length = view.size();
        run.attributes.flags = atomFlags;
        if (atom.link >= 0) {
            run.attributes.link = links[size_t(atom.link)].url;
            run.attributes.linkTitle = links[size_t(atom.link)].title;
        }
    }
    result.resize(runCount);
    // Cached texts keep their run lists: give back a large unused tail.
    if (filled - runCount > 32)
        result.squeeze();
    return StyledText(std::move(text), std::move(result));
}

} // namespace

StyledText InlineMarkdown::parse(const QString& source) {
    thread_local Scratch scratch;
    StyledText result = Parser(source, scratch).run();
    scratch.release();
    return result;
}

} // namespace tevra
