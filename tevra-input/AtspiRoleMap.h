#pragma once

#include <QString>

namespace tevra {

struct AxRoleName {
    QString role;
    QString subrole; // empty: none
};

// The one translation of AT-SPI roles and states into the tool's vocabulary.
class AtspiRoleMap {
public:
    struct Context {
        bool multiLine = false;
        bool editable = false;
        int parentRole = 0;
    };
    static AxRoleName lookup(int atspiRole, const Context& context);
    // The tool's name of an AT-SPI action ("click" is "AXPress"); empty for the others.
    static QString actionName(const QString& atspiName);
    static bool isWindowRole(int atspiRole);
    static bool isTextEntryRole(int atspiRole);
    static bool isToggleRole(int atspiRole);
    static bool isRangeRole(int atspiRole);
};

} // namespace tevra
