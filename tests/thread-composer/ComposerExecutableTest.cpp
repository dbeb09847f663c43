// The composer in the real application, driven as an agent drives it: over AT-SPI, by role
// and accessible name. A new chat is made from the compose menu, the message field is
// filled, Send is pressed, and the stand-in host keeps the message and its reply.

#include "ExecutableTestSupport.h"
#include "ToolProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

using namespace tevra::test;

TEST(ComposerExecutable, AMessageTypedAndSentOverAtSpiReachesTheHostAndIsAnswered) {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display (run under scripts/headless-session)";
    ScratchHome home;
    const QProcessEnvironment env = home.env(true);
    ToolProcess tool(env);
    const QJsonObject ready = QJsonDocument::fromJson(tool.readLine()).object();
    if (ready.value(QStringLiteral("trusted")) != QJsonValue(true))
        GTEST_SKIP() << "the accessibility bus does not answer (run under scripts/headless-session)";

    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(QStringLiteral(TEVRA_EXE), {});
    ASSERT_TRUE(app.waitForStarted(10000));
    StopProcess stop{app};

    auto find = [&] {
        return labelsOf(tool.request({{"op", "ui_find"}, {"app", "Tevra"}, {"max", 300}}, 20000));
    };
    QStringList found;
    QByteArray last;
    // The compose menu offers the agents once the default folder's host is ready; its
    // first entry starts a Claude chat (the menu is a pop-up of its own, so keys pick it).
    ASSERT_TRUE(eventually(
        [&] {
            const QJsonObject r =
                tool.request({{"op", "ui_press"}, {"app", "Tevra"}, {"query", "New chat"}}, 20000);
            last = QJsonDocument(r).toJson(QJsonDocument::Compact);
            if (!r.contains(QStringLiteral("pressed")))
                return false;
            QThread::msleep(400);
            tool.request({{"op", "key"}, {"key", "down"}}, 5000);
            const QJsonObject enter = tool.request({{"op", "key"}, {"key", "return"}}, 5000);
            last += QJsonDocument(enter).toJson(QJsonDocument::Compact);
            return eventually([&] { return find().contains(QStringLiteral("textarea:Message")); }, 5000);
        },
        60000))
        << last.toStdString() << " " << find().join(", ").toStdString();

    // The new chat is shown with its composer: the message field and the Send button.
    ASSERT_TRUE(eventually(
        [&] {
            found = find();
            return found.contains(QStringLiteral("textarea:Message")) &&
                   found.contains(QStringLiteral("button:Send"));
        },
        30000))
        << found.join(", ").toStdString();

    const QString words = QStringLiteral("Hello over AT-SPI");
    const QJsonObject typed =
        tool.request({{"op", "ui_set_text"}, {"app", "Tevra"}, {"query", "Message"}, {"text", words}}, 20000);
    ASSERT_TRUE(typed.contains(QStringLiteral("typedInto"))) << QJsonDocument(typed).toJson().toStdString();
    const QJsonObject pressed =
        tool.request({{"op", "ui_press"}, {"app", "Tevra"}, {"query", "Send"}}, 20000);
    ASSERT_TRUE(pressed.contains(QStringLiteral("pressed"))) << QJsonDocument(pressed).toJson().toStdString();

    // The host keeps the message as the desktop sent it, and its own answer after it.
    EXPECT_TRUE(eventually([&] { return home.holds(("Stand-in host received: " + words).toUtf8()); }, 30000));
    EXPECT_TRUE(home.holds("\"origin\":\"desktop\""));

    app.terminate();
    ASSERT_TRUE(app.waitForFinished(20000));
}
