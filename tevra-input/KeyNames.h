#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace tevra {

struct ModifierKey {
    QStringList names;
    std::uint32_t keysym = 0;
};

// The names the protocol uses for keys, modifiers and mouse buttons, as X keysyms and
// button numbers. Names are compared exactly; callers lower-case them.
class KeyNames {
public:
    static constexpr std::uint32_t kReturn = 0xff0d;
    static constexpr std::uint32_t kTab = 0xff09;
    static constexpr std::uint32_t kShift = 0xffe1;

    // One of the 80 key names.
    static std::optional<std::uint32_t> keysym(const QString& name);
    // "cmd" is the Control key here: the shortcuts that take Command elsewhere take Control.
    static const std::vector<ModifierKey>& modifiers();
    static const ModifierKey* modifier(const QString& name);
    // 1 left, 2 middle, 3 right; any other name is the left button.
    static int button(const QString& name);
    // The keysym that types one code point; none for controls that type nothing.
    static std::optional<std::uint32_t> keysymForCodePoint(char32_t codePoint);
};

} // namespace tevra
