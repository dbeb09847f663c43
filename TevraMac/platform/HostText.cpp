#include "HostText.h"

namespace tevra {

namespace {

bool isDirectionalControl(char16_t c) {
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

} // namespace

QString HostText::isolated(const QString& text) {
    if (text.isEmpty())
        return text;
    QString out;
    out.reserve(text.size() + 2);
    out += QChar(0x2068); // FIRST STRONG ISOLATE
    for (QChar c : text) {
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

} // namespace tevra
