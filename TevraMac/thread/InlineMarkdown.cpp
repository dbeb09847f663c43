#include "InlineMarkdown.h"

#include "CharScan.h"
#include "HtmlEntities.h"

#include <algorithm>
#include <array>
#include <vector>

namespace tevra {

namespace {

constexpr bool isAsciiPunct(char16_t c) {
    return (c >= u'!' && c <= u'/') || (c >= u':' && c <= u'@') || (c >= u'[' && c <= u'`') ||
           (c >= u'{' && c <= u'~');
}

bool isAsciiLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isAsciiAlnum(char16_t c) {
    return isAsciiLetter(c) || (c >= u'0' && c <= u'9');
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

// What a delimiter run sees on either side of it.
enum class Flank : quint8 { other, space, punctuation };

constexpr std::array<Flank, 128> asciiFlanks = [] {
    std::array<Flank, 128> table{};
    for (char16_t c = 0; c < 128; ++c)
        table[c] = isAsciiPunct(c) ? Flank::punctuation : Flank::other;
    for (char16_t c : {u'\t', u'\n', u'\f', u'\r', u' '})
        table[c] = Flank::space;
    return table;
}();

Flank flankOf(char32_t c) {
    if (c < 128)
        return asciiFlanks[c];
    return isUnicodeWhitespace(c) ? Flank::space : isUnicodePunct(c) ? Flank::punctuation : Flank::other;
}

// The entity at s[at] ("&...;"): its characters appended to `out` and its end; false when
// it is no entity.
bool decodeEntity(QStringView s, qsizetype at, std::vector<char16_t>& out, qsizetype& end) {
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
        if (QChar::requiresSurrogates(value)) {
            out.push_back(QChar::highSurrogate(value));
            out.push_back(QChar::lowSurrogate(value));
        } else {
            out.push_back(char16_t(value));
        }
        end = i + 1;
        return true;
    }
    const qsizetype nameStart = i;
    while (i < n && i - nameStart <= 32 && isAsciiAlnum(s[i].unicode()))
        ++i;
    if (i == nameStart || i >= n || s[i] != u';' || !isAsciiLetter(s[nameStart].unicode()))
        return false;
    QString decoded;
    if (!HtmlEntities::decode(s.mid(nameStart, i - nameStart), decoded))
        return false;
    out.insert(out.end(), decoded.utf16(), decoded.utf16() + decoded.size());
    end = i + 1;
    return true;
}

// Backslash escapes and entities of a link destination or title.
QString unescaped(QStringView s, qsizetype begin, qsizetype end) {
    const QStringView range = s.mid(begin, end - begin);
    if (charscan::findAny<u'\\', u'&'>(s.utf16(), begin, end) == end)
        return range.toString();
    std::vector<char16_t> out;
    out.reserve(size_t(end - begin));
    for (qsizetype i = begin; i < end;) {
        const char16_t c = s[i].unicode();
        if (c == u'\\' && i + 1 < end && isAsciiPunct(s[i + 1].unicode())) {
            out.push_back(s[i + 1].unicode());
            i += 2;
        } else if (c == u'&') {
            const size_t before = out.size();
            qsizetype after;
            if (decodeEntity(s, i, out, after) && after <= end) {
                i = after;
            } else {
                out.resize(before);
                out.push_back(c);
                ++i;
            }
        } else {
            out.push_back(c);
            ++i;
        }
    }
    return QString(reinterpret_cast<const QChar*>(out.data()), qsizetype(out.size()));
}

struct Atom {
    qsizetype begin;
    qsizetype end;
    unsigned flags = 0;
    int link = -1;
    bool owned = false; // [begin, end) is in the decoded characters, not the source
    bool plain = true;  // may be merged with following source text
    bool startsRun = false;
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
using Link = LinkTarget;

// Working storage of the parser, kept per thread so that parsing many small pieces does
// not allocate it again for each.
struct Scratch {
    std::vector<Atom> atoms;
    std::vector<char16_t> decoded;
    std::vector<Delimiter> delimiters;
    std::vector<Bracket> brackets;
    std::vector<Span> spans;
    std::vector<Link> links;
    // For each backtick run length, where the latest run of it seen by a closer search starts.
    std::vector<qsizetype> ticksSeen;
    std::array<std::vector<int>, 4> depth;

