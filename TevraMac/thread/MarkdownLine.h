#pragma once

#include <QString>

#include <vector>

namespace tevra {

// One line with its user-perceived character boundaries, so that a marker followed by a
// combining mark is not taken for the marker. Lines of plain ASCII skip the boundary
// analysis: every code unit is a character there. A view: the text must outlive it.
class MarkdownLine {
public:
    MarkdownLine() = default;
    explicit MarkdownLine(QStringView text) { reset(text); }
    // Another line in the same object, reusing its storage; `ascii` when the caller knows
    // the line to be plain ASCII already.
    void reset(QStringView text, bool ascii = false);
    // Gives back storage that one long line made grow.
    void release() {
        if (m_boundaries.capacity() > 65536)
            std::vector<bool>().swap(m_boundaries);
    }

    QStringView text() const { return m_text; }
    qsizetype size() const { return m_text.size(); }
    bool isAscii() const { return m_boundaries.empty(); }

    bool isBoundary(qsizetype i) const { return m_boundaries.empty() || m_boundaries[size_t(i)]; }
    // The code unit after the character starting at i.
    qsizetype nextBoundary(qsizetype i) const;
    // The character at i is exactly the code unit c.
    bool isChar(qsizetype i, char16_t c) const {
        return i < m_text.size() && m_text[i] == c && (m_boundaries.empty() || m_boundaries[size_t(i + 1)]);
    }
    bool isSpaceOrTab(qsizetype i) const { return isChar(i, u' ') || isChar(i, u'\t'); }
    // A tab or a space separator (general category Zs) standing alone.
    bool isTrimSpace(qsizetype i) const {
        if (m_boundaries.empty())
            return i < m_text.size() && isAsciiTrimSpace(m_text[i].unicode());
        return isTrimSpaceSlow(i);
    }

    // Where the leading spaces and tabs end, and how wide they are (a tab reaching the next
    // multiple of four). Asked of nearly every line several times: measured once, as the
    // line is set.
    qsizetype indentEnd() const { return m_indentEnd; }
    qsizetype indentWidth() const { return m_indentWidth; }
    // [begin, end) without leading and trailing trim spaces.
    void trim(qsizetype& begin, qsizetype& end) const {
        if (m_boundaries.empty()) {
            while (begin < end && isAsciiTrimSpace(m_text[begin].unicode()))
                ++begin;
            while (end > begin && isAsciiTrimSpace(m_text[end - 1].unicode()))
                --end;
            return;
        }
        while (begin < end && isTrimSpace(begin))
            ++begin;
        while (end > begin && isTrimSpace(end - 1))
            --end;
    }
    bool isBlank() const;
    qsizetype characterCount(qsizetype begin, qsizetype end) const;

    // The text with leading and trailing tabs and Zs characters removed.
    static QString trimmed(const QString& text);

private:
    static bool isAsciiTrimSpace(char16_t c) { return c == u' ' || c == u'\t'; }
    bool isTrimSpaceSlow(qsizetype i) const;

    void measureIndent();

    QStringView m_text;
    std::vector<bool> m_boundaries; // empty for ASCII lines
    qsizetype m_indentEnd = 0;
    qsizetype m_indentWidth = 0;
};

} // namespace tevra
