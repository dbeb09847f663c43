#pragma once

#include <QByteArray>

#include <functional>

namespace tevra {

// Cuts a byte stream into lines ("\n" or "\r\n" removed). A line longer than the limit is
// not kept in memory: it is dropped as it arrives and reported once, when it ends, unless
// it held nothing but spaces and tabs (a blank line, whatever its length, gets no reply).
class LineReader {
public:
    static constexpr qsizetype kMaxLine = 8 * 1024 * 1024;

    using LineFn = std::function<void(const QByteArray& line)>;
    using OverlongFn = std::function<void()>;

    LineReader(LineFn onLine, OverlongFn onOverlong, qsizetype maxLine = kMaxLine)
        : m_onLine(std::move(onLine)), m_onOverlong(std::move(onOverlong)), m_max(maxLine) {}

    void feed(const char* data, qsizetype size);
    // End of input: a last line without its line feed still counts.
    void finish();

    // The bytes of the unfinished line held in memory.
    qsizetype heldBytes() const { return m_line.capacity(); }

private:
    void endLine();
    // Follows whether the dropped part of an overlong line is blank so far.
    void scanBlank(const char* data, qsizetype size);

    LineFn m_onLine;
    OverlongFn m_onOverlong;
    qsizetype m_max;
    QByteArray m_line;
    bool m_overlong = false;
    bool m_blank = true;
    bool m_carriageReturn = false;
    QByteArray m_partial; // an unfinished UTF-8 sequence of the dropped part
};

} // namespace tevra
