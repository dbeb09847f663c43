/*
 * Prepares untrusted or overlong text for drawing and speaking by plain passes over its UTF-16
 * units. The functions are independent except that shown() calls isolated() when the text holds a
 * directional control, and they share the character tests at the top. Each returns a new string
 * and leaves its argument alone.
 */
#include "HostText.h"

#include <algorithm>

namespace tevra {

namespace {

bool isDirectionalControl(char16_t c) {
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// C0 and C1 controls and DEL, the line and paragraph separators.
bool isControl(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

bool isBreak(char16_t c) {
    return c == u'\t' || c == u'\n' || c == 0x0B || c == 0x0C || c == u'\r' || c == 0x85 || c == 0x2028 ||
           c == 0x2029;
}

} // namespace

QString HostText::isolated(const QString& text) {
    // Empty text stays empty, so an emptiness test on the result still works.
    if (text.isEmpty())
        return text;
    QString out;
    out.reserve(text.size() + 2);
    out += QChar(0x2068); // FIRST STRONG ISOLATE
    for (QChar c : text) {
        // Dropping U+2069 too keeps the text from closing the added isolate early.
        if (!isDirectionalControl(c.unicode()))
            out += c;
    }
    out += QChar(0x2069); // POP DIRECTIONAL ISOLATE
    return out;
}

bool HostText::hasDirectionalControls(const QString& text) {
    for (QChar c : text) {
        if (isDirectionalControl(c.unicode()))
            return true;
    }
    return false;
}

QString HostText::shown(const QString& text) {
    return hasDirectionalControls(text) ? isolated(text) : text;
}

QString HostText::shortened(const QString& text) {
    if (text.size() <= kMostShown)
        return text;
    qsizetype cut = kMostShown;
    // With a pair at indexes 3999 and 4000 the cut moves to 3999, dropping the whole pair.
    if (text.at(cut - 1).isHighSurrogate() && text.at(cut).isLowSurrogate())
        --cut;
    return text.left(cut) + QChar(0x2026);
}

QString HostText::spoken(const QString& text) {
    if (!text.contains(QChar(0)))
        return text;
    QString out = text;
    out.replace(QChar(0), QLatin1Char(' '));
    return out;
}

QString HostText::oneLine(const QString& text) {
    const auto first =
        std::find_if(text.cbegin(), text.cend(), [](QChar c) { return isControl(c.unicode()); });
    if (first == text.cend())
        return text;
    QString out;
    out.reserve(text.size());
    out.append(QStringView(text.cbegin(), first));
    // "\r\n" and runs of breaks are one space, as a single-line label shows white space.
    bool spaced = false;
    for (auto it = first; it != text.cend(); ++it) {
        const char16_t c = it->unicode();
        // Breaks are tested first because isControl() is true for each of them as well and would
        // drop them.
        if (isBreak(c)) {
            // "a\r\n\tb" becomes "a b", and "a \nb" gains no second space. A dropped control
            // leaves `spaced` set, so breaks on both sides of it still give one space.
            if (!spaced && (out.isEmpty() || out.back() != u' '))
                out += u' ';
            spaced = true;
        } else if (!isControl(c)) {
            out += *it;
            spaced = false;
        }
    }
    return out;
}

} // namespace tevra
