/*
 * Measures one line in user-perceived characters: reset marks where characters begin, then
 * measures the indent using those marks, and the other queries build on both. An empty boundary
 * table stands for a plain ASCII line, where each code unit is a character.
 */
#include "MarkdownLine.h"

#include "CharScan.h"

#include <QTextBoundaryFinder>

namespace tevra {

namespace {

bool asciiOnly(QStringView text) {
    return charscan::isAscii(reinterpret_cast<const char16_t*>(text.data()), text.size());
}

} // namespace

void MarkdownLine::reset(QStringView text, bool ascii) {
    m_text = text;
    m_boundaries.clear();
    if (!ascii && !asciiOnly(text)) {
        // One entry more than the text has units, so that isChar can ask about the end of the last
        // character.
        m_boundaries.assign(size_t(text.size()) + 1, false);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
        m_boundaries[0] = true;
        // The finder answers -1 once it has passed the last boundary, which ends the loop.
        for (qsizetype b = finder.toNextBoundary(); b > 0; b = finder.toNextBoundary())
            m_boundaries[size_t(b)] = true;
        m_boundaries[size_t(text.size())] = true;
    }
    measureIndent();
}

void MarkdownLine::measureIndent() {
    qsizetype i = 0;
    qsizetype width = 0;
    for (;; ++i) {
        // A tab moves to the next multiple of four: from width 5 it goes to 5 - 1 + 4 = 8.
        if (isChar(i, u' '))
            width += 1;
        else if (isChar(i, u'\t'))
            width = width - width % 4 + 4;
        else
            break;
    }
    m_indentEnd = i;
    m_indentWidth = width;
}

qsizetype MarkdownLine::nextBoundary(qsizetype i) const {
    ++i;
    if (m_boundaries.empty())
        return i;
    while (i < m_text.size() && !m_boundaries[size_t(i)])
        ++i;
    return i;
}

bool MarkdownLine::isTrimSpaceSlow(qsizetype i) const {
    // The space must be a whole character of one unit; with a combining mark on it, it is text.
    if (i >= m_text.size() || !isBoundary(i) || !isBoundary(i + 1))
        return false;
    const QChar c = m_text[i];
    return c == u'\t' || c == u' ' || (c.unicode() >= 0x80 && c.category() == QChar::Separator_Space);
}

bool MarkdownLine::isBlank() const {
    return indentEnd() == m_text.size();
}

qsizetype MarkdownLine::characterCount(qsizetype begin, qsizetype end) const {
    if (m_boundaries.empty())
        return end - begin;
    qsizetype count = 0;
    for (qsizetype i = begin; i < end; i = nextBoundary(i))
        ++count;
    return count;
}

QString MarkdownLine::trimmed(const QString& text) {
    if (text.isEmpty())
        return text;
    const QChar first = text.front();
    const QChar last = text.back();
    // Most texts leave here unmeasured. A non-ASCII end may be a Zs space, so it takes the full
    // way.
    if (first != u' ' && first != u'\t' && last != u' ' && last != u'\t' && first.unicode() < 0x80 &&
        last.unicode() < 0x80)
        return text;
    const MarkdownLine line(text);
    qsizetype begin = 0;
    qsizetype end = text.size();
    line.trim(begin, end);
    return begin == 0 && end == text.size() ? text : text.mid(begin, end - begin);
}

} // namespace tevra
