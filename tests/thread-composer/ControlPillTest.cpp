// The control pill: its colours, its press and pick rules, its menu's rows, scrolling and
// footer, and their accessibility identifiers.

#include "ControlPill.h"
#include "ComposerGrab.h"
#include "ControlPillMenu.h"
#include "ControlPillRow.h"
#include "PopupAccessibility.h"
#include "TevraPalette.h"
#include "ViewStyle.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

using namespace tevra;

namespace {

// Builds the default row plus opt1 to opt(n-1), so for n of 1 or more the list has exactly n rows.
// options(9) gives Default and opt1 to opt8, with opt1 selected and carrying "NEW". The default
// row is added even for n == 0, and only then is it the selected one.
QList<ControlPill::Option> options(int n) {
    QList<ControlPill::Option> out;
    out.append({"", "Default", std::nullopt, std::nullopt, n == 0});
    for (int i = 1; i < n; ++i)
        out.append({QString("opt%1").arg(i), QString("Option %1").arg(i), QString("Detail %1").arg(i),
                    i == 1 ? std::optional<QString>("NEW") : std::nullopt, i == 1});
    return out;
}

// The effort pill near the bottom of a 400 x 400 window, "High" of three options selected.
ControlPill* effortPill(QWidget* window) {
    window->resize(400, 400);
    // The window is the parent and deletes the pill, so the tests hold a plain pointer and must
    // not outlive the window with it.
    auto* pill = new ControlPill(window);
    // At y 360 in a window 400 high there are only 40 pixels below the pill's top, which is where
    // the press test expects the menu to open upwards.
    pill->move(20, 360);
    pill->setSymbol("bolt");
    pill->setTitle("Effort");
    pill->setLabel("High");
    pill->setDefault(false);
    pill->setIdentifier("controlPillEffort");
    // "Low" carries empty strings where the others carry nullopt, so both forms of a blank value
    // pass through the menu. The first id is empty on purpose: it stands for the default choice.
    pill->setOptions({{"", "Default", std::nullopt, std::nullopt, false},
                      {"high", "High", std::nullopt, std::nullopt, true},
                      {"low", "Low", "", "", false}});
    return pill;
}

} // namespace

TEST(ControlPill, ColoursFollowTheAppearanceAndTheDefault) {
    QPalette light;
    const auto plain = ControlPill::colours(false, true, light);
    EXPECT_EQ(plain.fill, ViewStyle::textBackground(light));
    EXPECT_EQ(plain.outline, ViewStyle::separator(light));
    EXPECT_EQ(plain.text, ViewStyle::primary(light));
    EXPECT_DOUBLE_EQ(plain.chevronOpacity, 0.55);
    const auto filled = ControlPill::colours(false, false, light);
    EXPECT_EQ(filled.fill, TevraPalette::inkBlue());
    EXPECT_EQ(filled.outline, TevraPalette::inkBlue());
    EXPECT_EQ(filled.text, TevraPalette::warmPaper());
    EXPECT_DOUBLE_EQ(filled.chevronOpacity, 0.9);
    // The palette is still the light one; only the first flag changed. Ember comes back all the
    // same, so a filled pill takes its colours from the flag and not from the palette it is given.
    const auto dark = ControlPill::colours(true, false, light);
    EXPECT_EQ(dark.fill, TevraPalette::warmEmber());
    EXPECT_EQ(dark.text, TevraPalette::deepInk());
    // The names pin the actual values. The comparisons above call the same palette functions on
    // both sides and would pass whatever those returned.
    EXPECT_EQ(TevraPalette::inkBlue().name(), "#1e293b");
    EXPECT_EQ(TevraPalette::warmEmber().name(), "#dd6b20");
    EXPECT_EQ(TevraPalette::warmPaper().name(), "#fafaf7");
    EXPECT_EQ(TevraPalette::deepInk().name(), "#0e1726");
}

TEST(ControlPill, PressesOpenAndCloseAndOnlyANewPickIsReported) {
    QWidget window;
    ControlPill* pill = effortPill(&window);
    pill->setFooter("Loading models from this computer…");
    int opens = 0;
    QStringList picks;
    pill->setOnOpen([&] { ++opens; });
    pill->setOnPick([&](const QString& id) { picks.append(id); });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(pill->toolTip(), ViewStyle::toolTip("Effort: High"));
    EXPECT_EQ(pill->accessibleName(), "Effort");
    EXPECT_EQ(pill->objectName(), "controlPillEffort");

    pill->click();
    ASSERT_TRUE(pill->isOpen());
    pill->click();
    // The open handler runs on every press, the closing one included: two clicks give 2 with the
    // menu shut.
    EXPECT_EQ(opens, 2);
    EXPECT_FALSE(pill->isOpen()) << "two presses leave it closed";

    pill->click();
    ControlPillMenu* menu = pill->menu();
    ASSERT_TRUE(menu);
    // The menu's geometry is in screen coordinates, so the pill's top edge is mapped to the screen
    // before the two are compared.
    EXPECT_LE(menu->geometry().bottom(), pill->mapToGlobal(QPoint(0, 0)).y()) << "it opens above the pill";
    EXPECT_FALSE(menu->mask().contains(QPoint(0, 0))) << "no black square corners without a compositor";
    EXPECT_FALSE(menu->mask().contains(QPoint(menu->width() - 1, menu->height() - 1)));
    EXPECT_TRUE(menu->mask().contains(menu->rect().center()));
    QStringList ids;
    for (ControlPillRow* row : menu->rows())
        ids.append(row->objectName());
    // Rows are named from the pill's identifier and their option's id, in the order given to
    // setOptions; the empty id is spelled "default", so no name ends in a bare dash.
    EXPECT_EQ(ids, (QStringList{"controlPillEffort-option-default", "controlPillEffort-option-high",
                                "controlPillEffort-option-low"}));
    EXPECT_TRUE(menu->rows().at(1)->isChecked()) << "the selected row reads as selected";
    auto* footer = menu->findChild<QLabel*>("controlPillEffort-hint");
    ASSERT_TRUE(footer);
    // Plain text keeps any markup in a footer from being interpreted.
    EXPECT_EQ(footer->textFormat(), Qt::PlainText);
    tevra::test::saveGrab(*menu, "pill-menu-effort");

    menu->rows().at(1)->click();
    EXPECT_FALSE(pill->isOpen());
    EXPECT_TRUE(picks.isEmpty()) << "the selected row runs nothing";
    pill->click();
    // The menu is asked for again after reopening, so nothing here relies on the earlier pointer.
    pill->menu()->rows().at(0)->click();
    // A list holding one empty string is not an empty list: the pick was reported, and its id is
    // "".
    EXPECT_EQ(picks, QStringList{""}) << "the default row reports the empty id";
    EXPECT_FALSE(pill->isOpen());
}

