/*
 * Decides from a role number and a state set whether an object is shown, what it is called and
 * where its value comes from. The functions keep no state and do no reading, so the caller fetches
 * the inputs first. The role-needs functions tell which further facts roleName() depends on, so
 * that the rest need not be fetched.
 */
#include "AtspiRules.h"

#include <atspi/atspi.h>

namespace tevra {

// The range check comes before the shift, since shifting a 64-bit value by a negative count or by
// 64 or more is undefined.
bool AtspiRules::has(States states, int state) {
    return state >= 0 && state < 64 && (states >> state) & 1u;
}

bool AtspiRules::isMenuRole(int r) {
    return r == ATSPI_ROLE_MENU || r == ATSPI_ROLE_MENU_ITEM || r == ATSPI_ROLE_CHECK_MENU_ITEM ||
           r == ATSPI_ROLE_RADIO_MENU_ITEM || r == ATSPI_ROLE_TEAROFF_MENU_ITEM ||
           r == ATSPI_ROLE_POPUP_MENU || r == ATSPI_ROLE_SEPARATOR;
}

// Defunct is tested first because it hides even applications and menu items, which are otherwise
// let through without the showing state.
bool AtspiRules::hidden(int role, States states, bool isChild) {
    if (has(states, ATSPI_STATE_DEFUNCT))
        return true;
    if (isChild && role == ATSPI_ROLE_MENU_BAR)
        return true;
    // Closed menus are read for the menu walk.
    return role != ATSPI_ROLE_APPLICATION && !isMenuRole(role) && !has(states, ATSPI_STATE_SHOWING);
}

bool AtspiRules::roleNeedsStates(int role) {
    return role == ATSPI_ROLE_TEXT || role == ATSPI_ROLE_ENTRY || role == ATSPI_ROLE_COMBO_BOX;
}

bool AtspiRules::roleNeedsParent(int role) {
    return role == ATSPI_ROLE_MENU_ITEM || role == ATSPI_ROLE_MENU;
}

bool AtspiRules::needsEditableChild(int role, States states) {
    // Some toolkits mark only the line edit inside an editable combo box as editable.
    return role == ATSPI_ROLE_COMBO_BOX && !has(states, ATSPI_STATE_EDITABLE);
}

AxRoleName AtspiRules::roleName(int role, States states, bool editableChild, int parentRole) {
    AtspiRoleMap::Context context;
    context.multiLine = has(states, ATSPI_STATE_MULTI_LINE);
    context.editable = has(states, ATSPI_STATE_EDITABLE) || (role == ATSPI_ROLE_COMBO_BOX && editableChild);
    // Other roles get no parent role, so their name cannot depend on whether the caller happened
    // to know it.
    context.parentRole = roleNeedsParent(role) ? parentRole : ATSPI_ROLE_INVALID;
    return AtspiRoleMap::lookup(role, context);
}

bool AtspiRules::isStaticText(int role) {
    const QString r = AtspiRoleMap::lookup(role, {}).role;
    return r == u"AXStaticText" || r == u"AXHeading";
}

// A combo box ends at Text whether editable or not, and a role that fits no group, such as a push
// button, has no value.
AtspiRules::ValueSource AtspiRules::valueSource(int role) {
    if (role == ATSPI_ROLE_PASSWORD_TEXT)
        return ValueSource::NoValue;
    if (isStaticText(role))
        return ValueSource::NameOrText;
    if (AtspiRoleMap::isToggleRole(role))
        return ValueSource::Checked;
    if (AtspiRoleMap::isRangeRole(role))
        return ValueSource::Range;
    if (AtspiRoleMap::isTextEntryRole(role))
        return ValueSource::Text;
    return ValueSource::NoValue;
}

bool AtspiRules::hasPlaceholder(int role) {
    return AtspiRoleMap::isTextEntryRole(role);
}

bool AtspiRules::enabled(States states) {
    return has(states, ATSPI_STATE_ENABLED) || has(states, ATSPI_STATE_SENSITIVE);
}

bool AtspiRules::focused(States states) {
    return has(states, ATSPI_STATE_FOCUSED);
}

} // namespace tevra
