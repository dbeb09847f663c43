#include "HostTerminalRecord.h"

#include <QTextBoundaryFinder>

namespace tevra {

namespace {

// Code units looked at on each side of a cut to find the character boundary there. A
// character longer than this (hundreds of combining marks) may be cut inside.
constexpr qsizetype kBoundaryContext = 256;

// The UTF-8 size of the code point that ends at `end` and the code units it takes.
std::pair<qsizetype, qsizetype> lastCodePoint(const QChar* text, qsizetype end) {
    const char16_t unit = text[end - 1].unicode();
    if (QChar::isLowSurrogate(unit) && end >= 2 && QChar::isHighSurrogate(text[end - 2].unicode()))
        return {4, 2};
    if (unit < 0x80 || QChar::isSurrogate(unit))
        return {1, 1}; // a lone surrogate is written as "?"
    return {unit < 0x800 ? 2 : 3, 1};
}

// The first character boundary at or after `position`, which lies between code points. Only
// a window around it is analysed, so the cost does not grow with the text.
qsizetype characterBoundaryFrom(const QString& text, qsizetype position) {
    const qsizetype from = std::max<qsizetype>(0, position - kBoundaryContext);
    const qsizetype to = std::min<qsizetype>(text.size(), position + kBoundaryContext);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.constData() + from, to - from);
    finder.setPosition(position - from);
    if (finder.isAtBoundary())
        return position;
    const qsizetype next = finder.toNextBoundary();
    // The window's end is no boundary of the text unless it is the text's end, and a cut
    // there would keep nothing: then cut between code points.
    if (next < 0 || from + next >= to)
        return position;
    return from + next;
}

} // namespace

qsizetype HostTerminalRecord::utf8Size(const QChar* text, qsizetype length) {
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x80) {
            bytes += 1;
        } else if (unit < 0x800) {
            bytes += 2;
        } else if (QChar::isHighSurrogate(unit) && i + 1 < length &&
                   QChar::isLowSurrogate(text[i + 1].unicode())) {
            bytes += 4;
            ++i;
        } else {
            bytes += QChar::isSurrogate(unit) ? 1 : 3;
        }
    }
    return bytes;
}

void HostTerminalRecord::append(const QString& data) {
    // A surrogate pair split between two writes was counted as two lone halves (one byte
    // each); joined it is one code point of four bytes.
    const bool joinsPair = !output.isEmpty() && !data.isEmpty() && output.back().isHighSurrogate() &&
                           data.front().isLowSurrogate();
    output += data;
    outputBytes += utf8Size(data.constData(), data.size()) + (joinsPair ? 2 : 0);
    if (outputBytes > kMaxBytes)
        cut();
}

void HostTerminalRecord::cut() {
    // The longest tail of whole code points within the byte budget...
    const QChar* text = output.constData();
    qsizetype start = output.size();
    qsizetype kept = 0;
    while (start > 0) {
        const auto [bytes, units] = lastCodePoint(text, start);
        if (kept + bytes > kKeptBytes)
            break;
        kept += bytes;
        start -= units;
    }
    // ...that begins with a whole character.
    const qsizetype boundary = characterBoundaryFrom(output, start);
    kept -= utf8Size(text + start, boundary - start);
    output.remove(0, boundary);
    outputBytes = kept;
}

} // namespace tevra
