/*
 * These tests run the real tool against a real window over the accessibility bus and compare the
 * JSON replies. The suite starts one tool and one fixture program, then polls the tool until the
 * fixture has the focus. A missing display or bus skips the tests, while a fixture that starts but
 * does not get the focus fails them. The tests share both processes, so they should leave the
 * window as they found it: they read, and the one press uses an id that is refused.
 */
#include "ToolProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace tevra::test;

namespace {

// Gives "role:label" for each element in the order of the reply, so a comparison of whole lists
// also checks the ranking.
QStringList describe(const QJsonObject& reply) {
    QStringList out;
    for (const QJsonValue& v : reply.value("elements").toArray()) {
        const QJsonObject e = v.toObject();
        out << e.value("role").toString() + u':' + e.value("label").toString();
    }
    return out;
}

// One fixture window and one tool, shared by the tests of this suite.
class EndToEnd : public ::testing::Test {
protected:
    // Stores a reason and returns when something is missing; SetUp turns it into a skip or a
    // failure for each test. The way out on success is the return inside the polling loop.
    static void SetUpTestSuite() {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            skipReason = "no X display (run under scripts/headless-session)";
            return;
        }
        // The tool and the fixture get the same environment, so both see the same display and the
        // same desktop entries.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Qt might otherwise choose another platform plugin from the session's settings and not
        // open its window on the X display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // Qt normally turns its accessibility bridge on only when the desktop asks for it, which a
        // bare test session may not do.
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        // The only text editor installed is the fixture, by its own entry: "notepad" names it.
        xdg = new QTemporaryDir;
        // QFile does not create missing folders, so the path has to exist before the entry is
        // opened.
        QDir().mkpath(xdg->filePath(QStringLiteral("data/applications")));
        QFile entry(xdg->filePath(QStringLiteral("data/applications/tevra-stub-notes.desktop")));
        if (!entry.open(QIODevice::WriteOnly)) {
            skipReason = "no temporary folder";
            return;
        }
        // The fixture's path is a string literal joined in at compile time. The quotes around it
        // in Exec keep a path with spaces in one piece.
        entry.write("[Desktop Entry]\nType=Application\nName=Stub Notes\nExec=\"" TEVRA_INPUT_FIXTURE_EXE
                    "\" %F\nCategories=Utility;TextEditor;\n");
        entry.close();
        env.insert(QStringLiteral("XDG_DATA_HOME"), xdg->filePath(QStringLiteral("data")));
        // Points to a folder that is not created. Leaving these variables empty would bring back
        // the system defaults, and with them the editors installed on the machine.
        for (const char* name : {"XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"})
            env.insert(QString::fromLatin1(name), xdg->filePath(QStringLiteral("none")));
        tool = new ToolProcess(env);
        // The tool writes one line by itself when it starts, and this reads it before the first
        // request. No answer, or one that is not JSON, gives an empty object, whose missing
        // "trusted" also leads to the skip.
        const QJsonObject ready = QJsonDocument::fromJson(tool->readLine()).object();
        if (ready.value("trusted") != QJsonValue(true)) {
            skipReason = "the accessibility bus does not answer (run under scripts/headless-session)";
            return;
        }
        fixture = new QProcess;
        fixture->setProcessEnvironment(env);
        fixture->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The argument is the name under which the tests later find the fixture.
        fixture->start(QStringLiteral(TEVRA_INPUT_FIXTURE_EXE), {QStringLiteral("TextEdit")});
        if (!fixture->waitForStarted(5000)) {
            skipReason = "the fixture did not start";
            return;
        }
        // The fixture joins the bus and takes the focus a moment after it starts. Waiting for
        // its own pid keeps an instance still leaving the bus from passing for it.
        const qint64 pid = fixture->processId();
        // Allows 20 seconds in all, with a pause of 200 ms between the questions.
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired()) {
            const QJsonObject state = tool->request({{"op", "state"}}).value("state").toObject();
            // All three have to hold. The application can be in front before its "Customer" field
            // has the focus, and the tests below rely on that field being focused.
            if (state.value("pid").toInteger() == pid && state.value("app") == QJsonValue("TextEdit") &&
                state.value("focused").toObject().value("label") == QJsonValue("Customer"))
                return;
            QThread::msleep(200);
        }
        // Reached only when the time has run out.
        setupFailure = "the fixture never became the focused application";
    }

    // Also runs after a set-up that stopped early, so each pointer may still be null. Deleting
    // null does nothing, but the calls on the fixture need the check.
    static void TearDownTestSuite() {
        delete tool;
        tool = nullptr;
        delete xdg;
        xdg = nullptr;
        if (fixture) {
            // Waits for the process to end before the QProcess goes, since destroying one that
            // still runs gives a warning and blocks.
            fixture->kill();
            fixture->waitForFinished(5000);
            delete fixture;
            fixture = nullptr;
        }
    }

    // A machine without the needed session is no error and skips. A set-up failure is one, and the
    // assertion here also keeps the test body from running.
    void SetUp() override {
        if (skipReason)
            GTEST_SKIP() << skipReason;
        ASSERT_EQ(setupFailure, nullptr) << setupFailure;
    }

    // Takes the request by value because it adds the op to it.
    static QJsonObject find(QJsonObject request) {
        request.insert("op", "ui_find");
        return tool->request(request, 20000);
    }

    // Static because GoogleTest creates a new fixture object for each test, while the processes
    // have to last for the whole suite.
    static inline ToolProcess* tool = nullptr;
    static inline QProcess* fixture = nullptr;
    static inline QTemporaryDir* xdg = nullptr;
    static inline const char* skipReason = nullptr;
    static inline const char* setupFailure = nullptr;
};

} // namespace

