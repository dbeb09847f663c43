/*
 * Translates AT-SPI role numbers and action names into the AX vocabulary. lookup() takes the
 * default from a fixed table and then lets the context replace the role for text fields, combo
 * boxes and menu items, leaving the subrole as the table gave it. The role predicates compare
 * AT-SPI numbers directly and do not consult the table, so a new row does not make a role a
 * window, toggle, range or text entry. Nothing is read from the bus here.
 */
#include "AtspiRoleMap.h"

#include <atspi/atspi.h>

#include <QHash>

namespace tevra {

namespace {

// The default translation of one role. A null subrole becomes an empty QString in lookup().
struct Row {
    AtspiRole atspi;
    const char* role;
    const char* subrole;
};

// Roles without a row here read as "AXUnknown".
constexpr Row kRows[] = {
    {ATSPI_ROLE_APPLICATION, "AXApplication", nullptr},
    {ATSPI_ROLE_FRAME, "AXWindow", "AXStandardWindow"},
    {ATSPI_ROLE_WINDOW, "AXWindow", nullptr},
    {ATSPI_ROLE_DIALOG, "AXWindow", "AXDialog"},
    {ATSPI_ROLE_FILE_CHOOSER, "AXWindow", "AXDialog"},
    {ATSPI_ROLE_ALERT, "AXWindow", "AXDialog"},
    {ATSPI_ROLE_PUSH_BUTTON, "AXButton", nullptr},
    {ATSPI_ROLE_PUSH_BUTTON_MENU, "AXMenuButton", nullptr},
    // A toggle button is pressed like any button (calculator keys are toggle buttons).
    {ATSPI_ROLE_TOGGLE_BUTTON, "AXButton", nullptr},
    {ATSPI_ROLE_CHECK_BOX, "AXCheckBox", nullptr},
    {ATSPI_ROLE_RADIO_BUTTON, "AXRadioButton", nullptr},
    {ATSPI_ROLE_LINK, "AXLink", nullptr},
    {ATSPI_ROLE_TEXT, "AXTextField", nullptr},
    {ATSPI_ROLE_ENTRY, "AXTextField", nullptr},
    {ATSPI_ROLE_PASSWORD_TEXT, "AXTextField", "AXSecureTextField"},
    {ATSPI_ROLE_TERMINAL, "AXTextArea", nullptr},
    {ATSPI_ROLE_COMBO_BOX, "AXComboBox", nullptr},
    {ATSPI_ROLE_MENU_BAR, "AXMenuBar", nullptr},
    {ATSPI_ROLE_MENU, "AXMenuItem", nullptr},
    {ATSPI_ROLE_POPUP_MENU, "AXMenu", nullptr},
    {ATSPI_ROLE_MENU_ITEM, "AXMenuItem", nullptr},
    {ATSPI_ROLE_CHECK_MENU_ITEM, "AXMenuItem", nullptr},
    {ATSPI_ROLE_RADIO_MENU_ITEM, "AXMenuItem", nullptr},
    {ATSPI_ROLE_TEAROFF_MENU_ITEM, "AXMenuItem", nullptr},
    {ATSPI_ROLE_SLIDER, "AXSlider", nullptr},
    {ATSPI_ROLE_DIAL, "AXSlider", nullptr},
    {ATSPI_ROLE_SPIN_BUTTON, "AXIncrementor", nullptr},
    {ATSPI_ROLE_SCROLL_BAR, "AXScrollBar", nullptr},
    {ATSPI_ROLE_PROGRESS_BAR, "AXProgressIndicator", nullptr},
    {ATSPI_ROLE_LEVEL_BAR, "AXLevelIndicator", nullptr},
    {ATSPI_ROLE_PAGE_TAB, "AXRadioButton", "AXTabButton"},
    {ATSPI_ROLE_PAGE_TAB_LIST, "AXTabGroup", nullptr},
    {ATSPI_ROLE_LIST, "AXList", nullptr},
    {ATSPI_ROLE_LIST_BOX, "AXList", nullptr},
    {ATSPI_ROLE_LIST_ITEM, "AXCell", nullptr},
    {ATSPI_ROLE_TABLE, "AXTable", nullptr},
    {ATSPI_ROLE_TREE, "AXOutline", nullptr},
    {ATSPI_ROLE_TREE_TABLE, "AXOutline", nullptr},
    {ATSPI_ROLE_TABLE_ROW, "AXRow", nullptr},
    {ATSPI_ROLE_TREE_ITEM, "AXRow", nullptr},
    {ATSPI_ROLE_TABLE_CELL, "AXCell", nullptr},
    {ATSPI_ROLE_COLUMN_HEADER, "AXCell", "AXSortButton"},
    {ATSPI_ROLE_TABLE_COLUMN_HEADER, "AXCell", "AXSortButton"},
    {ATSPI_ROLE_LABEL, "AXStaticText", nullptr},
    {ATSPI_ROLE_STATIC, "AXStaticText", nullptr},
    {ATSPI_ROLE_CAPTION, "AXStaticText", nullptr},
    {ATSPI_ROLE_PARAGRAPH, "AXStaticText", nullptr},
    {ATSPI_ROLE_STATUS_BAR, "AXStaticText", nullptr},
    {ATSPI_ROLE_HEADING, "AXHeading", nullptr},
    {ATSPI_ROLE_IMAGE, "AXImage", nullptr},
    {ATSPI_ROLE_ICON, "AXImage", nullptr},
    {ATSPI_ROLE_DOCUMENT_WEB, "AXWebArea", nullptr},
    {ATSPI_ROLE_COLOR_CHOOSER, "AXColorWell", nullptr},
    {ATSPI_ROLE_TOOL_BAR, "AXToolbar", nullptr},
    {ATSPI_ROLE_SCROLL_PANE, "AXScrollArea", nullptr},
    {ATSPI_ROLE_SPLIT_PANE, "AXSplitGroup", nullptr},
    {ATSPI_ROLE_SEPARATOR, "AXSplitter", nullptr},
    {ATSPI_ROLE_PANEL, "AXGroup", nullptr},
    {ATSPI_ROLE_FILLER, "AXGroup", nullptr},
    {ATSPI_ROLE_SECTION, "AXGroup", nullptr},
    {ATSPI_ROLE_GROUPING, "AXGroup", nullptr},
    {ATSPI_ROLE_FORM, "AXGroup", nullptr},
    {ATSPI_ROLE_LANDMARK, "AXGroup", "AXLandmark"},
    {ATSPI_ROLE_TOOL_TIP, "AXHelpTag", nullptr},
};

} // namespace

// An empty context does not always give the table's name: a combo box has "AXComboBox" in its row,
// but with `editable` false it comes out as "AXPopUpButton". Callers that want the exact name have
// to fill in the context first.
AxRoleName AtspiRoleMap::lookup(int atspiRole, const Context& context) {
    // Built once, on the first call, which C++ guarantees even when several threads arrive
    // together. It keeps pointers into kRows, which has static storage and so outlives every use.
    // Were a role given two rows, the later one would win.
    static const QHash<int, const Row*> rows = [] {
        QHash<int, const Row*> h;
        for (const Row& r : kRows)
            h.insert(r.atspi, &r);
        return h;
    }();
    const Row* row = rows.value(atspiRole);
    // Leaves before the context is looked at, so no state or parent can give a name to a role
    // without a row.
    if (!row)
        return {QStringLiteral("AXUnknown"), QString()};
    AxRoleName name{QString::fromLatin1(row->role),
                    row->subrole ? QString::fromLatin1(row->subrole) : QString()};
    // Only these two roles react to `multiLine`. A password field stays "AXTextField" with its
    // secure subrole, and a terminal is "AXTextArea" from its row.
    if ((atspiRole == ATSPI_ROLE_TEXT || atspiRole == ATSPI_ROLE_ENTRY) && context.multiLine)
        name.role = QStringLiteral("AXTextArea");
    // A combo box that only offers choices is a pop-up button.
    if (atspiRole == ATSPI_ROLE_COMBO_BOX && !context.editable)
        name.role = QStringLiteral("AXPopUpButton");
    // Items standing in the menu bar are its titles.
    if ((atspiRole == ATSPI_ROLE_MENU_ITEM || atspiRole == ATSPI_ROLE_MENU) &&
        context.parentRole == ATSPI_ROLE_MENU_BAR)
        name.role = QStringLiteral("AXMenuBarItem");
    // For example, ATSPI_ROLE_MENU starts as "AXMenuItem" and leaves as "AXMenuBarItem" when its
    // parent is a menu bar, while a check menu item in the same place stays "AXMenuItem".
    return name;
}

QString AtspiRoleMap::actionName(const QString& atspiName) {
    // Case and surrounding spaces do not matter, but the rest has to match whole: " Click " gives
    // "AXPress", while "double click" gives an empty name.
    const QString n = atspiName.trimmed().toLower();
    if (n == u"press" || n == u"click" || n == u"activate" || n == u"toggle" || n == u"jump" || n == u"push")
        return QStringLiteral("AXPress");
    if (n == u"confirm" || n == u"default")
        return QStringLiteral("AXConfirm");
    if (n == u"select" || n == u"pick")
        return QStringLiteral("AXPick");
    if (n == u"open" || n == u"expand or contract")
        return QStringLiteral("AXOpen");
    return QString();
}

// These are the same five roles that the table maps to "AXWindow"; a new window row has to be
// added here as well.
bool AtspiRoleMap::isWindowRole(int r) {
    return r == ATSPI_ROLE_FRAME || r == ATSPI_ROLE_WINDOW || r == ATSPI_ROLE_DIALOG ||
           r == ATSPI_ROLE_FILE_CHOOSER || r == ATSPI_ROLE_ALERT;
}

// Password text is left out although its row says "AXTextField", so AtspiRules gives it neither a
// text value nor a placeholder.
bool AtspiRoleMap::isTextEntryRole(int r) {
    return r == ATSPI_ROLE_TEXT || r == ATSPI_ROLE_ENTRY || r == ATSPI_ROLE_COMBO_BOX ||
           r == ATSPI_ROLE_TERMINAL;
}

// Narrower than the AX names suggest: a page tab is also an "AXRadioButton", and a toggle button
// is an "AXButton", but neither gets its value from the checked state.
bool AtspiRoleMap::isToggleRole(int r) {
    return r == ATSPI_ROLE_CHECK_BOX || r == ATSPI_ROLE_RADIO_BUTTON;
}

// Progress and level bars count too: they are not adjusted like a slider, but their value is a
// number read in the same way.
bool AtspiRoleMap::isRangeRole(int r) {
    return r == ATSPI_ROLE_SLIDER || r == ATSPI_ROLE_DIAL || r == ATSPI_ROLE_SPIN_BUTTON ||
           r == ATSPI_ROLE_SCROLL_BAR || r == ATSPI_ROLE_PROGRESS_BAR || r == ATSPI_ROLE_LEVEL_BAR;
}

} // namespace tevra
