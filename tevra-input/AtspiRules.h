#pragma once

#include "AtspiRoleMap.h"

#include <cstdint>

namespace tevra {

// How what AT-SPI tells of an object becomes the tool's attributes. Reading one object at a
// time and reading many in bulk both go through these, so both name an element alike.
class AtspiRules {
public:
    // Bit n stands for AT-SPI state n, as state sets travel on the bus.
    using States = std::uint64_t;

    static bool has(States states, int state);
    // Not part of the tree the tool shows: defunct, not on screen, or a menu bar met as a
    // window's child (it is read through "AXMenuBar").
    static bool hidden(int role, States states, bool isChild);
    static bool isMenuRole(int role);

    // What naming the role takes besides the role itself.
    static bool roleNeedsStates(int role);
    static bool roleNeedsParent(int role);
    static bool needsEditableChild(int role, States states);
    static AxRoleName roleName(int role, States states, bool editableChild, int parentRole);
    // Texts and headings: their name is their value, not their title. No state or parent
    // changes whether a role is one of these.
    static bool isStaticText(int role);

    enum class ValueSource {
        NoValue,
        NameOrText, // the name, else the text
        Checked,    // 1 or 0 from the checked state
        Range,      // the value interface's current value
        Text,       // the text interface
    };
    static ValueSource valueSource(int role);
    static bool hasPlaceholder(int role);
    static bool enabled(States states);
    static bool focused(States states);
};

} // namespace tevra
