/*
 * Exercises the desktop service on the application's real clipboard, so a QGuiApplication must
 * exist before the tests run, and on inputs it must refuse by returning false.
 */
#include "GuiDesktopServices.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

using namespace tevra;

// Only what can be watched without launching anything: the pasteboard, and the inputs that
// are refused before the desktop is asked.

TEST(GuiDesktopServices, ClipboardRoundTripReplacesEverythingThatWasThere) {
    GuiDesktopServices desktop;
    QClipboard* clipboard = QGuiApplication::clipboard();
    ASSERT_TRUE(clipboard);

    // No delete is needed: the clipboard takes ownership in setMimeData. The HTML part is there so
    // that a leftover format would show after the plain text is set.
    auto* rich = new QMimeData;
    rich->setHtml(QStringLiteral("<b>old</b>"));
    rich->setText(QStringLiteral("old"));
    clipboard->setMimeData(rich);

    // A non-ASCII letter, an emoji that needs two UTF-16 units and a line break must all come back
    // unchanged.
    desktop.setClipboardText(QStringLiteral("grüße 👋\nline two"));
    EXPECT_EQ(desktop.clipboardText(), QStringLiteral("grüße 👋\nline two"));
    const QMimeData* now = clipboard->mimeData();
    ASSERT_TRUE(now);
    EXPECT_FALSE(now->hasHtml()) << "the old contents are cleared, not merged";

    clipboard->clear();
    EXPECT_EQ(desktop.clipboardText(), QString());
}

TEST(GuiDesktopServices, RefusesWhatCannotBeOpenedOrTrashed) {
    GuiDesktopServices desktop;
    EXPECT_FALSE(desktop.openURL(QStringLiteral("not a url")));
    EXPECT_FALSE(desktop.openURL(QStringLiteral("no-scheme/path")));
    EXPECT_FALSE(desktop.openURL(QString()));
    EXPECT_FALSE(desktop.openFile(QString()));
    EXPECT_FALSE(desktop.moveToTrash(QString()));
}