    // Storage grown by one long text is given back rather than kept for the thread's life.
    void release() {
        if (atoms.capacity() > 4096 || delimiters.capacity() > 4096 || ticksSeen.capacity() > 4096 ||
            decoded.capacity() > 4096 || depth[0].capacity() > 4096 || depth[1].capacity() > 4096 ||
            depth[3].capacity() > 4096)
            *this = Scratch();
    }

    void clear() {
        atoms.clear();
        decoded.clear();
        delimiters.clear();
        brackets.clear();
        spans.clear();
        links.clear();
        ticksSeen.clear();
        for (auto& d : depth)
            d.clear();
    }
};

class Parser {
public:
    Parser(QStringView source, Scratch& scratch, bool codeLook)
        : codeLook(codeLook), s(source), p(source.utf16()), n(source.size()), atoms(scratch.atoms),
          decoded(scratch.decoded), delimiters(scratch.delimiters), brackets(scratch.brackets),
          spans(scratch.spans), links(scratch.links), ticksSeen(scratch.ticksSeen), depth(scratch.depth) {
        scratch.clear();
    }

    StyledText run();
    // Whether the text made any link.
    // Whether the label of some link may name a host (holds a ".", an entity, or text
    // beyond ASCII); no other label can be deceptive.
    bool mayDeceive() const { return labelMayNameHost; }

private:
    void text(qsizetype begin, qsizetype end);
    int separateAtom(qsizetype begin, qsizetype end);
    char32_t codePointBefore(qsizetype at) const;
    char32_t codePointAt(qsizetype at) const;

    qsizetype backticks(qsizetype at);
    qsizetype closingTicks(qsizetype from, qsizetype length);
    qsizetype angleAutolink(qsizetype at);
    qsizetype delimiterRun(qsizetype at);
    qsizetype closeBracket(qsizetype at);
    bool inlineLink(qsizetype at, QString& destination, QString& title, qsizetype& end) const;

    void processEmphasis(int bottom);
    void unlink(int d);
    StyledText assemble();