TEST_F(EndToEnd, StateNamesTheApplicationWindowAndFocusedField) {
    // The id of the request has to come back in the reply, so that a caller can match the two.
    const QJsonObject reply = tool->request({{"op", "state"}, {"id", 3}});
    EXPECT_EQ(reply.value("ok"), QJsonValue(true));
    EXPECT_EQ(reply.value("id").toInt(), 3);
    const QJsonObject state = reply.value("state").toObject();
    EXPECT_EQ(state.value("app").toString(), QStringLiteral("TextEdit"));
    EXPECT_EQ(state.value("pid").toInt(), int(fixture->processId()));
    EXPECT_EQ(state.value("window").toString(), QStringLiteral("Orders \u2014 Tevra Fixture"));
    const QJsonObject frame = state.value("frame").toObject();
    // Only lower bounds, as the exact size depends on fonts and the window manager.
    EXPECT_GT(frame.value("w").toInt(), 600);
    EXPECT_GT(frame.value("h").toInt(), 500);
    const QJsonObject focused = state.value("focused").toObject();
    EXPECT_EQ(focused.value("role").toString(), QStringLiteral("textfield"));
    EXPECT_EQ(focused.value("label").toString(), QStringLiteral("Customer"));
    EXPECT_EQ(focused.value("value").toString(), QStringLiteral("Alice"));
    EXPECT_EQ(focused.value("length").toInt(), 5);
}

