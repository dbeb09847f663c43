/*
 * Turns markdown into block records in one forward pass over lines that are split only as they are
 * needed. At each line readBlocks tries the block kinds in a fixed order and hands over to
 * readCode, readQuote, readTable or readList, which move the shared `index` past what they consume
 * and append one record to m_out. Lines that open nothing gather into a paragraph until a block or
 * blank line ends it. Items, cells, alignments and quoted blocks go into the Store, where records
 * find them by position, and parse finally packs it into the document.
 */
#include "MarkdownParser.h"

#include "CharScan.h"

#include <QVarLengthArray>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace tevra {

using Record = MarkdownBlock::Record;
using Kind = MarkdownBlock::Kind;

namespace {

const char16_t* unitsOf(QStringView text) {
    return reinterpret_cast<const char16_t*>(text.data());
}

bool containsChar(const MarkdownLine& line, char16_t c, qsizetype from = 0, qsizetype to = -1) {
    const char16_t* p = unitsOf(line.text());
    if (to < 0)
        to = line.size();
    // findChar jumps to the next candidate and gives `to` when there is none. A candidate counts
    // only as a whole character, so a pipe carrying a combining mark is passed over.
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

// ---- line measures ----

qsizetype indentWidthOf(const MarkdownLine& line) {
    return line.indentWidth();
}

// Where `removeIndent(line, upTo)` lets the line begin.
qsizetype indentRemovedUpTo(const MarkdownLine& line, qsizetype upTo) {
    if (upTo <= 0 || line.size() == 0)
        return 0;
    // Only spaces go, and at most upTo of them: with upTo 4, two spaces and a tab lose the two
    // spaces and keep the tab.
    qsizetype i = 0;
    while (i < upTo && line.isChar(i, u' '))
        ++i;
    return i;
}

// ---- fences ----

struct FenceInfo {
    char16_t character;
    qsizetype length;
    qsizetype indent;
    qsizetype infoBegin;
    qsizetype infoEnd;
};

std::optional<FenceInfo> fenceOf(const MarkdownLine& line) {
    // The indent may have any width. "  ```cpp title" gives the backtick, length 3, indent 2 and
    // the info text "cpp title".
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
    // Backticks in the info text mean inline code, as in "```a```", so the line stays prose. Tilde
    // fences have no such limit.
    if (c == u'`' && containsChar(line, u'`', begin, end))
        return std::nullopt;
    return FenceInfo{c, n, indentWidthOf(line), begin, end};
}

bool closesFence(const MarkdownLine& line, char16_t character, qsizetype length) {
    const qsizetype s = line.indentEnd();
    const qsizetype n = runOf(line, s, character);
    // The closing run may be longer than the opening one but not shorter, so a block opened with
    // four backticks can show a line of three.
    if (n < length)
        return false;
    for (qsizetype i = s + n; i < line.size(); ++i) {
        if (!line.isSpaceOrTab(i))
            return false;
    }
    return true;
}

// The first word of an info text, split on space characters (a space carrying a mark is
// another character and splits nothing).
QStringView firstWord(const MarkdownLine& line, qsizetype begin, qsizetype end) {
    while (begin < end && line.isChar(begin, u' '))
        ++begin;
    qsizetype stop = begin;
    // Steps by whole characters; the bound keeps a character that reaches past `end` from
    // lengthening the word. "cpp title" gives "cpp", and a text of nothing but spaces gives an
    // empty word.
    while (stop < end && !line.isChar(stop, u' '))
        stop = std::min(line.nextBoundary(stop), end);
    return line.text().mid(begin, stop - begin);
}

// ---- headings, rules, quotes ----

struct HeadingInfo {
    qint64 level;
    qsizetype begin;
    qsizetype end;
};

std::optional<HeadingInfo> headingOf(const MarkdownLine& line) {
    const qsizetype s = line.indentEnd();
    if (!line.isChar(s, u'#') || indentWidthOf(line) > 3)
        return std::nullopt;
    const qsizetype n = runOf(line, s, u'#');
    if (n > 6)
        return std::nullopt;
    qsizetype begin = s + n;
    qsizetype end = line.size();
    // Hashes directly followed by text, as in "#tag", are no heading; hashes alone on the line are
    // one.
    if (begin < end && !line.isSpaceOrTab(begin))
        return std::nullopt;
    line.trim(begin, end);
    // Nothing, or nothing but hashes, follows the opening run: "##" and "## ##" are both headings
    // with empty text.
    if (runOf(line, begin, u'#') == end - begin)
        return HeadingInfo{n, begin, begin};
    // Closing hashes go only when blanks separate them from the text.
    qsizetype j = end;
    while (j > begin && line.isChar(j - 1, u'#') && line.isBoundary(j - 1))
        --j;
    // In "## Title ##" the text starts at 3 and j stops at 9, behind a space, so the end moves
    // back to 8 and "Title" remains. In "# C#" the hash follows a letter and stays.
    if (j < end && j > begin && line.isSpaceOrTab(j - 1)) {
        while (j > begin && line.isSpaceOrTab(j - 1))
            --j;
        end = j;
    }
    return HeadingInfo{n, begin, end};
}

bool isRuleLine(const MarkdownLine& line) {
    if (indentWidthOf(line) > 3)
        return false;
    // Zero until the first mark is seen; from then on that same mark has to repeat. "- - -" counts
    // three and passes, "-*-" fails at the star and "--" is too short.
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

bool isQuoteLine(const MarkdownLine& line) {
    return line.isChar(line.indentEnd(), u'>') && indentWidthOf(line) <= 3;
}

// ---- tables ----

using Drops = QVarLengthArray<qsizetype, 8>;

// Cuts a table line into cells: `onCell(begin, end, drops)` for each, the cell being the
// trimmed range without the backslashes at `drops` (those before escaped pipes).
template <typename Emit> void scanCells(const MarkdownLine& line, Emit&& onCell) {
    qsizetype begin = 0;
    qsizetype end = line.size();
    line.trim(begin, end);
    // The outer pipes are optional and only frame the row: "| a | b |" and "a | b" give the same
    // two cells. Just one is taken from each side, so a further pipe there makes an empty cell.
    if (line.isChar(begin, u'|'))
        ++begin;
    // An escaped pipe at the end belongs to the last cell and must not be taken for the frame.
    if (end > begin && line.isChar(end - 1, u'|') && line.isBoundary(end - 1) &&
        !(end - 2 >= begin && line.isChar(end - 2, u'\\') && line.isBoundary(end - 2)))
        --end;

    const QStringView text = line.text();
    const char16_t* p = unitsOf(text);
    Drops drops;
    qsizetype cellStart = begin;
    // Each unescaped backtick flips this, and pipes split only while it is false: "`a|b`|c" has
    // two cells. A backtick left open holds the rest of the line in one cell.
    bool inCode = false;
    // A dropped backslash stands before a pipe, and neither is trimmed: trimming the range
    // trims the cell.
    const auto endCell = [&](qsizetype at) {
        // Working copies, as trim moves both of its arguments and cellStart is still in use.
        qsizetype b = cellStart;
        qsizetype e = at;
        line.trim(b, e);
        onCell(b, e, drops);
        // The offsets belong to the cell just handed out. The callback gets a reference, so it
        // must use them before it returns.
        drops.clear();
    };
    for (qsizetype i = begin; i < end;) {
        // On ASCII lines every code unit is a character: skip to the next one that matters.
        if (line.isAscii()) {
            i = charscan::findAny<u'\\', u'`', u'|'>(p, i, end);
            if (i >= end)
                break;
        }
        const qsizetype next = line.isAscii() ? i + 1 : std::min(line.nextBoundary(i), end);
        const bool single = next - i == 1;
        const char16_t c = p[i];
        if (single && c == u'\\') {
            // In "a\|b|c" the backslash at 1 is noted and scanning goes on at 3, so the first cell
            // is [0, 4) with one drop and reads "a|b". This holds inside code spans too.
            if (next < end && line.isChar(next, u'|')) {
                drops.push_back(i);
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
            cellStart = next;
        }
        i = next;
    }
    // The last cell has no pipe to end it. It is handed out even when empty, so a blank line
    // counts as one cell.
    endCell(end);
}

// Writes the cell [begin, end) of `text` without the backslashes at `drops` to `out`.
char16_t* writeCell(QStringView text, qsizetype begin, qsizetype end, const Drops& drops, char16_t* out) {
    // `out` needs room for end - begin - drops.size() units, and the drops must be ascending and
    // inside the range. For "a\|b" with a drop at 1 this copies "a", then "|b" from 2 on.
    const char16_t* p = unitsOf(text);
    qsizetype from = begin;
    for (const qsizetype drop : drops) {
        out = std::copy(p + from, p + drop, out);
        from = drop + 1;
    }
    return std::copy(p + from, p + end, out);
}

qsizetype cellCount(const MarkdownLine& line) {
    qsizetype count = 0;
    scanCells(line, [&](qsizetype, qsizetype, const Drops&) { ++count; });
    return count;
}

std::optional<MarkdownAlignment> alignmentOf(QStringView cell) {
    if (cell.isEmpty())
        return std::nullopt;
    const bool left = cell.startsWith(u':');
    const bool right = cell.endsWith(u':');
    qsizetype b = 0;
    qsizetype e = cell.size();
    while (b < e && cell[b] == u':')
        ++b;
    while (e > b && cell[e - 1] == u':')
        --e;
    // At least one hyphen has to remain between the colons, so ":" and "::" are refused.
    if (b == e)
        return std::nullopt;
    for (qsizetype i = b; i < e; ++i) {
        if (cell[i] != u'-')
            return std::nullopt;
    }
    // ":-:" centers and "--:" trails; ":--" and the plain "---" both lead.
    return left && right ? MarkdownAlignment::center
           : right       ? MarkdownAlignment::trailing
                         : MarkdownAlignment::leading;
}

// Appends the alignments of a delimiter row to `out`; false, with `out` as it was, when the
// line is none.
bool alignmentsOf(const MarkdownLine& line, std::vector<MarkdownAlignment>& out) {
    if (!containsChar(line, u'-'))
        return false;
    // `out` may already hold the alignments of earlier tables, as it does for readTable, so a
    // failure cuts back to this size instead of clearing.
    const size_t before = out.size();
    const QStringView text = line.text();
    // The usual row holds nothing but pipes, colons, hyphens and blanks: its cells are
    // read in place, with no escapes or code spans to mind.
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
        // Each round reads up to the next pipe or the end. Two pipes in a row give an empty cell,
        // which has no alignment and refuses the whole line.
        for (qsizetype from = begin;;) {
            qsizetype to = from;
            while (to < end && text[to] != u'|')
                ++to;
            qsizetype b = from;
            qsizetype e = to;
            line.trim(b, e);
            const auto alignment = alignmentOf(text.mid(b, e - b));
            if (!alignment) {
                out.resize(before);
                return false;
            }
            out.push_back(*alignment);
            // Reaching `end` rather than a pipe means this was the last cell.
            if (to >= end)
                return true;
            from = to + 1;
        }
    }
    // The callback cannot stop scanCells, so after the first bad cell this flag makes it ignore
    // the rest.
    bool ok = true;
    scanCells(line, [&](qsizetype b, qsizetype e, const Drops& drops) {
        // A kept escaped pipe is no hyphen or colon.
        const auto alignment = drops.isEmpty() ? alignmentOf(text.mid(b, e - b)) : std::nullopt;
        if (!ok || !alignment)
            ok = false;
        else
            out.push_back(*alignment);
    });
    if (!ok)
        out.resize(before);
    return ok;
}

// ---- lists ----

struct MarkerInfo {
    qsizetype indent = 0;
    bool ordered = false;
    qint64 number = 1;
    qsizetype contentIndent = 0;
    std::optional<bool> checked;
    qsizetype textBegin = 0;
    qsizetype textEnd = 0;
};

std::optional<MarkerInfo> markerOf(const MarkdownLine& line) {
    const qsizetype s = line.indentEnd();
    if (s >= line.size())
        return std::nullopt;
    MarkerInfo m;
    qsizetype markerLength = 0;
    const QStringView text = line.text();
    if (line.isChar(s, u'-') || line.isChar(s, u'*') || line.isChar(s, u'+')) {
        markerLength = 1;
    } else {
        qsizetype digits = 0;
        while (s + digits < line.size() && text[s + digits].unicode() >= u'0' &&
               text[s + digits].unicode() <= u'9' && line.isChar(s + digits, text[s + digits].unicode()))
            ++digits;
        // Ten digits or more make the line prose, which also keeps the sum below within range.
        if (digits == 0 || digits > 9)
            return std::nullopt;
        if (!line.isChar(s + digits, u'.') && !line.isChar(s + digits, u')'))
            return std::nullopt;
        m.ordered = true;
        // At most nine ASCII digits: no overflow, and no locale-aware conversion needed.
        qint64 number = 0;
        for (qsizetype d = 0; d < digits; ++d)
            number = number * 10 + (text[s + d].unicode() - u'0');
        m.number = number;
        markerLength = digits + 1;
    }
    const qsizetype after = s + markerLength;
    // The marker must be followed by a blank or end the line: "-5" is prose, while a lone "-" is
    // an item without text.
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
    m.textEnd = line.size();
    if ((blank || ticked) && boxEnds) {
        m.checked = ticked;
        m.textBegin = content + 3;
        // Trimming starts behind the box, so "[x]  done " leaves "done" as the text.
        line.trim(m.textBegin, m.textEnd);
    } else {
        // A text without a box begins at its first character that is no blank and keeps its
        // trailing blanks.
        m.textBegin = content;
    }
    m.indent = indentWidthOf(line);
    // The width a later paragraph must be indented by to stay in this item. "  10. text" gives 2 +
    // 3 + 1 = 6. A lone "-" counts one space and gives 2; with six spaces after the hyphen only
    // four count, giving 5.
    m.contentIndent = m.indent + markerLength + std::min<qsizetype>(std::max<qsizetype>(spaces, 1), 4);
    return m;
}

// Whether a line whose first character after its indent starts with `c` may open a fence,
// heading, rule, quote or list item: none of them can start with anything else.
bool mayOpenBlock(char16_t c) {
    // This gates the tests in readBlocks and readList: a character missing here would make its
    // block read as prose, so a new kind of block has to add its first character.
    switch (c) {
    case u'`':
    case u'~':
    case u'#':
    case u'-':
    case u'*':
    case u'_':
    case u'>':
    case u'+':
        return true;
    default:
        return c >= u'0' && c <= u'9';
    }
}

// What the list reader last learned of a line: the line that ends one item starts the
// next, and is not measured again there. The answers depend on the text alone, which is
// the key; kept only while one text is parsed.
struct ListLine {
    // Address and size together are the key. Workspace::clear resets the address, since another
    // text may later lie at the same place.
    const QChar* text = nullptr;
    qsizetype size = -1;
    bool rule = false;
    std::optional<MarkerInfo> marker; // none for a rule
};

// The answer lives in `known` and is overwritten by the next call with another line, so a caller
// that reads on has to copy what it needs.
const ListLine& measured(ListLine& known, const MarkdownLine& line) {
    if (known.text != line.text().data() || known.size != line.size()) {
        known.text = line.text().data();
        known.size = line.size();
        known.rule = isRuleLine(line);
        // A rule wins over a marker: "* * *" would otherwise be an item holding "* *".
        known.marker = known.rule ? std::nullopt : markerOf(line);
    }
    return known;
}

using LineView = MarkdownParser::Reader::LineView;

} // namespace

struct MarkdownParser::Reader::FenceScan : FenceInfo {};

// Buffers that outlast a single parse to save allocations. parse keeps one set per thread; a
// reader made from a string or a list of lines owns its own.
struct MarkdownParser::Reader::Workspace {
    MarkdownDocument::Store store;
    std::vector<LineView> lines;
    std::vector<Piece> pending; // the open paragraph: readers of quotes start with it empty
    std::vector<Piece> pieces;
    std::vector<qsizetype> indents;
    std::vector<MarkdownAlignment> alignments;
    // One each per quote depth, so that the readers of nested quotes never share them.
    std::array<std::vector<Record>, maxQuoteDepth + 1> quoteBlocks;
    // Entry 0 of both arrays stays unused, because the top level reads from `lines` and writes to
    // store.blocks.
    std::array<std::vector<LineView>, maxQuoteDepth + 1> quoteLines;
    size_t deepest = 0; // the deepest quote read since the last release
    ListLine listLine;
    std::array<std::array<Slot, 8>, maxQuoteDepth + 1> lineSlots;

    void clear() {
        store.clear();
        lines.clear();
        // Forgets the last measured line: its address may belong to other text by the next parse.
        listLine.text = nullptr;
    }
    // Gives back storage that one long text made grow.
    void release() {
        // The large buffers are dropped with their contents, so this runs after the document has
        // been packed.
        store.release();
        if (lines.capacity() > 65536)
            std::vector<LineView>().swap(lines);
        if (pending.capacity() > 4096)
            std::vector<Piece>().swap(pending);
        if (pieces.capacity() > 4096)
            std::vector<Piece>().swap(pieces);
        // Stops at the deepest quote of the last texts, so a plain text does not pay for a walk
        // over every depth.
        for (size_t d = 0; d <= deepest; ++d) {
            for (Slot& slot : lineSlots[d])
                slot.line.release();
        }
        for (size_t d = 1; d <= deepest; ++d) {
            if (quoteBlocks[d].capacity() > 4096)
                std::vector<Record>().swap(quoteBlocks[d]);
            if (quoteLines[d].capacity() > 4096)
                std::vector<LineView>().swap(quoteLines[d]);
        }
        deepest = 0;
    }
};

// ---- the string forms ----

QString MarkdownParser::stripIndent(const QString& line) {
    const MarkdownLine l(line);
    return line.mid(l.indentEnd());
}

qsizetype MarkdownParser::indentWidth(const QString& line) {
    return indentWidthOf(MarkdownLine(line));
}

QString MarkdownParser::removeIndent(const QString& line, qsizetype upTo) {
    return line.mid(indentRemovedUpTo(MarkdownLine(line), upTo));
}

std::optional<MarkdownParser::Fence> MarkdownParser::fence(const QString& line) {
    const auto f = fenceOf(MarkdownLine(line));
    if (!f)
        return std::nullopt;
    return Fence{f->character, f->length, f->indent, line.mid(f->infoBegin, f->infoEnd - f->infoBegin)};
}

bool MarkdownParser::closes(const QString& line, const Fence& f) {
    return closesFence(MarkdownLine(line), f.character, f.length);
}

std::optional<MarkdownBlock> MarkdownParser::heading(const QString& line) {
    const auto h = headingOf(MarkdownLine(line));
    if (!h)
        return std::nullopt;
    // A block is made of views, so it needs a document to hold its text; this one holds the single
    // line.
    std::shared_ptr<MarkdownDocument> document = MarkdownDocument::make();
    document->m_source = line;
    Record record;
    record.kind = Kind::heading;
    record.level = h->level;
    // Cut from the document's own string, so that the view lasts as long as the block holds the
    // document.
    record.text = QStringView(document->m_source).mid(h->begin, h->end - h->begin);
    MarkdownDocument::Store store;
    store.blocks.push_back(record);
    MarkdownDocument::assignIdentities(store, 0, 0);
    document->pack(store);
    // Taken from the packed copy, because `store` ends with this function. The packed memory does
    // not move when the pointer to the document does.
    const Record& stored = document->m_blocks.front();
    return MarkdownBlock(std::move(document), stored);
}

bool MarkdownParser::isRule(const QString& line) {
    return isRuleLine(MarkdownLine(line));
}

bool MarkdownParser::isQuote(const QString& line) {
    return isQuoteLine(MarkdownLine(line));
}

QStringList MarkdownParser::cells(const QString& line) {
    const MarkdownLine l(line);
    QStringList result;
    scanCells(l, [&](qsizetype b, qsizetype e, const Drops& drops) {
        if (drops.isEmpty()) {
            result.append(line.mid(b, e - b));
            return;
        }
        // Sized exactly: writeCell leaves out one unit for each dropped backslash.
        QString cell(e - b - drops.size(), Qt::Uninitialized);
        writeCell(line, b, e, drops, reinterpret_cast<char16_t*>(cell.data()));
        result.append(cell);
    });
    return result;
}

std::optional<QList<MarkdownAlignment>> MarkdownParser::delimiterAlignments(const QString& line) {
    std::vector<MarkdownAlignment> out;
    if (!alignmentsOf(MarkdownLine(line), out))
        return std::nullopt;
    return QList<MarkdownAlignment>(out.begin(), out.end());
}

std::optional<MarkdownParser::ListMarker> MarkdownParser::listMarker(const QString& line) {
    const auto m = markerOf(MarkdownLine(line));
    if (!m)
        return std::nullopt;
    return ListMarker{
        m->indent, m->ordered, m->number, m->contentIndent, line.mid(m->textBegin, m->textEnd - m->textBegin),
        m->checked};
}

// ---- parsing whole texts ----

MarkdownBlocks MarkdownParser::parse(const QString& text, const MarkdownDocument* base) {
    std::shared_ptr<MarkdownDocument> document = MarkdownDocument::make();
    document->m_source = text;
    // The whole old text has to be a prefix of the new one, because carried views keep their
    // offsets. An edit anywhere in it means parsing from the start.
    const bool carries = base && base->m_resume.offset > 0 && text.size() >= base->m_source.size() &&
                         QStringView(text).startsWith(base->m_source);
    const qsizetype from = carries ? base->m_resume.offset : 0;
    // The parse writes into storage kept for the thread; the document gets a packed copy.
    thread_local Reader::Workspace work;
    work.clear();
    MarkdownDocument::Store& store = work.store;
    // The carried records have to be in the store before its sizes are taken below: those sizes
    // tell old blocks, which keep their identities, from new ones.
    if (carries)
        carryOver(*base, *document, store);
    const size_t carriedTop = store.blocks.size();
    const size_t carriedNested = store.nested.size();
    {
        Reader reader(*document, work, document->m_source, from, store.blocks);
        // Readers of quotes leave this off: a place to resume has to lie between top-level blocks.
        reader.m_tracksResume = true;
        reader.readBlocks();
    }
    // Before pack, which copies the records with their identities.
    MarkdownDocument::assignIdentities(store, carriedTop, carriedNested);
    document->pack(store);
    work.clear();
    work.release();
    return document;
}

void MarkdownParser::carryOver(const MarkdownDocument& base, MarkdownDocument& into,
                               MarkdownDocument::Store& store) {
    const MarkdownDocument::Resume& r = base.m_resume;
    // Compared as integers because a view may point into a different buffer, where ordering raw
    // pointers has no defined result.
    const auto oldBegin = reinterpret_cast<std::uintptr_t>(base.m_source.constData());
    const auto oldEnd = oldBegin + std::uintptr_t(base.m_source.size()) * sizeof(char16_t);
    const char16_t* newBegin = reinterpret_cast<const char16_t*>(into.m_source.constData());
    // Views into the old source stand at the same place in the new one, which begins with
    // it; texts of the old document's own storage are copied.
    const auto rebase = [&](QStringView v) {
        // The distance is in bytes: a view 20 bytes into the old source lands at unit 10 of the
        // new one.
        const auto at = reinterpret_cast<std::uintptr_t>(v.data());
        if (at >= oldBegin && at + std::uintptr_t(v.size()) * sizeof(char16_t) <= oldEnd)
            return QStringView(newBegin + (at - oldBegin) / sizeof(char16_t), v.size());
        return into.store(v);
    };
    const auto carryRecords = [&](std::span<const Record> from, size_t count, std::vector<Record>& to) {
        // Each store is carried from its beginning, so the positions that records hold into
        // nested, items, cells and alignments stay right without adjustment. Identities come along
        // with the records.
        to.assign(from.begin(), from.begin() + qsizetype(count));
        for (Record& record : to) {
            record.text = rebase(record.text);
            record.language = rebase(record.language);
        }
    };
    carryRecords(base.m_blocks, r.blocks, store.blocks);
    carryRecords(base.m_nested, r.nested, store.nested);
    store.items.assign(base.m_items.begin(), base.m_items.begin() + qsizetype(r.items));
    for (MarkdownListItem& item : store.items)
        item.text = rebase(item.text);
    store.cells.assign(base.m_cells.begin(), base.m_cells.begin() + qsizetype(r.cells));
    for (QStringView& cell : store.cells)
        cell = rebase(cell);
    store.alignments.assign(base.m_alignments.begin(), base.m_alignments.begin() + qsizetype(r.alignments));
    // The old resume point holds for the new text too, and stays in force if the reader finds no
    // later one.
    into.m_resume = r;
}

// ---- the reader ----

MarkdownParser::Reader::Reader(const QStringList& lines) {
    // One source with the lines side by side, so that every view points into one buffer.
    QString source = lines.join(u'\n');
    std::vector<LineView> views;
    views.reserve(size_t(lines.size()));
    const char16_t* p = reinterpret_cast<const char16_t*>(source.constData());
    qsizetype at = 0;
    for (const QString& l : lines) {
        // The extra one steps over the joining line feed: "ab" and "c" become "ab\nc" with views
        // at 0 and 3.
        views.push_back(LineView{QStringView(p + at, l.size()), false});
        at += l.size() + 1;
    }
    // Moving the string hands over its buffer, so the views built above stay valid.
    own(std::move(source), std::move(views));
}

MarkdownParser::Reader::Reader(const QString& text) {
    own(text);
}

MarkdownParser::Reader::Reader(MarkdownDocument& document, Workspace& work, std::vector<LineView>& lines,
                               int depth, std::vector<Record>& out)
    : m_document(&document), m_work(&work), m_out(&out), m_lines(&lines), m_depth(depth) {
    takeSlots();
}

MarkdownParser::Reader::Reader(MarkdownDocument& document, Workspace& work, const QString& source,
                               qsizetype from, std::vector<Record>& out)
    : m_document(&document), m_work(&work), m_out(&out), m_lines(&work.lines),
      m_text(reinterpret_cast<const char16_t*>(source.constData())), m_textEnd(source.size()), m_next(from) {
    m_lines->clear();
    takeSlots();
}

void MarkdownParser::Reader::takeSlots() {
    m_slots = &m_work->lineSlots[size_t(m_depth)];
    // The slots of a depth are reused by each reader there. A line number left from an earlier
    // quote would pass for a line of this one.
    for (Slot& slot : *m_slots)
        slot.at = -1;
}

MarkdownParser::Reader::~Reader() = default;

void MarkdownParser::Reader::own(QString source, std::vector<LineView> lines) {
    m_source = std::move(source);
    m_ownWork = std::make_unique<Workspace>();
    m_ownWork->lines = std::move(lines);
    m_work = m_ownWork.get();
    m_lines = &m_work->lines;
    // Needs m_work, so it comes after the workspace has been set.
    takeSlots();
}

void MarkdownParser::Reader::own(QString source) {
    own(std::move(source), {});
    // Taken from m_source after the move, since that is the string this reader keeps alive.
    m_text = reinterpret_cast<const char16_t*>(m_source.constData());
    m_textEnd = m_source.size();
    m_next = 0;
}

inline void MarkdownParser::Reader::splitNext() {
    // Parsing never reads behind the reader's index: a long stretch of lines behind it goes.
    // (A reader made outside may be asked about any line: it keeps them all.)
    const qsizetype behind = index - m_first;
    // Waiting until more than half lies behind keeps the cost down: with 2000 lines held and 1100
    // behind, 900 are moved to drop 1100. The views point into the text and are not affected, but
    // m_first has to follow.
    if (!m_ownWork && behind > 1024 && behind * 2 > qsizetype(m_lines->size())) {
        m_lines->erase(m_lines->begin(), m_lines->begin() + behind);
        m_first = index;
    }
    bool ascii = false;
    bool pipe = true;
    const qsizetype end = charscan::lineEnd(m_text, m_next, m_textEnd, ascii, pipe);
    m_lines->push_back(LineView{QStringView(m_text + m_next, end - m_next), ascii, pipe});
    // -1 says that the text is used up. A text that ends in a line break first leaves m_next at
    // its end, which gives one last empty line. CR LF is stepped over as one break.
    if (end >= m_textEnd)
        m_next = -1;
    else
        m_next = end + (m_text[end] == u'\r' && end + 1 < m_textEnd && m_text[end + 1] == u'\n' ? 2 : 1);
}

bool MarkdownParser::Reader::splitUpTo(qsizetype at) {
    // Lines dropped behind the index are gone and count as absent.
    if (at < m_first)
        return false;
    // m_first is read anew each round because splitNext may move it.
    while (at - m_first >= qsizetype(m_lines->size())) {
        if (m_next < 0)
            return false;
        splitNext();
    }
    return true;
}

qsizetype MarkdownParser::Reader::lineCount() {
    // The count is known only once the whole text is split, so this gives up the splitting on
    // demand.
    while (m_next >= 0)
        splitNext();
    return m_first + qsizetype(m_lines->size());
}

MarkdownDocument& MarkdownParser::Reader::document() {
    // A reader made from outside gets its document at the first read. The store is cleared then,
    // as it may still hold records of a document already handed out.
    if (!m_document) {
        m_owned = MarkdownDocument::make();
        m_owned->m_source = m_source;
        m_document = m_owned.get();
        m_work->store.clear();
        m_out = &m_work->store.blocks;
    }
    return *m_document;
}

MarkdownBlocks MarkdownParser::Reader::blocks() {
    document();
    MarkdownDocument::Store& store = m_work->store;
    const size_t top = store.blocks.size();
    const size_t nested = store.nested.size();
    readBlocks();
    MarkdownDocument::assignIdentities(store, top, nested);
    // Copies the store, so the result no longer depends on this reader's workspace.
    m_document->pack(store);
    MarkdownBlocks result = std::move(m_owned);
    // Whatever is read after this goes into a document of its own.
    m_document = nullptr;
    m_out = nullptr;
    return result;
}

const MarkdownLine& MarkdownParser::Reader::setLine(Slot& slot, qsizetype at) {
    const QStringView text = view(at);
    // The flag from splitting saves a second scan for ASCII; when it is false, reset looks for
    // itself.
    slot.line.reset(text, hasLine(at) && (*m_lines)[size_t(at - m_first)].ascii);
    slot.at = at;
    return slot.line;
}

bool MarkdownParser::Reader::quoteAllowed(const MarkdownLine& l) const {
    // At the greatest depth a further ">" opens nothing and stays in the text. This bounds the
    // recursion and keeps m_depth + 1 inside the workspace arrays.
    return m_depth < maxQuoteDepth && isQuoteLine(l);
}

MarkdownBlock MarkdownParser::Reader::last() {
    // Shows the store as it is now, until the next read.
    m_document->show(m_work->store);
    return MarkdownBlock(*m_document, m_out->back());
}

QStringView MarkdownParser::Reader::join(std::span<const Piece> pieces) {
    if (pieces.empty())
        return QStringView(m_document->m_source.constData(), qsizetype(0));
    // Tries to get by with one view over all pieces. "ab\ncd" works, since the second piece begins
    // one unit after the first ends. Once indentation, a quote mark or a CR was cut out between
    // them, the pieces have to be copied.
    bool inPlace = true;
    qsizetype size = pieces[0].text.size();
    for (size_t i = 1; i < pieces.size(); ++i) {
        const Piece& before = pieces[i - 1];
        const Piece& piece = pieces[i];
        size += piece.breaks + piece.text.size();
        // The sizes are still summed after the first gap, because the copy needs the total.
        if (!inPlace)
            continue;
        // Only where the source holds exactly these line feeds between the two.
        const char16_t* end = unitsOf(before.text) + before.text.size();
        // The position is tested first, so the line feeds are looked for only where they lie
        // between two pieces of the same text.
        inPlace = unitsOf(piece.text) == end + piece.breaks &&
                  std::all_of(end, end + piece.breaks, [](char16_t c) { return c == u'\n'; });
    }
    if (inPlace)
        return QStringView(unitsOf(pieces[0].text), size);
    char16_t* out = m_document->allocate(size);
    const char16_t* start = out;
    for (size_t i = 0; i < pieces.size(); ++i) {
        // `breaks` counts the line feeds before a piece, so that of the first one has no effect.
        if (i > 0)
            out = std::fill_n(out, pieces[i].breaks, u'\n');
        out = std::copy_n(unitsOf(pieces[i].text), pieces[i].text.size(), out);
    }
    return QStringView(start, size);
}

void MarkdownParser::Reader::readBlocks() {
    document();
    // The lines of the open paragraph, joined once it ends.
    std::vector<Piece>& pending = m_work->pending;
    // A reader of a quote shares this vector. The outer one has flushed before it calls readQuote,
    // so nothing is lost here.
    pending.clear();
    const auto flush = [&] {
        if (pending.empty())
            return;
        Record record;
        record.kind = Kind::paragraph;
        record.text = join(pending);
        m_out->push_back(record);
        pending.clear();
    };
    while (hasLine(index)) {
        // With a paragraph open the next line could still join it, so only a place between blocks
        // will do.
        if (m_tracksResume && pending.empty()) {
            // Everything so far was settled without the last line, which a longer text may
            // continue: a longer text can pick up here.
            if (hasLine(m_maxExamined + 1)) {
                const MarkdownDocument::Store& st = m_work->store;
                // The offset of the current line, together with the store sizes at this moment, so
                // that a later parse takes over exactly what lies before it.
                m_document->m_resume = {
                    unitsOf((*m_lines)[size_t(index - m_first)].text) -
                        reinterpret_cast<const char16_t*>(m_document->m_source.constData()),
                    st.blocks.size(),
                    st.nested.size(),
                    st.items.size(),
                    st.cells.size(),
                    st.alignments.size()};
            } else {
                // The last line has been looked at, so no later place can qualify either.
                m_tracksResume = false;
            }
        }
        const MarkdownLine& l = line(index);
        const qsizetype start = l.indentEnd();
        // A blank line closes the paragraph and leaves no record of its own.
        if (start == l.size()) {
            flush();
            ++index;
        } else if (!mayOpenBlock(l.text()[start].unicode())) {
            // Most lines are prose: of all the block syntax only a table can start there.
            if (isTableStart(index)) {
                flush();
                readTable();
            } else {
                // The indent is cut at any width, so deeply indented lines are prose here and not
                // code. Trailing blanks stay.
                pending.push_back(Piece{l.text().mid(start), 1});
                ++index;
            }
        } else if (const auto f = fenceOf(l)) {
            // In each branch the paragraph goes out first, since the order of records is the order
            // of the text.
            flush();
            readCode(FenceScan{*f}, firstWord(l, f->infoBegin, f->infoEnd));
        } else if (const auto h = headingOf(l)) {
            flush();
            Record record;
            record.kind = Kind::heading;
            record.level = h->level;
            record.text = l.text().mid(h->begin, h->end - h->begin);
            m_out->push_back(record);
            ++index;
        } else if (isRuleLine(l)) {
            // Tested before lists, because "- - -" would also pass as an item.
            flush();
            // A rule has no text or level, so the default record will do.
            m_out->push_back(Record{});
            ++index;
        } else if (quoteAllowed(l)) {
            flush();
            readQuote();
        } else if (isTableStart(index)) {
            // Tables come before lists: "- a | b" above "---|---" is a header row and not an item.
            flush();
            readTable();
        } else if (measured(m_work->listLine, l).marker) {
            flush();
            readList();
        } else {
            // The line begins like a block but is none, such as "#tag" or "-5".
            pending.push_back(Piece{l.text().mid(l.indentEnd()), 1});
            ++index;
        }
    }
    // The text may end without a blank line after its last paragraph.
    flush();
}

MarkdownBlock MarkdownParser::Reader::code(const Fence& fence) {
    document();
    // The language lives in the document, which the fence's own text does not.
    const MarkdownLine info(fence.info);
    const QStringView word = firstWord(info, 0, info.size());
    // The info range stays unset, as readCode takes the language separately and does not read it.
    FenceScan scan;
    scan.character = fence.character;
    scan.length = fence.length;
    scan.indent = fence.indent;
    readCode(scan, m_document->store(word));
    return last();
}

void MarkdownParser::Reader::readCode(const FenceScan& f, QStringView language) {
    // Steps over the opening line, so `index` has to stand on it when this is called.
    ++index;
    m_work->pieces.clear();
    // A fence that is not closed takes the rest of the text, or of the quote it stands in.
    while (hasLine(index)) {
        const QStringView raw = view(index);
        // Closing lines start with blanks and the fence character; skip the full test otherwise.
        qsizetype lead = 0;
        while (lead < raw.size() && (raw[lead] == u' ' || raw[lead] == u'\t'))
            ++lead;
        if (lead < raw.size() && raw[lead] == f.character &&
            closesFence(line(index), f.character, f.length)) {
            ++index; // the closing line
            break;
        }
        // Takes off as many spaces as the fence was indented by, if the line has them: under a
        // fence indented by 2, four spaces become two and one space becomes none. Tabs stay.
        qsizetype drop = 0;
        while (drop < f.indent && drop < raw.size() && raw[drop] == u' ')
            ++drop;
        if (drop > 0 && !line(index).isBoundary(drop))
            --drop; // that space carries a mark: it is no indentation
        m_work->pieces.push_back(Piece{raw.mid(drop), 1});
        ++index;
    }
    Record record;
    record.kind = Kind::code;
    record.language = language;
    record.text = join(m_work->pieces);
    m_out->push_back(record);
}

MarkdownBlock MarkdownParser::Reader::quote() {
    document();
    readQuote();
    return last();
}

void MarkdownParser::Reader::readQuote() {
    // Recorded so that release reaches the buffers of this depth.
    m_work->deepest = std::max(m_work->deepest, size_t(m_depth) + 1);
    std::vector<LineView>& inner = m_work->quoteLines[size_t(m_depth) + 1];
    inner.clear();
    // Each line needs its own ">"; the first one without it ends the quote, even in the middle of
    // a paragraph.
    while (hasLine(index) && isQuoteLine(line(index))) {
        const MarkdownLine& l = line(index);
        // One mark and at most one space go: "> > a" becomes "> a", which the nested reader opens
        // as a quote of its own, and further spaces stay as indentation.
        qsizetype s = l.indentEnd() + 1;
        if (l.isChar(s, u' '))
            ++s;
        inner.push_back(LineView{l.text().mid(s), l.isAscii(), mayHoldPipe(index)});
        ++index;
    }
    // Gathered apart from store.nested, because deeper quotes append there while this one is being
    // read, and a quote's blocks must lie side by side.
    std::vector<Record>& blocks = m_work->quoteBlocks[size_t(m_depth) + 1];
    blocks.clear();
    {
        Reader nested(*m_document, *m_work, inner, m_depth + 1, blocks);
        nested.readBlocks();
    }
    std::vector<Record>& all = m_work->store.nested;
    Record record;
    record.kind = Kind::quote;
    // Taken after the nested read. If a quote holds a paragraph and a quote of two blocks, the
    // inner two take places 0 and 1, and the outer record gets first 2 and count 2.
    record.first = qsizetype(all.size());
    record.count = qsizetype(blocks.size());
    all.insert(all.end(), blocks.begin(), blocks.end());
    m_out->push_back(record);
}

bool MarkdownParser::Reader::isTableStart(qsizetype at) {
    // A header needs a line below it, and most lines leave here because they cannot hold a pipe.
    if (!hasLine(at + 1) || !mayHoldPipe(at))
        return false;
    const MarkdownLine& header = line(at);
    if (!containsChar(header, u'|'))
        return false;
    // A delimiter row holds only pipes, colons, hyphens and blanks: most lines fail that
    // at their first letter, before any cell is cut out.
    for (QChar c : view(at + 1)) {
        const char16_t u = c.unicode();
        // Characters beyond ASCII are let through to the full test, since some of them are spaces
        // that trimming removes.
        if (u < 0x80 && u != u'|' && u != u':' && u != u'-' && u != u' ' && u != u'\t')
            return false;
    }
    // Scratch space: a failed test leaves nothing in the store, and readTable reads the row again
    // for keeping.
    std::vector<MarkdownAlignment>& alignments = m_work->alignments;
    alignments.clear();
    if (!alignmentsOf(line(at + 1), alignments))
        return false;
    // `header` still holds line `at`: only one other line was asked for since.
    if (cellCount(header) != qsizetype(alignments.size()))
        return false;
    // A single column needs its leading pipe: "| a |" above "---" is a table, while "a|" above
    // "---" is not.
    if (alignments.size() < 2) {
        qsizetype begin = 0;
        qsizetype end = header.size();
        header.trim(begin, end);
        if (!header.isChar(begin, u'|'))
            return false;
    }
    return true;
}

MarkdownBlock MarkdownParser::Reader::table() {
    document();
    readTable();
    return last();
}

void MarkdownParser::Reader::readTable() {
    MarkdownDocument& d = *m_document;
    MarkdownDocument::Store& st = m_work->store;
    Record record;
    record.kind = Kind::table;
    record.first = qsizetype(st.cells.size());
    const auto addCells = [&](const MarkdownLine& l, qsizetype limit) {
        const QStringView text = l.text();
        qsizetype added = 0;
        scanCells(l, [&](qsizetype b, qsizetype e, const Drops& drops) {
            // Counts on past the limit but stores nothing more, so a row longer than the header is
            // cut.
            if (added++ >= limit)
                return;
            if (drops.isEmpty()) {
                st.cells.push_back(text.mid(b, e - b));
                return;
            }
            const qsizetype size = e - b - drops.size();
            // An unescaped cell exists nowhere in the source, so it gets storage that lasts as
            // long as the document.
            char16_t* out = d.allocate(size);
            writeCell(text, b, e, drops, out);
            st.cells.emplace_back(out, size);
        });
        return added;
    };
    // The header is stored without a limit, and its cell count sets the width of all rows.
    record.columns = addCells(line(index), std::numeric_limits<qsizetype>::max());
    record.firstAlignment = qsizetype(st.alignments.size());
    if (hasLine(index + 1))
        alignmentsOf(line(index + 1), st.alignments);
    // A second line that is no delimiter row leaves the store as it was, which makes this count 0.
    record.alignmentCount = qsizetype(st.alignments.size()) - record.firstAlignment;
    index += 2;
    while (hasLine(index)) {
        const MarkdownLine& l = line(index);
        // A line with a pipe still ends the table when it opens a fence or a heading.
        if (l.isBlank() || !mayHoldPipe(index) || !containsChar(l, u'|') || fenceOf(l) || headingOf(l))
            break;
        // Padded with empty cells, or cut, to the header's count.
        for (qsizetype added = addCells(l, record.columns); added < record.columns; ++added)
            st.cells.emplace_back(d.m_source.constData(), qsizetype(0));
        // Counts body rows only. As each row fills exactly `columns` cells, a table of 3 columns
        // starting at cell 0 has its header at 0 to 2 and its second body row at 6 to 8.
        ++record.count;
        ++index;
    }
    m_out->push_back(record);
}

MarkdownBlock MarkdownParser::Reader::list() {
    document();
    readList();
    return last();
}

void MarkdownParser::Reader::readList() {
    std::vector<MarkdownListItem>& items = m_work->store.items;
    Record record;
    record.kind = Kind::list;
    // Nothing called from here reads another list, so the items pushed below stay side by side.
    record.first = qsizetype(items.size());
    std::vector<qsizetype>& indents = m_work->indents;
    // Holds the indents of the open levels, outermost first, and its size gives the level. Items
    // indented by 0, 2, 4 and 2 get levels 0, 1, 2 and 1.
    indents.clear();
    while (hasLine(index)) {
        const MarkdownLine& first = line(index);
        const ListLine& facts = measured(m_work->listLine, first);
        // A rule or a line without a marker ends the list and is left for the caller.
        if (facts.rule || !facts.marker)
            break;
        // Copied, because measuring the lines that follow overwrites `facts`.
        const MarkerInfo marker = *facts.marker;
        while (!indents.empty() && indents.back() > marker.indent)
            indents.pop_back();
        MarkdownListItem item;
        // An indent between two known ones opens a level in place of the deeper one: after 0 and
        // 4, an item at 2 drops the 4 and gets level 1.
        if (indents.empty() || indents.back() != marker.indent)
            indents.push_back(marker.indent);
        item.level = qint64(indents.size()) - 1;
        item.ordered = marker.ordered;
        item.number = marker.number;
        item.checked = marker.checked;
        m_work->pieces.clear();
        m_work->pieces.push_back(
            Piece{first.text().mid(marker.textBegin, marker.textEnd - marker.textBegin), 0});
        const qsizetype contentIndent = marker.contentIndent;
        ++index;

        bool listEnds = false;
        while (hasLine(index)) {
            const MarkdownLine& l = line(index);
            const qsizetype start = l.indentEnd();
            if (start < l.size()) {
                // Saves the block tests on lines that begin with ordinary text, which go straight
                // to the table test.
                const bool opens = mayOpenBlock(l.text()[start].unicode());
                if (opens) {
                    const ListLine& facts = measured(m_work->listLine, l);
                    // Leaves the item only; the outer loop then starts the next item at a marker
                    // and ends the list at a rule.
                    if (facts.rule || facts.marker)
                        break;
                }
                // These blocks end the list at any indent, since an item holds text alone. Other
                // text continues the item even when it is not indented.
                if ((opens && (fenceOf(l) || headingOf(l) || quoteAllowed(l))) || isTableStart(index)) {
                    listEnds = true;
                    break;
                }
                // `l` still holds line `index`: isTableStart asked for one other line only.
                m_work->pieces.push_back(Piece{l.text().mid(start), 1});
                ++index;
                continue;
            }
            // Looks past the blank lines without moving `index`, as the next line with text
            // decides whose they are.
            qsizetype t = index;
            while (hasLine(t) && line(t).isBlank())
                ++t;
            if (!hasLine(t)) {
                // Blank lines at the end of the text are used up with the list.
                index = t;
                listEnds = true;
                break;
            }
            const MarkdownLine& next = line(t);
            if (const ListLine& facts = measured(m_work->listLine, next); facts.marker && !facts.rule) {
                // Blank lines between items do not end the list.
                index = t;
                break;
            }
            // After a blank line the text must reach the item's content: below "- a" the content
            // indent is 2, so "  b" joins the item and " b" ends the list. A fence ends it at any
            // indent.
            if (indentWidthOf(next) >= contentIndent && !fenceOf(next)) {
                // Two line feeds keep the paragraphs apart, however many blank lines stood between
                // them: "a\n\nb".
                m_work->pieces.push_back(Piece{next.text().mid(next.indentEnd()), 2});
                index = t + 1;
                continue;
            }
            // `index` still stands on the blank line, so readBlocks goes on from there.
            listEnds = true;
            break;
        }
        // Joined only now that all lines are known, so that the item is one view or one copy.
        item.text = join(m_work->pieces);
        items.push_back(item);
        ++record.count;
        if (listEnds)
            break;
    }
    m_out->push_back(record);
}

} // namespace tevra