    const bool codeLook; // code runs get their monospaced look as they are written
    const QStringView s;
    const char16_t* const p;
    const qsizetype n;
    std::vector<Atom>& atoms;
    std::vector<char16_t>& decoded;
    std::vector<Delimiter>& delimiters;
    std::vector<Bracket>& brackets;
    std::vector<Span>& spans;
    std::vector<Link>& links;
    std::vector<qsizetype>& ticksSeen;
    std::array<std::vector<int>, 4>& depth;
    int tail = -1;
    bool labelMayNameHost = false;
    int head = -1; // the first delimiter of the list
    // Whether a closer search has run to the end of the text, so that `ticksSeen` knows
    // every run after it.
    bool ticksScanned = false;
};

inline void Parser::text(qsizetype begin, qsizetype end) {
    if (begin >= end)
        return;
    if (!atoms.empty()) {
        Atom& last = atoms.back();
        if (last.plain && !last.owned && last.flags == 0 && last.link < 0 && last.end == begin) {
            last.end = end;
            return;
        }
    }
    Atom& atom = atoms.emplace_back();
    atom.begin = begin;
    atom.end = end;
}

inline int Parser::separateAtom(qsizetype begin, qsizetype end) {
    Atom& atom = atoms.emplace_back();
    atom.begin = begin;
    atom.end = end;
    atom.plain = false;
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

// The start of the first run of exactly `length` backticks at or after `from`, or -1. A
// search that finds nothing has seen every run to the end, so later ones are answered from
// what it saw; one that finds its closer ends a code span that the parse then skips. Each
// part of the text is thus searched at most once.
qsizetype Parser::closingTicks(qsizetype from, qsizetype length) {
    if (ticksScanned && (size_t(length) >= ticksSeen.size() || ticksSeen[size_t(length)] < from))
        return -1;
    for (qsizetype i = charscan::findChar(p, from, n, u'`'); i < n; i = charscan::findChar(p, i, n, u'`')) {
        qsizetype j = i;
        while (j < n && p[j] == u'`')
            ++j;
        const qsizetype run = j - i;
        if (size_t(run) >= ticksSeen.size())
            ticksSeen.resize(size_t(run) + 1, -1);
        // Searches after one that found its closer start later: keep the latest run seen.
        ticksSeen[size_t(run)] = std::max(ticksSeen[size_t(run)], i);
        if (run == length)
            return i;
        i = j;
    }
    ticksScanned = true;
    return -1;
}

qsizetype Parser::backticks(qsizetype at) {
    qsizetype e = at;
    while (e < n && p[e] == u'`')
        ++e;
    const qsizetype length = e - at;
    const qsizetype closer = closingTicks(e, length);
    if (closer < 0) {
        text(at, e);
        return e;
    }
    qsizetype begin = e;
    qsizetype end = closer;
    // One space on each side goes when both are there and the content is not all spaces.
    if (end - begin >= 2 && p[begin] == u' ' && p[end - 1] == u' ') {
        bool allSpaces = true;
        for (qsizetype i = begin; i < end && allSpaces; ++i)
            allSpaces = p[i] == u' ';
        if (!allSpaces) {
            ++begin;
            --end;
        }
    }
    Atom atom{begin, end};
    atom.flags = StyledText::code;
    atom.plain = false;
    atoms.push_back(atom);
    return closer + length;
}

qsizetype Parser::angleAutolink(qsizetype at) {
    // <scheme:anything-without-blanks> or <user@host>
    qsizetype i = at + 1;
    if (i < n && isAsciiLetter(p[i])) {
        qsizetype j = i + 1;
        while (j < n && j - i < 32 && (isAsciiAlnum(p[j]) || p[j] == u'+' || p[j] == u'.' || p[j] == u'-'))
            ++j;
        if (j - i >= 2 && j < n && p[j] == u':') {
            qsizetype k = j + 1;
            while (k < n && p[k] != u'>' && p[k] != u'<' && p[k] > u' ')
                ++k;
            if (k < n && p[k] == u'>') {
                const LinkTarget url = LinkTarget::fromSource(s.mid(i, k - i).toString());
                if (url.isValid()) {
                    labelMayNameHost = true; // the label is the address
                    links.push_back(url);
                    const int atom = separateAtom(i, k);
                    atoms[size_t(atom)].link = int(links.size()) - 1;
                    return k + 1;
                }
            }
        }
    }
    static constexpr QStringView localChars = u".!#$%&'*+/=?^_`{|}~-";
    qsizetype j = i;
    while (j < n && (isAsciiAlnum(p[j]) || localChars.contains(QChar(p[j]))))
        ++j;
    if (j > i && j < n && p[j] == u'@') {
        qsizetype k = j + 1;
        bool labelStart = true;
        bool ok = true;
        while (k < n && p[k] != u'>') {
            const char16_t c = p[k];
            if (isAsciiAlnum(c)) {
                labelStart = false;
            } else if (c == u'-' && !labelStart) {
            } else if (c == u'.' && !labelStart && p[k - 1] != u'-') {
                labelStart = true;
            } else {
                ok = false;
                break;
            }
            ++k;
        }
        if (ok && k < n && k > j + 1 && !labelStart && p[k - 1] != u'-') {
            QString address = QStringLiteral("mailto:");
            address += s.mid(i, k - i);
            labelMayNameHost = true;
            links.push_back(LinkTarget(QUrl(address)));
            const int atom = separateAtom(i, k);
            atoms[size_t(atom)].link = int(links.size()) - 1;
            return k + 1;
        }
    }
    text(at, at + 1);
    return at + 1;
}

qsizetype Parser::delimiterRun(qsizetype at) {
    const char16_t ch = p[at];
    qsizetype e = at;
    while (e < n && p[e] == ch)
        ++e;
    const int count = int(std::min<qsizetype>(e - at, 1 << 30));
    if (ch == u'~' && count > 2) {
        text(at, e);
        return e;
    }
    const Flank before = flankOf(codePointBefore(at));
    const Flank after = flankOf(codePointAt(e));
    const bool spaceBefore = before == Flank::space;
    const bool spaceAfter = after == Flank::space;
    const bool punctBefore = before == Flank::punctuation;
    const bool punctAfter = after == Flank::punctuation;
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
        if (tail < 0)
            head = index;
        tail = index;
    }
    return e;
}

bool Parser::inlineLink(qsizetype at, QString& destination, QString& title, qsizetype& end) const {
    if (at >= n || p[at] != u'(')
        return false;
    qsizetype i = at + 1;
    const auto skipBlanks = [&] {
        const qsizetype start = i;
        while (i < n && (p[i] == u' ' || p[i] == u'\t' || p[i] == u'\n'))
            ++i;
        return i > start;
    };
    skipBlanks();
    if (i < n && p[i] == u'<') {
        qsizetype j = i + 1;
        while (j < n && p[j] != u'>') {
            if (p[j] == u'\n' || p[j] == u'<')
                return false;
            j += p[j] == u'\\' && j + 1 < n && isAsciiPunct(p[j + 1]) ? 2 : 1;
        }
        if (j >= n)
            return false;
        destination = unescaped(s, i + 1, j);
        i = j + 1;
    } else {
        qsizetype j = i;
        int nesting = 0;
        while (j < n) {
            // Units above ")" other than "\\" only lengthen the destination.
            j = charscan::skipAbove(p, j, n, u')', u'\\');
            if (j >= n)
                break;
            const char16_t c = p[j];
            if (c == u'\\' && j + 1 < n && isAsciiPunct(p[j + 1])) {
                j += 2;
                continue;
            }
            if (c == u'(') {
                if (++nesting > InlineMarkdown::maxBracketDepth)
                    return false;
            } else if (c == u')') {
                if (nesting == 0)
                    break;
                --nesting;
            } else if (c <= u' ') {
                break;
            }
            ++j;
        }
        if (nesting != 0)
            return false;
        destination = unescaped(s, i, j);
        i = j;
    }
    const bool blanks = skipBlanks();
    if (blanks && i < n && (p[i] == u'"' || p[i] == u'\'' || p[i] == u'(')) {
        const char16_t open = p[i];
        const char16_t close = open == u'(' ? u')' : open;
        qsizetype j = i + 1;
        while (j < n && p[j] != close) {
            if (open == u'(' && p[j] == u'(')
                return false;
            j += p[j] == u'\\' && j + 1 < n && isAsciiPunct(p[j + 1]) ? 2 : 1;
        }
        if (j >= n)
            return false;
        title = unescaped(s, i + 1, j);
        i = j + 1;
        skipBlanks();
    }
    if (i >= n || p[i] != u')')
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
    const LinkTarget url = LinkTarget::fromSource(destination, title);
    if (url.isValid() || destination.isEmpty()) {
        // The label's source holds every character the label shows, and more.
        const qsizetype label = openerAtom.begin + 1;
        labelMayNameHost = labelMayNameHost || charscan::findAny<u'.', u'&'>(p, label, at) < at ||
                           !charscan::isAscii(p + label, at - label);
        links.push_back(url);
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
    if (head == d)
        head = del.next;
}

void Parser::processEmphasis(int bottom) {
    // Nothing above the bottom (the usual case at a link): nothing to match or drop.
    if (bottom >= 0 ? delimiters[size_t(bottom)].next < 0 && tail == bottom : head < 0)
        return;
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
        closer = head;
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
    const auto nextSpecial = [&](qsizetype from) { return charscan::findInlineMarker(p, from, n); };
    qsizetype i = n == 0 ? 0 : nextSpecial(0);
    if (i == n)
        return StyledText(s);
    text(0, i);
    while (i < n) {
        const qsizetype start = i;
        i = nextSpecial(i);
        text(start, i);
        if (i >= n)
            break;
        switch (p[i]) {
        case u'\\':
            if (i + 1 < n && (isAsciiPunct(p[i + 1]) || p[i + 1] == u'\n')) {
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
                const bool image = i > 0 && p[i - 1] == u'!' && !atoms.empty() && atoms.back().plain &&
                                   !atoms.back().owned && atoms.back().end == i && atoms.back().begin < i;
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
            const qsizetype from = qsizetype(decoded.size());
            qsizetype end;
            if (decodeEntity(s, i, decoded, end)) {
                Atom atom{from, qsizetype(decoded.size())};
                atom.owned = true;
                atom.plain = false;
                atoms.push_back(atom);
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
    return assemble();
}

// Resolves the emphasis spans into flags per atom, then writes the atoms straight into the
// styled text: a first walk settles each atom's flags and where runs start (so the size of
// the text and its number of runs are known), a second copies the characters and makes the
// runs in place.
StyledText Parser::assemble() {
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
    // Only the styles that some span uses are followed per atom.
    struct Followed {
        const int* delta;
        unsigned flag;
        int level;
    };
    std::array<Followed, 4> styled{};
    size_t styledCount = 0;
    for (size_t f = 0; f < 4; ++f) {
        if (!depth[f].empty())
            styled[styledCount++] = Followed{depth[f].data(), flags[f], 0};
    }
    static const LinkTarget none;
    qsizetype size = 0;
    qsizetype runCount = 0;
    unsigned runFlags = 0;
    const LinkTarget* runLink = nullptr; // the link of the last run
    int lastLink = -1;
    for (size_t a = 0; a < count; ++a) {
        Atom& atom = atoms[a];
        unsigned atomFlags = atom.flags;
        for (size_t k = 0; k < styledCount; ++k) {
            Followed& style = styled[k];
            style.level += style.delta[a];
            if (style.level > 0)
                atomFlags |= style.flag;
        }
        atom.flags = atomFlags;
        // Atom ranges always lie inside their text: no bounds checks needed.
        Q_ASSERT(atom.begin >= 0 && atom.begin <= atom.end &&
                 atom.end <= (atom.owned ? qsizetype(decoded.size()) : n));
        const qsizetype length = atom.end - atom.begin;
        if (length <= 0)
            continue;
        size += length;
        // Atoms styled like the one before only lengthen the last run; so do atoms of
        // another link with the same target and title.
        const LinkTarget& link = atom.link >= 0 ? links[size_t(atom.link)] : none;
        atom.startsRun =
            runLink == nullptr || runFlags != atomFlags ||
            (atom.link != lastLink && !(atom.link >= 0 ? *runLink == link && runLink->title() == link.title()
                                                       : runLink->isEmpty() && runLink->title().isEmpty()));
        lastLink = atom.link;
        if (atom.startsRun) {
            ++runCount;
            runFlags = atomFlags;
            runLink = &link;
        }
    }
    return StyledText::inPlace(size, runCount, [&](char16_t* text, StyledText::Run* runs) {
        qsizetype written = 0;
        StyledText::Run* run = runs - 1;
        for (const Atom& atom : atoms) {
            const qsizetype length = atom.end - atom.begin;
            if (length <= 0)
                continue;
            charscan::copyUnits((atom.owned ? decoded.data() : p) + atom.begin, length, text + written);
            if (atom.startsRun) {
                run = new (run + 1) StyledText::Run{written, length, {}};
                run->attributes.flags = atom.flags;
                if (codeLook && (atom.flags & StyledText::code)) {
                    run->attributes.font = StyledText::Font::monospacedBody;
                    run->attributes.secondaryBackgroundOpacity = InlineMarkdown::codeBackgroundOpacity;
                }
                if (atom.link >= 0)
                    run->attributes.link = links[size_t(atom.link)];
            } else {
                run->length += length;
            }
            written += length;
        }
    });
}

} // namespace

namespace {

StyledText parseWith(QStringView source, bool codeLook, bool* mayDeceive) {
    // Most pieces of plain prose hold no marker at all: they need no parser.
    if (charscan::findInlineMarker(source.utf16(), 0, source.size()) == source.size()) {
        if (mayDeceive)
            *mayDeceive = false;
        return StyledText(source);
    }
    thread_local Scratch scratch;
    Parser parser(source, scratch, codeLook);
    StyledText styled = parser.run();
    if (mayDeceive)
        *mayDeceive = parser.mayDeceive();
    // Only a long text can have made the storage grow.
    if (source.size() > 1024)
        scratch.release();
    return styled;
}

} // namespace

StyledText InlineMarkdown::parse(QStringView source) {
    return parseWith(source, false, nullptr);
}

StyledText InlineMarkdown::parseWithCodeLook(QStringView source, bool& mayDeceive) {
    return parseWith(source, true, &mayDeceive);
}

} // namespace tevra
