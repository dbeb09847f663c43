// The application as a screen reader user (and tevra-input) drives it: every step goes through
// AT-SPI actions, the editable-text interface or real key presses (XTest), and what happened is
// read back over AT-SPI by tevra-input and by an independent client (pyatspi).

#include "DesktopSession.h"
#include "ExecutableTestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

using namespace tevra::test;

namespace {

QString compact(const QJsonObject& o) {
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// What the pyatspi probe prints, one line each.
QStringList probe(const QProcessEnvironment& env, const QStringList& args) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral(TEVRA_ATSPI_PROBE)} + args);
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished(2000);
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

bool hasPyatspi() {
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import pyatspi")});
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QByteArray fileOf(qint64 pid, const char* name) {
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A host of the application runs with this text in its environment.
bool hostHas(qint64 app, const QByteArray& text) {
    for (qint64 child : children(app)) {
        if (fileOf(child, "cmdline").contains("host/main.js") && fileOf(child, "environ").contains(text))
            return true;
    }
    return false;
}

} // namespace

TEST(KeyboardScreenReader, AChatIsStartedReadAndBrowsedWithoutAMouse) {
    DesktopSession session;
    ScratchHome home;
    const QProcessEnvironment env = home.env(true);
    if (const QString why = session.start(true, env); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    if (!hasPyatspi())
        GTEST_SKIP() << "python3-pyatspi is not installed (scripts/setup installs it)";
    ToolProcess& tool = *session.tool;

    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(QStringLiteral(TEVRA_EXE), {});
    ASSERT_TRUE(app.waitForStarted(10000));
    StopProcess stop{app};

    const auto find = [&] {
        return labelsOf(tool.request({{"op", "ui_find"}, {"app", "Tevra"}, {"max", 400}}, 20000));
    };
    const auto press = [&](const QString& query) {
        return tool.request({{"op", "ui_press"}, {"app", "Tevra"}, {"query", query}}, 20000);
    };
    const auto key = [&](const QString& name, const QJsonArray& modifiers = {}) {
        tool.request({{"op", "key"}, {"key", name}, {"modifiers", modifiers}}, 5000);
        QThread::msleep(300);
    };
    const auto focused = [&] { return probe(env, {QStringLiteral("focused"), QStringLiteral("Tevra")}); };
    const auto anyStartsWith = [](const QStringList& list, const QString& prefix) {
        return std::any_of(list.begin(), list.end(), [&](const QString& s) { return s.startsWith(prefix); });
    };

    // A chat from the compose menu by its accessible items only: the button's action opens
    // the menu, whose items are children of the button in the tree.
    QString last;
    const auto newChat = [&](const QString& item) {
        return eventually(
            [&] {
                const QJsonObject opened = press(QStringLiteral("New chat"));
                last = compact(opened);
                if (!opened.contains(QStringLiteral("pressed")))
                    return false;
                if (!eventually([&] { return find().contains(QStringLiteral("menuitem:") + item); }, 5000)) {
                    last += find().join(u',');
                    return false;
                }
                const QJsonObject picked = press(item);
                last += compact(picked);
                return picked.contains(QStringLiteral("pressed"));
            },
            60000);
    };
    ASSERT_TRUE(newChat(QStringLiteral("New Claude chat"))) << last.toStdString();
    QStringList found;
    ASSERT_TRUE(eventually(
        [&] {
            found = find();
            return found.contains(QStringLiteral("textarea:Message")) &&
                   !anyStartsWith(found, QStringLiteral("menuitem:"));
        },
        30000))
        << "the chat's composer, and the menu closed: " << found.join(u", ").toStdString();

    const QString words = QStringLiteral("Hello from the keyboard");
    ASSERT_TRUE(
        tool.request({{"op", "ui_set_text"}, {"app", "Tevra"}, {"query", "Message"}, {"text", words}}, 20000)
            .contains(QStringLiteral("typedInto")));
    ASSERT_TRUE(press(QStringLiteral("Send")).contains(QStringLiteral("pressed")));

    // The stand-in's answer is read from the thread's tree: the message row's Text, with its
    // author and time in the description.
    const QString reply = QStringLiteral("Stand-in host received: ") + words;
    QStringList text;
    ASSERT_TRUE(eventually(
        [&] {
            text = probe(env, {QStringLiteral("text"), QStringLiteral("Tevra"), QStringLiteral("list item"),
                               QStringLiteral("Stand-in host received")});
            return text.size() == 2;
        },
        30000))
        << text.join(u" | ").toStdString();
    EXPECT_EQ(text.at(0), reply);
    EXPECT_TRUE(text.at(1).startsWith(QStringLiteral("Claude · "))) << text.at(1).toStdString();

    // A second chat holds a draft that no key in the list may send.
    ASSERT_TRUE(newChat(QStringLiteral("New Codex chat"))) << last.toStdString();
    ASSERT_TRUE(eventually([&] { return find().contains(QStringLiteral("textarea:Message")); }, 30000));
    const QString draft = QStringLiteral("A draft that stays");
    ASSERT_TRUE(
        tool.request({{"op", "ui_set_text"}, {"app", "Tevra"}, {"query", "Message"}, {"text", draft}}, 20000)
            .contains(QStringLiteral("typedInto")));

    // Into the list with keys only: Ctrl+F to the search field, then Tab until a chat row has
    // the keyboard.
    key(QStringLiteral("f"), {"ctrl"});
    ASSERT_TRUE(eventually([&] { return focused().contains(QStringLiteral("text:Search")); }, 5000))
        << focused().join(u", ").toStdString();
    QStringList now;
    const auto inList = [&](const QStringList& f) {
        return anyStartsWith(f, QStringLiteral("list:")) && anyStartsWith(f, QStringLiteral("list item:")) &&
               !f.contains(QStringLiteral("text:Message")) && !f.contains(QStringLiteral("text:Search"));
    };
    for (int i = 0; i < 8 && !inList(now = focused()); ++i)
        key(QStringLiteral("tab"));
    ASSERT_TRUE(inList(now)) << now.join(u", ").toStdString();

    // Down and Up move the selection; the keyboard stays in the list each time.
    for (const char* arrow : {"down", "up", "down"}) {
        key(QString::fromLatin1(arrow));
        QThread::msleep(500);
        now = focused();
        EXPECT_TRUE(inList(now)) << arrow << ": " << now.join(u", ").toStdString();
    }
    // Return goes on to the composer; nothing was sent from the list.
    key(QStringLiteral("return"));
    EXPECT_TRUE(eventually([&] { return focused().contains(QStringLiteral("text:Message")); }, 5000))
        << focused().join(u", ").toStdString();
    QThread::msleep(1500);
    EXPECT_FALSE(home.holds(("Stand-in host received: " + draft).toUtf8()));

    // Settings opens with Ctrl+, and closes with Escape.
    const auto settingsOpen = [&] { return find().contains(QStringLiteral("tab:Connections")); };
    key(QStringLiteral(","), {"ctrl"});
    ASSERT_TRUE(eventually(settingsOpen, 10000)) << find().join(u", ").toStdString();
    QThread::msleep(500);
    key(QStringLiteral("escape"));
    EXPECT_TRUE(eventually([&] { return !settingsOpen(); }, 10000)) << find().join(u", ").toStdString();

    // A relay set through the editable-text interface is the one the host starts with.
    key(QStringLiteral(","), {"ctrl"});
    ASSERT_TRUE(eventually(settingsOpen, 10000));
    ASSERT_TRUE(press(QStringLiteral("Connections")).contains(QStringLiteral("pressed")));
    // The relay card is further down the page, out of sight, where tevra-input looks for
    // nothing: the independent client presses and fills it by name.
    const auto viaProbe = [&](const QStringList& args, const QString& answer) {
        return eventually([&] { return probe(env, args).contains(answer); }, 10000);
    };
    ASSERT_TRUE(viaProbe({QStringLiteral("press"), QStringLiteral("Tevra"), QStringLiteral("Custom relay")},
                         QStringLiteral("pressed")));
    const QString relay = QStringLiteral("wss://relay.example.test/keyboard");
    ASSERT_TRUE(viaProbe(
        {QStringLiteral("settext"), QStringLiteral("Tevra"), QStringLiteral("Relay endpoint"), relay},
        QStringLiteral("set")));
    ASSERT_TRUE(
        viaProbe({QStringLiteral("press"), QStringLiteral("Tevra"), QStringLiteral("Apply and reconnect")},
                 QStringLiteral("pressed")));
    EXPECT_TRUE(eventually([&] { return hostHas(app.processId(), relay.toUtf8()); }, 30000))
        << "no host started with " << relay.toStdString();

    app.terminate();
    ASSERT_TRUE(app.waitForFinished(20000));
}
