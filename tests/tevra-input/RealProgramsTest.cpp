// The tool against GTK programs no one here wrote, under a window manager, with pyatspi as
// an independent reading of the same trees: mousepad (a modal file chooser opened from its
// menu, the entry it runs from) and a zenity list of thousands of rows.
#include "DesktopSession.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tevra::test;

namespace {

// What pyatspi reads of the application with this pid; empty when it cannot be run.
QJsonObject oracle(qint64 pid) {
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(TEVRA_INPUT_ORACLE), QString::number(pid)});
    if (!python.waitForFinished(30000))
        return {};
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

bool oracleAvailable() {
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QStringLiteral("import pyatspi")});
    return python.waitForFinished(10000) && python.exitStatus() == QProcess::NormalExit &&
           python.exitCode() == 0;
}

class RealProgram : public ::testing::Test {
protected:
    // Empty when the program and the session are there, else why not.
    QString start(const QString& name, const QStringList& args) {
        const QString program = QStandardPaths::findExecutable(name);
        if (program.isEmpty())
            return name + QStringLiteral(" is not installed (scripts/setup installs it)");
        if (!oracleAvailable())
            return QStringLiteral("pyatspi is not installed (scripts/setup installs python3-pyatspi)");
        if (!home.isValid())
            return QStringLiteral("no temporary folder");
        env = DesktopSession::environment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        const QString why = session.start(true, env);
        if (!why.isEmpty())
            return why;
        app = std::make_unique<WatchedProgram>(program, args, env);
        if (!session.waitForFront(app->pid()))
            failure = name + QStringLiteral(" never came to the front");
        return QString();
    }
    void TearDown() override { app.reset(); }

    QJsonObject request(const QJsonObject& r) { return session.tool->request(r, 30000); }
    QJsonObject ok(const QJsonObject& r) {
        const QJsonObject reply = request(r);
        EXPECT_EQ(reply.value("ok"), QJsonValue(true)) << errorOf(reply).toStdString();
        return reply;
    }
    QJsonObject state() { return ok({{"op", "state"}}).value("state").toObject(); }
    // Polls the front window's title until it is `title`.
    QString waitForWindow(const QString& title, int timeoutMs = 10000) {
        QElapsedTimer timer;
        timer.start();
        QString shown;
        while ((shown = state().value("window").toString()) != title && timer.elapsed() < timeoutMs)
            QThread::msleep(100);
        return shown;
    }

    QTemporaryDir home;
    QProcessEnvironment env;
    DesktopSession session;
    std::unique_ptr<WatchedProgram> app;
    QString failure;
};

} // namespace

// A modal dialog is a window of its application: found, read and closed through the tool
// while it shows, and the menu reply names the application.
TEST_F(RealProgram, MousepadsModalFileChooserFromItsMenu) {
    const QString why = start(QStringLiteral("mousepad"), {});
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    const QString editor = state().value("window").toString();

    // The running editor is known by its own entry, not by its settings entry.
    EXPECT_EQ(state().value("bundleId").toString(), QStringLiteral("org.xfce.mousepad"));

    QElapsedTimer timer;
    timer.start();
    const QJsonObject menu = ok({{"op", "menu"}, {"path", "File > Save As\u2026"}});
    EXPECT_EQ(menu.value("app").toString(), QStringLiteral("mousepad"));
    EXPECT_TRUE(menu.value("menu").toString().startsWith(QStringLiteral("File > Save As")));
    ASSERT_EQ(waitForWindow(QStringLiteral("Save As")), QStringLiteral("Save As"));
    EXPECT_LT(timer.elapsed(), 5000);

    // The oracle sees the same: the chooser is the application's active window.
    const QJsonArray windows = oracle(app->pid()).value("windows").toArray();
    bool chooserActive = false;
    for (const QJsonValue& w : windows)
        chooserActive = chooserActive || (w.toObject().value("name").toString() == u"Save As" &&
                                          w.toObject().value("active").toBool());
    EXPECT_TRUE(chooserActive) << QJsonDocument(windows).toJson().toStdString();

    timer.restart();
    for (const QJsonObject& find :
         {QJsonObject{{"op", "ui_find"}, {"query", "cancel"}},
          QJsonObject{{"op", "ui_find"}, {"query", "cancel"}, {"app", "mousepad"}}}) {
        const QJsonObject found = ok(find);
        EXPECT_EQ(found.value("app").toString(), QStringLiteral("mousepad"));
        EXPECT_EQ(found.value("window").toString(), QStringLiteral("Save As"));
        const QJsonArray elements = found.value("elements").toArray();
        ASSERT_FALSE(elements.isEmpty());
        EXPECT_EQ(elements[0].toObject().value("label").toString(), QStringLiteral("Cancel"));
    }
    EXPECT_LT(timer.elapsed(), 3000);

    ok({{"op", "ui_press"}, {"query", "cancel"}, {"roles", QJsonArray{"button"}}});
    EXPECT_EQ(waitForWindow(editor), editor);
}

