// The logout sheet, and the connect-computer sheet joining a computer through the real
// account model and the stand-in host.

#include "AccountModel.h"
#include "AppModel.h"
#include "ConnectComputerSheet.h"
#include "InlineError.h"
#include "LayoutCheck.h"
#include "LogoutConfirmSheet.h"
#include "StandInApp.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace tevra;
using namespace tevra::test;

namespace {

void settle(int ms = 50) {
    waitUntil([] { return false; }, ms);
}

// Saves a picture of the sheet as it stands and checks its layout. The faults are joined into one
// string, so a failure lists them all, and EXPECT lets the test carry on afterwards.
void grab(QWidget* sheet, const QString& name) {
    settle(150);
    const QString dir = QStringLiteral(TEVRA_TEST_BUILD_DIR "/tests/account-views/grabs");
    QDir().mkpath(dir);
    EXPECT_TRUE(sheet->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
    EXPECT_EQ(layoutFaults(sheet).join(QLatin1Char('\n')).toStdString(), "") << name.toStdString();
}

// Matches the whole label text, not a part of it. isVisibleTo() leaves out labels hidden inside
// the root, so a text kept ready in a hidden label does not count.
bool visibleText(QWidget* root, const QString& text) {
    for (QLabel* l : root->findChildren<QLabel*>())
        if (l->isVisibleTo(root) && l->text() == text)
            return true;
    return false;
}

TEST(LogoutConfirmSheetTest, LogOutClosesTheSheetAndThenConfirmsOnce) {
    QList<bool> shownWhenConfirmed;
    LogoutConfirmSheet* sheet = nullptr;
    // The callback needs the sheet that is still being constructed, so it goes through a pointer
    // that is set before anything can be clicked.
    LogoutConfirmSheet own([&] { shownWhenConfirmed.append(sheet->isVisible()); });
    sheet = &own;
    own.show();
    EXPECT_TRUE(visibleText(&own, QStringLiteral("Log out of Tevra on this computer?")));
    grab(&own, QStringLiteral("logout-sheet"));
    own.findChild<QPushButton*>(QStringLiteral("confirmLogout"))->click();
    // Comparing the whole list checks count and order together: a second call would give two
    // entries, and a call before closing would give true.
    EXPECT_EQ(shownWhenConfirmed, QList<bool>{false});
    EXPECT_EQ(own.result(), QDialog::Accepted);
}

TEST(LogoutConfirmSheetTest, ReturnConfirmsAndEscapeOrCancelNever) {
    // One counter spans the three sheets, each destroyed before the next is made. Only the Return
    // case may raise it, so it must still be 1 at the end.
    int confirmed = 0;
    {
        LogoutConfirmSheet sheet([&] { ++confirmed; });
        sheet.show();
        QTest::keyClick(&sheet, Qt::Key_Return);
        EXPECT_EQ(confirmed, 1);
    }
    {
        LogoutConfirmSheet sheet([&] { ++confirmed; });
        sheet.show();
        QTest::keyClick(&sheet, Qt::Key_Escape);
        EXPECT_FALSE(sheet.isVisible());
    }
    {
        LogoutConfirmSheet sheet([&] { ++confirmed; });
        sheet.show();
        sheet.findChild<QPushButton*>(QStringLiteral("cancelLogout"))->click();
        EXPECT_FALSE(sheet.isVisible());
        // Closing a sheet that Cancel has already hidden must not confirm either.
        sheet.close();
    }
    EXPECT_EQ(confirmed, 1);
}

class ConnectComputerSheetTest : public ::testing::Test {
protected:
    void start() {
        app.make(true, kLoggedIn);
        ASSERT_TRUE(app.startReady());
        // The login status may arrive after the app is ready, so it is awaited separately, for up
        // to 20 seconds.
        ASSERT_TRUE(
            waitUntil([&] { return app.account().snapshot().status == AccountStatus::loggedIn; }, 20000));
    }

    // Counts joins as the host received them, so a duplicate shows even if the account model
    // reports just one. A call that returns no value counts as zero.
    int joins() {
        int n = 0;
        const CallResult r = app.command(QStringLiteral("standin.account.received"));
        for (const QJsonValue& v : r.value.value_or(QJsonValue()).toArray())
            if (v.toObject().value(QStringLiteral("command")).toString() ==
                QLatin1String("tevra.desktop.account.joinWithPayload"))
                ++n;
        return n;
    }

    // Google Test makes a new fixture for each test, so each has its own app. Sheets are locals of
    // the test body and are gone before the app whose account they point to.
    StandInApp app;
};

TEST_F(ConnectComputerSheetTest, OpensCleanAndReturnSubmitsEvenABlankPayload) {
    start();
    // Joining with an empty payload leaves an error in the model before the sheet exists, which
    // gives the sheet something to clear.
    auto stale = app.account().join(QString());
    ASSERT_TRUE(app.account().actionError()) << "an earlier action's error";
    ConnectComputerSheet sheet(&app.account());
    sheet.show();
    EXPECT_FALSE(app.account().actionError());
    EXPECT_FALSE(sheet.error()->isVisibleTo(&sheet));
    EXPECT_TRUE(sheet.field()->text().isEmpty());
    EXPECT_FALSE(sheet.connectButton()->isEnabled());
    grab(&sheet, QStringLiteral("connect-computer"));

    QTest::keyClicks(sheet.field(), QStringLiteral("   "));
    EXPECT_FALSE(sheet.connectButton()->isEnabled()) << "blanks only";
    // The button stays disabled for blanks, but Return still submits them, so the user gets an
    // explanation instead of no reaction.
    QTest::keyClick(sheet.field(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return sheet.error()->isVisibleTo(&sheet); }));
    EXPECT_EQ(sheet.error()->message(), QStringLiteral("Paste the pairing code your computer shows."));
    EXPECT_TRUE(sheet.isVisible());
    grab(&sheet, QStringLiteral("connect-computer-error"));

    sheet.findChild<QPushButton*>(QStringLiteral("pairingPayloadCancel"))->click();
    EXPECT_FALSE(app.account().actionError()) << "Cancel clears the error";
    EXPECT_FALSE(sheet.isVisible());

    // Escape and the window's close leave none behind either (the login screen shows it).
    for (const bool escape : {true, false}) {
        sheet.show();
        QTest::keyClick(sheet.field(), Qt::Key_Return);
        // Waits until the error is really in the model. Otherwise the check after closing could
        // pass because no error had been raised yet.
        ASSERT_TRUE(waitUntil([&] { return app.account().actionError().has_value(); }));
        if (escape)
            QTest::keyClick(sheet.field(), Qt::Key_Escape);
        else
            sheet.close();
        EXPECT_FALSE(sheet.isVisible());
        EXPECT_FALSE(app.account().actionError()) << (escape ? "Escape" : "close");
    }
}

TEST_F(ConnectComputerSheetTest, ReturnWhileAJoinRunsStartsNoSecondJoin) {
    start();
    // The 1500 ms delay keeps the join running long enough to see the busy state and to press
    // Return again. It has to be set before the first Return.
    ASSERT_TRUE(
        app.command(QStringLiteral("standin.account.script"),
                    {QStringLiteral("tevra.desktop.account.joinWithPayload"), QJsonObject{{"delayMs", 1500}}})
            .ok());
    ConnectComputerSheet sheet(&app.account());
    sheet.show();
    // The blanks around the code matter for the later check that the field keeps the text exactly
    // as typed.
    QTest::keyClicks(sheet.field(), QStringLiteral("  not-a-code "));
    EXPECT_TRUE(sheet.connectButton()->isEnabled());
    QTest::keyClick(sheet.field(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return app.account().joining(); }));
    EXPECT_FALSE(sheet.connectButton()->isEnabled());
    EXPECT_TRUE(visibleText(&sheet, QString::fromUtf8("Connecting…")));
    grab(&sheet, QStringLiteral("connect-computer-joining"));
    // Both presses arrive while the first join is still waiting for its reply. A join started by
    // either would raise the host's count above 1.
    QTest::keyClick(sheet.field(), Qt::Key_Return);
    QTest::keyClick(sheet.field(), Qt::Key_Return);

    ASSERT_TRUE(waitUntil([&] { return !app.account().joining(); }, 10000));
    EXPECT_EQ(joins(), 1) << "one join for the one code";
    EXPECT_TRUE(sheet.isVisible()) << "a refused code keeps the sheet open";
    EXPECT_EQ(sheet.error()->message(), QStringLiteral("The stand-in host does not know that pairing code."));
    EXPECT_EQ(sheet.field()->text(), QStringLiteral("  not-a-code ")) << "the payload stays for correcting";

    // A code the host knows joins and closes the sheet.
    ASSERT_TRUE(app.command(QStringLiteral("standin.account.joinCode"),
                            {QStringLiteral("pair-42"), QJsonObject{{"key", "laptop/api"}, {"name", "API"}}})
                    .ok());
    // The host was given "pair-42", so this also checks that a space and a line break picked up
    // when pasting do not stop the code from matching.
    sheet.field()->setText(QStringLiteral(" pair-42\n"));
    sheet.connectButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !sheet.isVisible(); }, 10000));
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    // The count runs over the whole test: the refused code and this accepted one.
    EXPECT_EQ(joins(), 2);
}

} // namespace
