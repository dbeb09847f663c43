#pragma once

#include <QByteArray>

#include <functional>

namespace tevra {

// Cuts a byte stream into lines ("\n" or "\r\n" removed). A line longer than the limit is
// not kept in memory: it is dropped as it arrives and reported once, when it ends.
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

private:
    void endLine();

    LineFn m_onLine;
    OverlongFn m_onOverlong;
    qsizetype m_max;
    QByteArray m_line;
    bool m_overlong = false;
};

} // namespace tevra