// A text editor takes typed text exactly, repeated keys included, without the pause that
// keys of a calculator need between repeats.
TEST_F(RealProgram, MousepadTakesTwoThousandTypedCharactersExactly) {
    const QString why = start(QStringLiteral("mousepad"), {});
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    QString text;
    const QString line = QStringLiteral("aa bb  cc 1100 \u00e9\u00e9 == -- zz ");
    while (text.size() < 2000)
        text += line;
    text.truncate(2000);
    QElapsedTimer timer;
    timer.start();
    ok({{"op", "type"}, {"text", text}});
    const qint64 took = timer.elapsed();
    QString typed;
    for (int i = 0; i < 30 && typed != text; ++i) {
        typed = oracle(app->pid()).value("text").toString();
        if (typed != text)
            QThread::msleep(100);
    }
    EXPECT_EQ(typed, text);
    // 3.5 ms a character; with a pause per repeat it would take about 100 ms per space.
    EXPECT_LT(took, 20000);
}

// "open" with the running editor's name and a file opens the file in the editor.
TEST_F(RealProgram, MousepadOpensAFileThroughItsOwnEntry) {
    const QString why = start(QStringLiteral("mousepad"), {});
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    const QString notes = home.filePath(QStringLiteral("shopping-notes.txt"));
    {
        QFile f(notes);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("milk\n");
    }
    const QJsonObject r = ok({{"op", "open"}, {"app", "mousepad"}, {"path", notes}});
    EXPECT_EQ(r.value("opened").toString(), QStringLiteral("file ") + notes);
    QElapsedTimer timer;
    timer.start();
    QString title;
    while (!(title = state().value("window").toString()).contains(u"shopping-notes.txt") &&
           timer.elapsed() < 10000)
        QThread::msleep(100);
    EXPECT_TRUE(title.contains(u"shopping-notes.txt")) << title.toStdString();
    EXPECT_FALSE(title.contains(u"Preferences")) << title.toStdString();
}

// Table cells are elements: those on screen in a list of 1,845 rows are found within the
// default budget, as the oracle sees them; a cut walk says "truncated".
TEST_F(RealProgram, ZenityListCellsOnScreen) {
    QStringList args = {QStringLiteral("--list"), QStringLiteral("--column=Name"),
                        QStringLiteral("--column=Value"), QStringLiteral("--width=600"),
                        QStringLiteral("--height=500")};
    for (int i = 0; i < 1845; ++i)
        args << QStringLiteral("row%1").arg(i) << QStringLiteral("value %1").arg(i);
    const QString why = start(QStringLiteral("zenity"), args);
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();

    const QJsonArray expected = oracle(app->pid()).value("cells").toArray();
    ASSERT_GT(expected.size(), 10);
    QElapsedTimer timer;
    timer.start();
    const QJsonObject found = ok({{"op", "ui_find"}, {"max", 300}});
    const qint64 took = timer.elapsed();
    QStringList cells;
    for (const QJsonValue& e : found.value("elements").toArray()) {
        if (e.toObject().value("role").toString() == u"cell")
            cells << e.toObject().value("label").toString();
    }
    cells.sort();
    QStringList wanted;
    for (const QJsonValue& v : expected)
        wanted << v.toString();
    wanted.sort();
    EXPECT_EQ(cells, wanted);
    EXPECT_LT(took, 2000);
    // A walk cut by its budget says so.
    EXPECT_EQ(ok({{"op", "ui_find"}, {"max", 300}, {"budgetMs", 100}}).value("truncated"), QJsonValue(true));
    const QJsonObject whole = ok({{"op", "ui_find"}, {"max", 300}, {"budgetMs", 20000}});
    EXPECT_FALSE(whole.contains("truncated")) << "a whole walk is not cut";

    // A row far below is off screen until the list scrolls to it; then a query finds it.
    EXPECT_TRUE(ok({{"op", "ui_find"}, {"query", "row1844"}}).value("elements").toArray().isEmpty());
    ok({{"op", "key"}, {"key", "end"}});
    QThread::msleep(300);
    const QJsonObject farReply = ok({{"op", "ui_find"}, {"query", "row1844"}});
    const QJsonArray far = farReply.value("elements").toArray();
    ASSERT_EQ(far.size(), 1) << QJsonDocument(farReply).toJson().toStdString();
    EXPECT_EQ(far[0].toObject().value("label").toString(), QStringLiteral("row1844"));
}