TEST_F(EndToEnd, FindListsTheWindowWithIdsAndWithoutTwins) {
    const QJsonObject reply = find({{"app", "TextEdit"}});
    ASSERT_EQ(reply.value("ok"), QJsonValue(true)) << reply.value("error").toString().toStdString();
    EXPECT_EQ(reply.value("app").toString(), QStringLiteral("TextEdit"));
    EXPECT_EQ(reply.value("window").toString(), QStringLiteral("Orders \u2014 Tevra Fixture"));
    const QStringList listed = describe(reply);
    // These have to be present, but the window may list more.
    for (const char* wanted :
         {"textfield:Customer", "textfield:Notes", "button:Save", "button:Save As\u2026", "button:Autosave",
          "button:Delete", "button:Export", "cell:Apples", "cell:Bananas", "cell:Cherries"})
        EXPECT_TRUE(listed.contains(QString::fromUtf8(wanted))) << wanted << "\n"
                                                                << listed.join(u'\n').toStdString();
    // Exactly one, where contains would also accept a twin.
    EXPECT_EQ(listed.count(QStringLiteral("button:Apply")), 1) << listed.join(u'\n').toStdString();
    EXPECT_FALSE(listed.contains(QStringLiteral("menubaritem:File")));
    // Equal only if nothing was cut off, so the window has to stay within the default limit.
    EXPECT_EQ(reply.value("total").toInt(), listed.size());

    const QJsonArray elements = reply.value("elements").toArray();
    for (int i = 0; i < elements.size(); ++i) {
        const QJsonObject e = elements[i].toObject();
        EXPECT_EQ(e.value("id").toInt(), i);
        EXPECT_GT(e.value("w").toInt(), 1);
        // The two flags are checked where the element turns up; the list above has already made
        // sure that both are there.
        if (e.value("label") == QJsonValue("Delete")) {
            EXPECT_EQ(e.value("disabled"), QJsonValue(true));
        }
        if (e.value("label") == QJsonValue("Customer")) {
            EXPECT_EQ(e.value("focused"), QJsonValue(true));
        }
    }
}

TEST_F(EndToEnd, QueryRanksByScoreWithTextsLastThroughAnAlias) {
    // "notepad" is no application's name here. It stands for the text editor, which the desktop
    // entry from the set-up makes the fixture.
    const QJsonObject reply = find({{"app", "notepad"}, {"query", "SAVE"}});
    ASSERT_EQ(reply.value("ok"), QJsonValue(true)) << reply.value("error").toString().toStdString();
    // The label "Notes" does not contain the query, so that field is found by its value, which
    // ranks it below the label that starts with "Save" and above "Autosave", where the match is
    // inside a word. The text "Save" matches in full but still goes last.
    EXPECT_EQ(describe(reply),
              (QStringList{QStringLiteral("button:Save"), QStringLiteral("button:Save As\u2026"),
                           QStringLiteral("textfield:Notes"), QStringLiteral("button:Autosave"),
                           QStringLiteral("text:Save")}));

    // The caption label inside the Export button repeats it and is dropped.
    EXPECT_EQ(describe(find({{"app", "the textedit app"}, {"query", "export"}})),
              QStringList{QStringLiteral("button:Export")});
}

TEST_F(EndToEnd, MenuBarOnRequestAndRoleFilter) {
    // Names no application, so the one in front is searched. The limit of 300 keeps the menu items
    // from being cut off.
    const QStringList withMenus = describe(find({{"menus", true}, {"max", 300}}));
    EXPECT_TRUE(withMenus.contains(QStringLiteral("menubaritem:File")))
        << withMenus.join(u'\n').toStdString();
    EXPECT_TRUE(withMenus.contains(QStringLiteral("menubaritem:Edit")));
    // A name with ".app" at the end finds the same application.
    EXPECT_EQ(describe(find({{"app", "TextEdit.app"}, {"roles", QJsonArray{"cell"}}})),
              (QStringList{QStringLiteral("cell:Apples"), QStringLiteral("cell:Bananas"),
                           QStringLiteral("cell:Cherries")}));
}

TEST_F(EndToEnd, UnknownApplicationAndOpsFailCleanly) {
    EXPECT_EQ(find({{"app", "No Such Program"}}).value("error").toString(),
              QStringLiteral("app_not_running:No Such Program"));
    // 1e300 is far outside the 64-bit range and is held at the largest value, 9223372036854775807,
    // which the message then shows. No find lists that many elements, so the press is refused.
    EXPECT_EQ(tool->request({{"op", "ui_press"}, {"element", 1e300}}).value("error").toString(),
              QStringLiteral(
                  "stale_id:9223372036854775807 \u2014 run desktop_ui_find again (ids reset on every find)"));
    // The same process still has to answer after the failed requests.
    const QJsonObject status = tool->request({{"op", "status"}});
    EXPECT_EQ(status.value("trusted"), QJsonValue(true));
}
