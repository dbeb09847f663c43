// The login code on the clipboard: marked secret for clipboard managers and taken off again
// when the code expires or the login completes, unless something else was copied since.

#include "LoginCodeClipboard.h"
#include "AccountModel.h"
#include "AccountTestSupport.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tevra;
using namespace tevra::test;

namespace {

// Each test puts a code on the clipboard, then moves the hand-driven clock or applies an account
// status, and reads the clipboard back. The account model and the copy share one clock, so an
// expiry taken from its now() is reached by advance() without real waiting.
class LoginCodeClipboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        prefs = std::make_unique<QSettings>(dir.path() + "/prefs.ini", QSettings::IniFormat);
        account = std::make_unique<AccountModel>(clock, prefs.get());
        // The clipboard belongs to the application and outlives a fixture, so text left by one
        // test would show up in the next.
        QGuiApplication::clipboard()->clear();
    }

    static QString clipboardText() { return QGuiApplication::clipboard()->text(); }

    void applyStatus(AccountStatus status) {
        // Starting from the current snapshot changes the status alone and keeps the other account
        // values.
        AccountSnapshot s = account->snapshot();
        s.status = status;
        account->apply(s);
    }

    // Members are destroyed in reverse order: the account goes before the settings it points to,
    // and those before the directory holding their file.
    QTemporaryDir dir;
    std::shared_ptr<ManualScheduler> clock = std::make_shared<ManualScheduler>();
    std::unique_ptr<QSettings> prefs;
    std::unique_ptr<AccountModel> account;
    const QString code = QStringLiteral("tevra-login:5f0c");
};

TEST_F(LoginCodeClipboardTest, TheCodeIsMarkedSecretForClipboardManagers) {
    LoginCodeClipboard::copy(account.get(), clock, code, clock->now().addSecs(120));
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->text(), code);
    EXPECT_EQ(data->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));
}

TEST_F(LoginCodeClipboardTest, AnExpiredCodeLeavesTheClipboard) {
    LoginCodeClipboard::copy(account.get(), clock, code, clock->now().addSecs(90));
    clock->advance(89);
    EXPECT_EQ(clipboardText(), code) << "still valid";
    // 89 + 1 reaches the 90 s exactly: the code must go at its expiry, not a second after it.
    clock->advance(1);
    EXPECT_EQ(clipboardText(), QString());
    EXPECT_FALSE(LoginCodeClipboard::of(account.get()));
}

TEST_F(LoginCodeClipboardTest, ACompletedLoginTakesTheCodeOff) {
    // Without an expiry only the account's status can take the code off.
    LoginCodeClipboard::copy(account.get(), clock, code, std::nullopt);
    applyStatus(AccountStatus::loggedOut);
    applyStatus(AccountStatus::linking);
    EXPECT_EQ(clipboardText(), code) << "the login is not done while the phone confirms";
    applyStatus(AccountStatus::loggedIn);
    EXPECT_EQ(clipboardText(), QString());
}

TEST_F(LoginCodeClipboardTest, WhatTheUserCopiedSinceStays) {
    LoginCodeClipboard::copy(account.get(), clock, code, clock->now().addSecs(30));
    QGuiApplication::clipboard()->setText(QStringLiteral("a note of the user's"));
    // Past the 30 s expiry. The login below is the second occasion for a removal, and both must
    // leave foreign text alone.
    clock->advance(31);
    EXPECT_EQ(clipboardText(), QStringLiteral("a note of the user's"));
    applyStatus(AccountStatus::loggedIn);
    EXPECT_EQ(clipboardText(), QStringLiteral("a note of the user's"));
}

TEST_F(LoginCodeClipboardTest, AFarExpiryIsWatchedInBoundedSteps) {
    // Timers take no arbitrary delay: a code that lives for days is looked at once an hour.
    LoginCodeClipboard::copy(account.get(), clock, code, clock->now().addDays(3));
    ASSERT_EQ(clock->pending(), QList<double>{3600.0});
    // Three days are 259200 s, or 72 hourly looks. At 259199 s the code must still be there, so no
    // look may remove it early.
    clock->advance(3 * 86400 - 1);
    EXPECT_EQ(clipboardText(), code);
    clock->advance(1);
    EXPECT_EQ(clipboardText(), QString());
}

TEST_F(LoginCodeClipboardTest, ANewCopyReplacesTheWatch) {
    LoginCodeClipboard::copy(account.get(), clock, code, clock->now().addSecs(10));
    const QString second = QStringLiteral("tevra-login:9a1e");
    LoginCodeClipboard::copy(account.get(), clock, second, clock->now().addSecs(60));
    // 11 s lies after the first expiry (10 s) and before the second (60 s). The next step ends at
    // 61 s, past both.
    clock->advance(11);
    EXPECT_EQ(clipboardText(), second) << "the first code's expiry leaves the second alone";
    clock->advance(50);
    EXPECT_EQ(clipboardText(), QString());
}

} // namespace