TEST(ControlPill, TheKeyboardOpensTheMenuOnTheSelectedRowAndPicksWithReturn) {
    Accessibility::installWidgets();
    QWidget window;
    ControlPill* pill = effortPill(&window);
    QStringList picks;
    pill->setOnPick([&](const QString& id) { picks.append(id); });
    window.show();
    window.activateWindow();
    // Qt gives keyboard focus only within the active window, so the focus checks below mean
    // nothing until activation has happened.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Gives an empty name when nothing has focus, so lost focus shows up as a failed comparison
    // and not as a null dereference.
    const auto focused = [] {
        QWidget* w = QApplication::focusWidget();
        return w ? w->objectName() : QString();
    };

    // Space and Down open it on the selected row; Down and Return pick the next.
    for (const Qt::Key opener : {Qt::Key_Space, Qt::Key_Down}) {
        // Cleared for each opener, so the list at the end of a round must be exactly "low". The
        // pick handler only records the id, and the second round again starts on "high".
        picks.clear();
        pill->setFocus(Qt::TabFocusReason);
        QTest::keyClick(pill, opener);
        ASSERT_TRUE(pill->isOpen()) << opener;
        EXPECT_EQ(focused(), "controlPillEffort-option-high");
        // One of the menu's options, the selected one checked, to a screen reader.
        QAccessibleInterface* row = QAccessible::queryAccessibleInterface(QApplication::focusWidget());
        ASSERT_TRUE(row);
        EXPECT_EQ(row->role(), QAccessible::RadioButton);
        EXPECT_TRUE(row->state().checked);
        // Keys go to whatever has focus at that moment: it has left the pill for the menu, and
        // Down moves it on from "high" to "low" before Return is sent.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        EXPECT_EQ(focused(), "controlPillEffort-option-low");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_FALSE(pill->isOpen());
        EXPECT_EQ(picks, QStringList{"low"});
    }

    // New options while it is open keep the keyboard in it; a click opens it with no row lit.
    pill->setFocus(Qt::TabFocusReason);
    QTest::keyClick(pill, Qt::Key_Down);
    // Changing the footer of an open menu must neither close it nor take the focus from the
    // selected row.
    pill->setFooter("Loading models from this computer…");
    ASSERT_TRUE(pill->isOpen());
    EXPECT_EQ(focused(), "controlPillEffort-option-high");
    // Hidden directly, so the mouse click that follows finds the menu closed and opens it.
    pill->menu()->hide();
    QTest::mouseClick(pill, Qt::LeftButton);
    ASSERT_TRUE(pill->isOpen());
    EXPECT_FALSE(pill->menu()->isAncestorOf(QApplication::focusWidget()));
}

TEST(ControlPill, TenRowsScrollNineDoNot) {
    QWidget window;
    auto* pill = new ControlPill(&window);
    pill->setSymbol("sparkles");
    pill->setTitle("Model");
    pill->setLabel("Default");
    pill->setIdentifier("controlPillModel");
    window.show();
    pill->setOptions(options(9));
    pill->click();
    ASSERT_TRUE(pill->menu());
    EXPECT_FALSE(pill->menu()->scroll());
    EXPECT_FALSE(pill->menu()->findChild<QLabel*>("controlPillModel-hint")) << "no footer, no note";
    tevra::test::saveGrab(*pill->menu(), "pill-menu-nine");
    // This press closes the nine-row menu; without it the press after the new options would shut
    // the menu instead of opening it with ten.
    pill->click();
    pill->setOptions(options(10));
    pill->click();
    ASSERT_TRUE(pill->menu()->scroll());
    // The tenth row is the first to bring in a scroll area, whose height is then fixed at 360
    // however many rows it holds.
    EXPECT_EQ(pill->menu()->scroll()->height(), 360);
    EXPECT_EQ(pill->menu()->width(), 300);
    tevra::test::saveGrab(window, "pill-closed");
}
