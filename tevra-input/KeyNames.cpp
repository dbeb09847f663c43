/*
 * Turns the protocol's key, modifier and button names, and single characters, into X keysyms and
 * button numbers. Named keys use a hash table and modifiers a short list of rows, both built on
 * first use and unchanged afterwards, while typed characters have their keysym computed. An
 * unknown key or modifier yields an empty result for the caller to handle.
 */
#include "KeyNames.h"

#include <QHash>

#include <X11/keysym.h>

namespace tevra {

std::optional<std::uint32_t> KeyNames::keysym(const QString& name) {
    static const QHash<QString, std::uint32_t> table = [] {
        QHash<QString, std::uint32_t> t;
        // Printable ASCII characters have keysyms equal to their codes, so 'a' maps to 0x61.
        for (char c = 'a'; c <= 'z'; ++c)
            t.insert(QString(QChar(c)), std::uint32_t(c));
        for (char c = '0'; c <= '9'; ++c)
            t.insert(QString(QChar(c)), std::uint32_t(c));
        for (char c : {'-', '=', '[', ']', '\\', ';', '\'', ',', '.', '/', '`'})
            t.insert(QString(QChar(c)), std::uint32_t(c));
        const std::pair<const char*, std::uint32_t> named[] = {
            {"enter", XK_Return},
            {"return", XK_Return},
            {"esc", XK_Escape},
            {"escape", XK_Escape},
            {"tab", XK_Tab},
            {"space", XK_space},
            {"backspace", XK_BackSpace},
            {"delete", XK_Delete},
            {"forward_delete", XK_Delete},
            {"arrow_up", XK_Up},
            {"up", XK_Up},
            {"arrow_down", XK_Down},
            {"down", XK_Down},
            {"arrow_left", XK_Left},
            {"left", XK_Left},
            {"arrow_right", XK_Right},
            {"right", XK_Right},
            {"home", XK_Home},
            {"end", XK_End},
            {"pageup", XK_Page_Up},
            {"pagedown", XK_Page_Down},
        };
        for (const auto& [n, k] : named)
            t.insert(QString::fromLatin1(n), k);
        // The function key keysyms are consecutive: f5 gives XK_F1 + 4, which is XK_F5.
        for (int i = 1; i <= 12; ++i)
            t.insert(QStringLiteral("f%1").arg(i), std::uint32_t(XK_F1 + i - 1));
        return t;
    }();
    const auto it = table.find(name);
    if (it == table.end())
        return std::nullopt;
    return *it;
}

// The cmd and ctrl rows share one keysym, so a request naming both resolves to Control_L twice.
const std::vector<ModifierKey>& KeyNames::modifiers() {
    static const std::vector<ModifierKey> rows = {
        {{QStringLiteral("cmd"), QStringLiteral("command"), QStringLiteral("meta"), QStringLiteral("win")},
         XK_Control_L},
        {{QStringLiteral("shift")}, XK_Shift_L},
        {{QStringLiteral("alt"), QStringLiteral("option")}, XK_Alt_L},
        {{QStringLiteral("ctrl"), QStringLiteral("control")}, XK_Control_L},
    };
    return rows;
}

// The pointer refers to the static rows and stays valid; null means the name is no modifier.
const ModifierKey* KeyNames::modifier(const QString& name) {
    for (const ModifierKey& row : modifiers()) {
        if (row.names.contains(name))
            return &row;
    }
    return nullptr;
}

int KeyNames::button(const QString& name) {
    if (name == u"right")
        return 3;
    if (name == u"middle")
        return 2;
    return 1;
}

std::optional<std::uint32_t> KeyNames::keysymForCodePoint(char32_t c) {
    // Tab is tested first because the control range below would reject it, as it does a line feed.
    if (c == u'\t')
        return kTab;
    // Other controls, unpaired surrogates and non-characters have no key to type them.
    if (c < 0x20 || (c >= 0x7f && c < 0xa0) || (c >= 0xd800 && c <= 0xdfff) || c > 0x10ffff ||
        (c & 0xfffe) == 0xfffe)
        return std::nullopt;
    // Latin-1 codes are their own keysyms, so U+00E9 gives 0xe9; later characters use X's Unicode
    // range, so U+20AC gives 0x010020ac.
    if (c < 0x100)
        return std::uint32_t(c);
    return 0x01000000u | std::uint32_t(c);
}

} // namespace tevra
