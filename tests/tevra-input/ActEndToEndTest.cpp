// The act side against real programs on the session's display, under a window manager:
// the act fixture (which tells every effect it sees) and galculator, a GTK program.
#include "DesktopSession.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QPoint>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <csignal>

#include <gtest/gtest.h>

using namespace tevra::test;

namespace {

// One session, one tool and one fixture serve the whole suite, so the focus, the field texts and
// the ids of the last find carry over from test to test. A test therefore takes mark() before it
// acts and judges just the lines that come after it.
class ActOnFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // No handler for anything: an "open" here opens nothing.
        empty = new QTemporaryDir;
        // This changed environment goes to the session alone. The fixture below is started with
        // the plain one, so the empty XDG folders do not affect it.
        QProcessEnvironment env = DesktopSession::environment();
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS"})
            env.insert(QString::fromLatin1(name), empty->path());
        session = new DesktopSession;
        // An empty string means the session is up. Any other text is the reason it could not
        // start; it is kept here and SetUp skips the tests with it.
        skipReason = session->start(true, env);
        if (!skipReason.isEmpty())
            return;
        fixture = new WatchedProgram(QStringLiteral(TEVRA_INPUT_ACT_FIXTURE_EXE), {},
                                     DesktopSession::environment());
        // This does not stop the set-up: the text is kept, and SetUp fails the tests with it.
        if (!session->waitForFront(fixture->pid()))
            setupFailure = QStringLiteral("the fixture never came to the front");
        // Its pad, in screen coordinates.
        const QStringList pad = fixture->waitFor(QStringLiteral("pad ")).mid(4).split(u',');
        // The four numbers are left, top, width and height: "pad 100,200,300,160" gives the centre
        // 250,280. A line without four parts leaves padCentre null, which SetUp refuses, so no
        // test clicks at a made-up place.
        if (pad.size() == 4)
            padCentre = QPoint(pad[0].toInt() + pad[2].toInt() / 2, pad[1].toInt() + pad[3].toInt() / 2);
    }
    static void TearDownTestSuite() {
        // The reverse of the order of creation: the program goes while its display is still there,
        // and the folder the session's environment points to goes last. After a skipped set-up
        // fixture is still null, which delete accepts.
        delete fixture;
        fixture = nullptr;
        delete session;
        session = nullptr;
        delete empty;
        empty = nullptr;
    }
    void SetUp() override {
        if (!skipReason.isEmpty())
            GTEST_SKIP() << skipReason.toStdString();
        ASSERT_TRUE(setupFailure.isEmpty()) << setupFailure.toStdString();
        ASSERT_FALSE(padCentre.isNull());
    }

    static QJsonObject request(const QJsonObject& r) { return session->tool->request(r, 20000); }
    // Checks with EXPECT, not ASSERT, because a function that returns a value cannot use ASSERT. A
    // refused request is reported with its error and the test runs on with the reply it got.
    static QJsonObject ok(const QJsonObject& r) {
        const QJsonObject reply = request(r);
        EXPECT_EQ(reply.value("ok"), QJsonValue(true)) << errorOf(reply).toStdString();
        return reply;
    }
    // The fixture's effects after its first `from` lines, after a short settle.
    static QStringList effects(qsizetype from, int settleMs = 400) {
        // The cut comes before the filter because mark() counts the "pad" lines too. Filtering
        // first would shift the index and drop real effects.
        QStringList seen = fixture->lines(settleMs).mid(from);
        seen.removeIf([](const QString& l) { return l.startsWith(u"pad "); });
        return seen;
    }
    // The short settle lets late lines of the step before be counted as old, so that they do not
    // show up among the effects of the next one.
    static qsizetype mark() { return fixture->lines(100).size(); }
    // The last effect after `from` once `line` has come (a loaded machine types slowly);
    // "<none>" when nothing came.
    static QString lastEffectOnceSeen(qsizetype from, const QString& line) {
        // The result of the wait is not needed. What counts is the last line after the settle in
        // effects(), so a further change that follows the wanted line still makes the comparison
        // fail.
        fixture->waitFor(line, 5000, from);
        const QStringList seen = effects(from);
        return seen.isEmpty() ? QStringLiteral("<none>") : seen.last();
    }

    static inline QTemporaryDir* empty = nullptr;
    static inline DesktopSession* session = nullptr;
    static inline WatchedProgram* fixture = nullptr;
    static inline QString skipReason;
    static inline QString setupFailure;
    static inline QPoint padCentre;
};

} // namespace

TEST_F(ActOnFixture, PressByIdAndByQuery) {
    const QJsonObject found = ok({{"op", "ui_find"}, {"query", "save"}});
    const QJsonArray elements = found.value("elements").toArray();
    ASSERT_FALSE(elements.isEmpty());
    // An ASSERT, since the press below names its target by position: id 0 must be the Save button
    // or the rest of the test presses something else.
    ASSERT_EQ(elements[0].toObject().value("label").toString(), QStringLiteral("Save"));
    qsizetype from = mark();
    QJsonObject r = ok({{"op", "ui_press"}, {"element", 0}});
    EXPECT_EQ(r.value("pressed").toString(), QStringLiteral("button \"Save\""));
    EXPECT_EQ(r.value("method").toString(), QStringLiteral("AXPress"));
    EXPECT_EQ(fixture->waitFor(QStringLiteral("clicked"), 3000, from), QStringLiteral("clicked Save"));

    from = mark();
    // The query matches whatever its case. With "click" the button is pressed with the mouse and
    // not through its accessibility action, and the reply's method tells the two apart.
    r = ok({{"op", "ui_press"}, {"query", "APPLY"}, {"click", true}});
    EXPECT_EQ(r.value("method").toString(), QStringLiteral("click"));
    EXPECT_EQ(fixture->waitFor(QStringLiteral("clicked"), 3000, from), QStringLiteral("clicked Apply"));
    // id 0 now names what was pressed.
    EXPECT_EQ(ok({{"op", "ui_press"}, {"element", 0}}).value("pressed").toString(),
              QStringLiteral("button \"Apply\""));

    // A query of blanks counts as no target at all, which is a different error from a query that
    // matches nothing; that one is repeated in the message.
    EXPECT_EQ(errorOf(request({{"op", "ui_press"}, {"query", "   "}})),
              QStringLiteral("missing_target: pass element (an id from the last find) or query"));
    EXPECT_EQ(errorOf(request({{"op", "ui_press"}, {"query", "no such control"}})),
              QStringLiteral("not_found:no such control"));
    // The result is dropped on purpose. Its settle gives the last successful press of Apply time
    // to be reported, so that the mark() on the next line counts it as old and the 300 ms after it
    // must stay empty.
    effects(from);
    EXPECT_EQ(effects(mark(), 300), QStringList()) << "nothing is pressed by a failed request";
}

TEST_F(ActOnFixture, SetTextReplacesAndSubmits) {
    qsizetype from = mark();
    // "submit" adds a Return after the text. It is not part of the count: "Bob" gives 3 chars.
    QJsonObject r = ok({{"op", "ui_set_text"}, {"query", "customer"}, {"text", "Bob"}, {"submit", true}});
    EXPECT_EQ(r.value("typedInto").toString(), QStringLiteral("textfield \"Customer\""));
    EXPECT_EQ(r.value("chars").toInt(), 3);
    EXPECT_EQ(r.value("submitted"), QJsonValue(true));
    EXPECT_EQ(effects(from),
              (QStringList{QStringLiteral("text Customer=Bob"), QStringLiteral("return Customer")}));

    from = mark();
    // Without replacement the text is added to what the step above left: "Bob" and " & Co" make
    // "Bob & Co". Typing may be reported in several steps, so just the final value is compared.
    ok({{"op", "ui_set_text"}, {"query", "customer"}, {"text", " & Co"}, {"replace", false}});
    EXPECT_EQ(lastEffectOnceSeen(from, QStringLiteral("text Customer=Bob & Co")),
              QStringLiteral("text Customer=Bob & Co"));

    // A line break is a Return; what was there is replaced (Control+A, then typing).
    from = mark();
    ok({{"op", "ui_set_text"}, {"query", "customer"}, {"text", "x\ny"}});
    const QStringList seen = effects(from);
    // The Return leaves the field's text in place, so the second letter joins the first: "x", then
    // the Return, then "xy".
    EXPECT_EQ(seen, (QStringList{QStringLiteral("text Customer=x"), QStringLiteral("return Customer"),
                                 QStringLiteral("text Customer=xy")}));
    // Reads the value back through the tool as well, which shows that the focus stayed in the
    // field and that the tool's view agrees with the fixture's own report.
    EXPECT_EQ(
        ok({{"op", "state"}}).value("state").toObject().value("focused").toObject().value("value").toString(),
        QStringLiteral("xy"));
}

TEST_F(ActOnFixture, TypesCharactersOutsideTheKeymapAndKeysWithModifiers) {
    // Empties the field and leaves the focus in it. The "type" request below names no target, so
    // its text goes to whatever has the focus.
    ok({{"op", "ui_set_text"}, {"query", "customer"}, {"text", ""}});
    qsizetype from = mark();
    // The last character lies outside Unicode's basic plane and takes two UTF-16 units in a
    // QString, so typing unit by unit would break it.
    ok({{"op", "type"}, {"text", "Zo\u00eb \u20ac5 \U0001F600"}});
    const QString typed = QStringLiteral("text Customer=Zo\u00eb \u20ac5 \U0001F600");
    EXPECT_EQ(lastEffectOnceSeen(from, typed), typed);

    // Moves the focus from the text field to the pad, where key presses are reported as "key"
    // lines. The mark is taken after it so that the click's own press and release are not counted.
    ok({{"op", "click"}, {"x", padCentre.x()}, {"y", padCentre.y()}});
    from = mark();
    // Modifier names are accepted in any case, and "cmd" is pressed as Control: the fixture sees
    // Ctrl+A.
    ok({{"op", "key"}, {"key", "A"}, {"modifiers", QJsonArray{"CMD"}}});
    // Four names make three modifiers, because "ctrl" and "command" are the same key here: the
    // fixture sees Ctrl+Alt+Shift+F5.
    ok({{"op", "key"}, {"key", "f5"}, {"modifiers", QJsonArray{"shift", "alt", "ctrl", "command"}}});
    ok({{"op", "key"}, {"key", "pagedown"}});
    // A valid modifier stands before the unknown one, so a tool that pressed keys while still
    // reading the list would leave Shift down.
    EXPECT_EQ(errorOf(request({{"op", "key"}, {"key", "a"}, {"modifiers", QJsonArray{"shift", "hyper"}}})),
              QStringLiteral("unknown_modifier:hyper"));
    // The same with a good modifier and an unknown key: the request must fail without Shift
    // staying behind.
    EXPECT_EQ(errorOf(request({{"op", "key"}, {"key", "f13"}, {"modifiers", QJsonArray{"shift"}}})),
              QStringLiteral("unknown_key:f13"));
    // After the failures no modifier is left down: a plain key is plain.
    ok({{"op", "key"}, {"key", "b"}});
    // The list is exact, so it also shows that the two refused requests sent no key, and "key B"
    // without "Shift+" shows that nothing was held.
    EXPECT_EQ(effects(from),
              (QStringList{QStringLiteral("key Ctrl+A"), QStringLiteral("key Ctrl+Alt+Shift+F5"),
                           QStringLiteral("key PgDown"), QStringLiteral("key B")}));
}

TEST_F(ActOnFixture, MouseClicksDragsAndScrolls) {
    const int x = padCentre.x(), y = padCentre.y();
    const QString at = QStringLiteral("%1,%2").arg(x).arg(y);
    qsizetype from = mark();
    ok({{"op", "click"}, {"x", x}, {"y", y}, {"count", 2}});
    // Coordinates are rounded, not cut off: with y = 280, 279.6 must land on 280, where cutting
    // would give 279. A count below one still makes one click, as the single right press and
    // release show.
    ok({{"op", "click"}, {"x", x + 0.4}, {"y", y - 0.4}, {"button", "right"}, {"count", -3}});
    // The second press of the pair is reported as "double" and not as "press", so this order also
    // proves that the two clicks came close enough together to count as a double click.
    EXPECT_EQ(effects(from, 600),
              (QStringList{QStringLiteral("press left ") + at, QStringLiteral("release left ") + at,
                           QStringLiteral("double left ") + at, QStringLiteral("release left ") + at,
                           QStringLiteral("press right ") + at, QStringLiteral("release right ") + at}));

    from = mark();
    ok({{"op", "drag"}, {"fromX", x - 100}, {"fromY", y - 40}, {"toX", x + 20}, {"toY", y + 20}});
    QStringList seen = effects(from);
    // Stops the test before first() and last() are taken from a list that may be empty.
    ASSERT_GE(seen.size(), 3);
    EXPECT_EQ(seen.first(), QStringLiteral("press left %1,%2").arg(x - 100).arg(y - 40));
    EXPECT_EQ(seen.last(), QStringLiteral("release left %1,%2").arg(x + 20).arg(y + 20));
    // The pointer has to travel in steps, since programs often ignore a drag that jumps straight
    // to its end. The exact number of steps is left open; six is the least accepted.
    EXPECT_GE(seen.filter(QRegularExpression(QStringLiteral("^drag "))).size(), 6);

    from = mark();
    // Distances become whole wheel notches of 120: -130 gives two notches down, 70 gives one
    // sideways, and the 1 in the next request still gives one, so a small scroll is not lost. The
    // vertical part is sent before the horizontal one.
    ok({{"op", "scroll"}, {"x", x}, {"y", y}, {"dy", -130}, {"dx", 70}});
    ok({{"op", "scroll"}, {"x", x}, {"y", y}, {"dy", 1}});
    EXPECT_EQ(effects(from),
              (QStringList{QStringLiteral("wheel 0,-120 ") + at, QStringLiteral("wheel 0,-120 ") + at,
                           QStringLiteral("wheel 120,0 ") + at, QStringLiteral("wheel 0,120 ") + at}));

    // "down" and "up" are separate: the button stays down in between.
    from = mark();
    ok({{"op", "down"}, {"x", x}, {"y", y}, {"button", "middle"}});
    // A move reported as "drag" is the proof that the middle button is still held between the two
    // requests.
    ok({{"op", "move"}, {"x", x + 10}, {"y", y}});
    ok({{"op", "up"}, {"x", x + 10}, {"y", y}, {"button", "middle"}});
    EXPECT_EQ(effects(from), (QStringList{QStringLiteral("press middle ") + at,
                                          QStringLiteral("drag %1,%2").arg(x + 10).arg(y),
                                          QStringLiteral("release middle %1,%2").arg(x + 10).arg(y)}));
}

TEST_F(ActOnFixture, MenusNestedDisabledAndMissing) {
    qsizetype from = mark();
    // Each part of the path matches without regard to case and may be just a piece of the title:
    // "recent" finds "Recent Projects" and "alpha" finds "Project Alpha". The reply gives the full
    // titles, so a caller learns what was really chosen.
    QJsonObject r = ok({{"op", "menu"}, {"path", "file > recent > alpha"}});
    EXPECT_EQ(r.value("menu").toString(), QStringLiteral("File > Recent Projects > Project Alpha"));
    EXPECT_EQ(r.value("app").toString(), QStringLiteral("ActFixture"));
    EXPECT_EQ(fixture->waitFor(QStringLiteral("menu"), 3000, from),
              QStringLiteral("menu File > Recent Projects > Project Alpha"));

    // A path may also be an array. The title is found without its ellipsis, and the error repeats
    // it as the menu shows it, ellipsis included. A disabled item is told apart from a missing
    // one.
    EXPECT_EQ(errorOf(request({{"op", "menu"}, {"path", QJsonArray{"File", "Export PDF"}}})),
              QStringLiteral("menu_item_disabled:File > Export PDF\u2026"));
    // The trailing ">" leaves an empty last part, so no name stands before the dash and the error
    // lists what the File menu offers, in lower case and without ellipses.
    EXPECT_EQ(errorOf(request({{"op", "menu"}, {"path", "File >"}, {"app", "actfixture"}})),
              QStringLiteral("menu_item_not_found: \u2014 options: new window, recent projects, export pdf"));
    EXPECT_EQ(errorOf(request({{"op", "menu"}, {"path", "Edit > Paste"}})),
              QStringLiteral("menu_item_not_found:Paste \u2014 options: select all"));
    from = mark();
    ok({{"op", "menu"}, {"path", QJsonArray{"Edit", "Select All"}}});
    EXPECT_EQ(effects(from), QStringList{QStringLiteral("menu Edit > Select All")});
}

TEST_F(ActOnFixture, ToolkitControlsHaveTheirRoles) {
    // An editable combo box is a combo box, one that only offers choices a pop-up; Qt names
    // both by their current text.
    const QJsonArray found =
        ok({{"op", "ui_find"}, {"roles", QJsonArray{"combobox", "popup"}}}).value("elements").toArray();
    QStringList seen;
    // Joining role and label lets the one comparison below check the pairs, their order and that
    // nothing else was found.
    for (const QJsonValue& e : found)
        seen << e.toObject().value("role").toString() + u':' + e.toObject().value("label").toString();
    EXPECT_EQ(seen, (QStringList{QStringLiteral("combobox:Norway"), QStringLiteral("popup:Small")}));
}

TEST_F(ActOnFixture, PasswordsAndRequestTextsStayOutOfRepliesAndTheLog) {
    const QJsonObject found = ok({{"op", "ui_find"}, {"query", "password"}});
    ASSERT_FALSE(found.value("elements").toArray().isEmpty());
    const QJsonObject field = found.value("elements").toArray()[0].toObject();
    EXPECT_EQ(field.value("role").toString(), QStringLiteral("passwordfield"));
    // The key itself must be missing. An empty or masked value would already tell a caller
    // something about the field.
    EXPECT_FALSE(field.contains("value"));
    ok({{"op", "ui_set_text"}, {"element", 0}, {"text", "s3cret-typed"}});
    const QJsonObject focused = ok({{"op", "state"}}).value("state").toObject().value("focused").toObject();
    // Compares the whole object, so an added key such as "value" fails the test even if its
    // content looks harmless.
    EXPECT_EQ(focused, (QJsonObject{{"role", "passwordfield"}, {"label", "Password"}}));
    // Asks for as much as a find can be made to return here, with texts and a high limit, and
    // searches the raw JSON, so a password under an unexpected key is caught too. The second word
    // is one this test does not type itself.
    const QByteArray replies =
        QJsonDocument(ok({{"op", "ui_find"}, {"includeText", true}, {"max", 300}})).toJson();
    EXPECT_FALSE(replies.contains("s3cret") || replies.contains("hunter2"));

    // Requests whose fields must never reach the diagnostics on standard error.
    request({{"op", "open"}, {"url", "https://s3cret-url.example"}, {"waitMs", 0}});
    // These go through request() and not ok(), because whether they succeed does not matter; just
    // what they leave in the log does.
    request({{"op", "open"}, {"path", "/s3cret-path/none"}});
    request({{"op", "ui_press"}, {"query", "s3cret-query"}});
    request({{"op", "menu"}, {"path", "s3cret > menu"}});
    // Puts the focus into an ordinary field, so that the "type" request below has somewhere to go.
    ok({{"op", "ui_set_text"}, {"query", "customer"}, {"text", ""}});
    ok({{"op", "type"}, {"text", "s3cret-text \u00e9"}});
    ok({{"op", "state"}});
    // Takes all that the tool has written to standard error and that was not read before. As the
    // tool is shared by the suite, output from earlier tests can be in it.
    const QByteArray log = session->tool->process().readAllStandardError();
    EXPECT_FALSE(log.contains("s3cret")) << log.toStdString();
    EXPECT_FALSE(log.contains("hunter2")) << log.toStdString();
}

namespace {

// galculator, a GTK program no one here wrote.
class ActOnGalculator : public ::testing::Test {
protected:
    void SetUp() override {
        const QString galculator = QStandardPaths::findExecutable(QStringLiteral("galculator"));
        if (galculator.isEmpty())
            GTEST_SKIP() << "galculator is not installed (scripts/setup installs it)";
        home.reset(new QTemporaryDir);
        QProcessEnvironment env = DesktopSession::environment();
        env.insert(QStringLiteral("HOME"), home->path()); // its own settings, basic mode
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home->path());
        // windowManager() is virtual and is asked here, not in a constructor, so a derived
        // fixture's answer counts.
        const QString why = session.start(windowManager(), env);
        if (!why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        program.reset(new WatchedProgram(galculator, {}, env));
        ASSERT_TRUE(session.waitForFront(program->pid())) << "galculator never came to the front";
    }
    // The program ends before its home folder is removed, as it may still use its settings there.
    // The session is a member and goes later, with the fixture object, so the display outlives the
    // program.
    void TearDown() override {
        program.reset();
        home.reset();
    }
    virtual bool windowManager() const { return true; }

    QJsonObject ok(const QJsonObject& r) {
        const QJsonObject reply = session.tool->request(r, 20000);
        EXPECT_EQ(reply.value("ok"), QJsonValue(true)) << errorOf(reply).toStdString();
        return reply;
    }
    // What the calculator shows.
    QString display() {
        const QJsonArray shown =
            ok({{"op", "ui_find"}, {"roles", QJsonArray{"textarea"}}}).value("elements").toArray();
        return shown.isEmpty() ? QStringLiteral("<none>") : shown[0].toObject().value("value").toString();
    }
    QString waitForDisplay(const QString& wanted) {
        QString shown;
        // Asks up to 30 times with 100 ms between, about three seconds plus the time of the
        // requests. The last text read is returned even when it is not the wanted one, so a failed
        // comparison prints what was really shown.
        for (int i = 0; i < 30 && (shown = display()) != wanted; ++i)
            QThread::msleep(100);
        return shown;
    }

    DesktopSession session;
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<WatchedProgram> program;
};

// The same calculator and the same set-up, but the session is started without a window manager, so
// nothing there manages the focus or the order of windows.
class GalculatorWithoutWindowManager : public ActOnGalculator {
protected:
    bool windowManager() const override { return false; }
};

} // namespace

TEST_F(ActOnGalculator, PressesKeysTypesAndWalksMenus) {
    // Its keys are toggle buttons: they are listed and pressed as buttons.
    for (const char* key : {"7", "+", "2", "="}) {
        // The role keeps a short query such as "7" to the buttons, so the display, which may show
        // the same character, cannot be taken for the key.
        const QJsonObject r = ok({{"op", "ui_press"}, {"query", key}, {"roles", QJsonArray{"button"}}});
        EXPECT_EQ(r.value("pressed").toString(), QStringLiteral("button \"%1\"").arg(QLatin1String(key)));
        EXPECT_EQ(r.value("method").toString(), QStringLiteral("AXPress"));
    }
    EXPECT_EQ(waitForDisplay(QStringLiteral("9")), QStringLiteral("9"));
    // A key button pressed through its action stays down for about 100 ms; the same key
    // typed meanwhile is lost.
    QThread::msleep(300);

    // Typed into its window: digits and an operator that needs Shift.
    ok({{"op", "key"}, {"key", "escape"}});
    ok({{"op", "type"}, {"text", "12*3="}});
    EXPECT_EQ(waitForDisplay(QStringLiteral("36")), QStringLiteral("36"));

    // galculator drops a key pressed again within about 50 ms: repeated digits and repeated
    // keys across requests still all count.
    struct Sum {
        const char* typed;
        const char* shown;
    };
    // Each sum shows a lost key by its result: with one 4 missing, 44+1 would give 5 and not 45,
    // and with one 1 missing, 111*3 would give 33 and not 333. In 4*4 the repeated key has another
    // one in between.
    for (const Sum& sum : {Sum{"4*4=", "16"}, Sum{"44+1=", "45"}, Sum{"111*3=", "333"}}) {
        // Escape clears the last result, so the digits that follow start a new number.
        ok({{"op", "key"}, {"key", "escape"}});
        ok({{"op", "type"}, {"text", sum.typed}});
        EXPECT_EQ(waitForDisplay(QLatin1String(sum.shown)), QLatin1String(sum.shown)) << sum.typed;
    }
    ok({{"op", "key"}, {"key", "escape"}});
    for (const char* key : {"2", "2", "-", "1", "="})
        ok({{"op", "key"}, {"key", key}, {"modifiers", QJsonArray{}}});
    // The two 2s came in separate requests, so the pause between equal keys has to hold across
    // them: 22-1 is 21, while a lost 2 would give 1.
    EXPECT_EQ(waitForDisplay(QStringLiteral("21")), QStringLiteral("21"));

    const QJsonObject r = ok({{"op", "menu"}, {"path", "View > Scientific"}, {"app", "galculator"}});
    EXPECT_EQ(r.value("menu").toString(), QStringLiteral("View > Scientific Mode"));
    QJsonArray sin;
    // The function keys appear some time after the menu item is chosen, so the find is repeated up
    // to 30 times. This counts on a find without a match still being an ok reply, as ok() would
    // otherwise report a failure on each round.
    for (int i = 0; i < 30 && sin.isEmpty(); ++i) {
        sin = ok({{"op", "ui_find"}, {"query", "sin"}}).value("elements").toArray();
        if (sin.isEmpty())
            QThread::msleep(100);
    }
    EXPECT_FALSE(sin.isEmpty()) << "scientific mode shows its function keys";
    // Just the start of the message is compared, as the View menu may hold more entries after
    // these two.
    EXPECT_TRUE(
        errorOf(session.tool->request({{"op", "menu"}, {"path", "View >"}}))
            .startsWith(QStringLiteral("menu_item_not_found: \u2014 options: basic mode, scientific mode")));
}

TEST_F(GalculatorWithoutWindowManager, TheTopmostWindowIsInFront) {
    // No window manager and no focus set: the window on top is the front one.
    const QJsonObject state = ok({{"op", "state"}}).value("state").toObject();
    EXPECT_EQ(state.value("app").toString(), QStringLiteral("galculator"));
    EXPECT_EQ(state.value("bundleId").toString(), QStringLiteral("galculator"));
    // Pressing through accessibility needs no keyboard focus, so it must work here too; the 4 on
    // the display shows that it reached the program.
    ok({{"op", "ui_press"}, {"query", "4"}});
    EXPECT_EQ(waitForDisplay(QStringLiteral("4")), QStringLiteral("4"));
}

namespace {

// "open" through an XDG folder of its own: a stand-in application and a stand-in handler of
// https links and text files (the act fixture in its two modes), which note their starts.
class OpenThroughTheDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        // The quotes are part of the Exec line, where they keep a path with spaces together as one
        // argument.
        const QString fixture = QStringLiteral("\"" TEVRA_INPUT_ACT_FIXTURE_EXE "\"");
        write(QStringLiteral("data/applications/tevra-stub-app.desktop"),
              "[Desktop Entry]\nType=Application\nName=Tevra Stub App\nExec=" + fixture.toUtf8() +
                  " --app-name StubApp\n");
        // The launcher puts the opened links or files in place of %U. MimeType says what the
        // handler can open; the mimeapps.list below makes it the default for them.
        write(QStringLiteral("data/applications/tevra-stub-handler.desktop"),
              "[Desktop Entry]\nType=Application\nName=Tevra Stub Handler\nExec=" + fixture.toUtf8() +
                  " --handler %U\nMimeType=x-scheme-handler/https;text/plain;\n");
        write(QStringLiteral("config/mimeapps.list"),
              "[Default Applications]\nx-scheme-handler/https=tevra-stub-handler.desktop\n"
              "text/plain=tevra-stub-handler.desktop\n");
        write(QStringLiteral("notes.txt"), "some notes\n");
        // Runs after the common files are written and before the session starts, so a derived
        // fixture can add entries or replace files and the tool finds the final state.
        writeMore();
        QProcessEnvironment env = DesktopSession::environment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
        // The system-wide configuration folders are replaced by the test's own as well, so
        // defaults set on the machine cannot choose another program.
        env.insert(QStringLiteral("XDG_CONFIG_DIRS"), root.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_DIRS"), dataDirs());
        env.insert(QStringLiteral("TEVRA_STUB_LOG"), root.filePath(QStringLiteral("started.log")));
        const QString why = session.start(true, env);
        if (!why.isEmpty())
            GTEST_SKIP() << why.toStdString();
    }
    void TearDown() override {
        // A line reads "started StubApp 4242" and then any arguments; section 2 of it, counted
        // from 0, is the pid. The first loop asks them all to end, so that they can close side by
        // side while the second loop waits.
        const QStringList lines = started();
        for (const QString& line : lines)
            ::kill(pid_t(line.section(u' ', 2, 2).toInt()), SIGTERM);
        // Gone before the next test, so no window of these takes its focus.
        for (const QString& line : lines) {
            const pid_t pid = pid_t(line.section(u' ', 2, 2).toInt());
            // Signal 0 sends nothing and just tells whether the process is there. The wait is at
            // most five seconds for each program; one that is still running then is killed.
            for (int i = 0; i < 50 && ::kill(pid, 0) == 0; ++i)
                QThread::msleep(100);
            ::kill(pid, SIGKILL);
        }
    }
    // The system's data folders: its file types, for opening files.
    virtual QString dataDirs() { return QStringLiteral("/usr/share"); }
    virtual void writeMore() {}
    QByteArray stub(const QByteArray& name, const QByteArray& appName, const QByteArray& more) {
        // appName goes into the Exec line without quotes, so it can carry more arguments:
        // "EditorSettings --preferences" becomes a name and an option. The text in "more" follows
        // as whole lines and brings its own line breaks.
        return "[Desktop Entry]\nType=Application\nName=" + name +
               "\nExec=\"" TEVRA_INPUT_ACT_FIXTURE_EXE "\" --app-name " + appName + "\n" + more;
    }

    void write(const QString& name, const QByteArray& text) {
        QDir().mkpath(QFileInfo(root.filePath(name)).path());
        // Opening for writing empties an existing file, so a second write to the same name
        // replaces the first. The file is closed when f goes out of scope.
        QFile f(root.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QStringList started() {
        QFile f(root.filePath(QStringLiteral("started.log")));
        // No log means that nothing has been started yet, which is an empty list and not an error.
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    QJsonObject open(const QJsonObject& r) { return session.tool->request(r, 30000); }

    // Declared before the session and so destroyed after it: the folder is still there while the
    // session is being taken down.
    QTemporaryDir root;
    DesktopSession session;
};

} // namespace

TEST_F(OpenThroughTheDesktop, AnApplicationFromItsEntry) {
    // The name is matched against the entry's Name without regard to case. The reply gives the
    // entry's file name without its suffix in "opened" and its Name in "openedApp".
    const QJsonObject r = open({{"op", "open"}, {"app", "tevra stub app"}, {"withState", true}});
    ASSERT_EQ(r.value("ok"), QJsonValue(true)) << errorOf(r).toStdString();
    EXPECT_EQ(r.value("opened").toString(), QStringLiteral("app tevra-stub-app"));
    EXPECT_EQ(r.value("openedApp").toString(), QStringLiteral("Tevra Stub App"));
    EXPECT_EQ(r.value("inFront"), QJsonValue(true));
    ASSERT_EQ(started().size(), 1);
    EXPECT_TRUE(started()[0].startsWith(QStringLiteral("started StubApp "))) << started()[0].toStdString();

    // The running program is known by its entry's identifier.
    ASSERT_TRUE(session.waitForFront(started()[0].section(u' ', 2, 2).toLongLong()));
    const QJsonObject state = open({{"op", "state"}}).value("state").toObject();
    // The program calls itself StubApp, so this identifier can come just from linking the running
    // process to the entry it was started from.
    EXPECT_EQ(state.value("bundleId").toString(), QStringLiteral("tevra-stub-app"));
    // The entry's identifier also works as the "app" of a find, while the reply names the program
    // as it names itself.
    const QJsonObject found = open({{"op", "ui_find"}, {"app", "tevra-stub-app"}, {"query", "save"}});
    EXPECT_EQ(found.value("app").toString(), QStringLiteral("StubApp")) << errorOf(found).toStdString();

    // A name that fits nothing starts nothing and is answered with the closest entries, here the
    // two that share "tevra stub" with it.
    EXPECT_EQ(
        errorOf(open({{"op", "open"}, {"app", "tevra stub zzz"}})),
        QStringLiteral("app_not_found:tevra stub zzz \u2014 similar: Tevra Stub App, Tevra Stub Handler"));
}

namespace {

// Only stub entries, no system ones: each job's program is one of them.
class OpenJobsThroughTheDesktop : public OpenThroughTheDesktop {
protected:
    // This folder is never created, so no installed program can take a job that is meant for a
    // stub.
    QString dataDirs() override { return root.filePath(QStringLiteral("none")); }
    void writeMore() override {
        const QString apps = QStringLiteral("data/applications/");
        // A decoy: it has the same two settings categories as Control Centre and comes before it
        // by file name, so taking the first entry that fits would open the wrong program.
        write(apps + QStringLiteral("tevra-stub-a-editor-settings.desktop"),
              stub("Editor Settings", "EditorSettings --preferences",
                   "Categories=GTK;Settings;DesktopSettings;\n"));
        write(apps + QStringLiteral("tevra-stub-control.desktop"),
              stub("Control Centre", "StubControl", "Categories=Settings;DesktopSettings;\n"));
        // Files and Folders both fit the job "files", one by its category and one by handling
        // inode/directory. The test expects the handler to win.
        write(apps + QStringLiteral("tevra-stub-files.desktop"),
              stub("Stub Files", "StubFiles", "Categories=System;FileManager;\n"));
        write(apps + QStringLiteral("tevra-stub-folders.desktop"),
              stub("Stub Folders", "StubFolders", "MimeType=inode/directory;\n"));
        write(apps + QStringLiteral("tevra-stub-console.desktop"),
              stub("Stub Console", "StubConsole", "Categories=System;TerminalEmulator;\n"));
        write(apps + QStringLiteral("tevra-stub-abacus.desktop"),
              stub("Stub Abacus", "StubAbacus", "Categories=Utility;Calculator;\n"));
        // Replaces the list the base fixture wrote: folders get a default handler, text files keep
        // theirs, and the https default is gone.
        write(QStringLiteral("config/mimeapps.list"),
              "[Default Applications]\ninode/directory=tevra-stub-folders.desktop\n"
              "text/plain=tevra-stub-handler.desktop\n");
    }
};

} // namespace

// The spoken names of jobs start the program doing the job here, found by its entry.
TEST_F(OpenJobsThroughTheDesktop, JobNamesStartTheirPrograms) {
    const std::pair<const char*, const char*> cases[] = {
        {"files", "app tevra-stub-folders"},     // the folder handler before a file manager
        {"settings", "app tevra-stub-control"},  // the settings manager, not a program's settings
        {"notepad", "app tevra-stub-handler"},   // the text handler
        {"calculator", "app tevra-stub-abacus"}, //
        {"terminal", "app tevra-stub-console"},  //
    };
    for (const auto& [name, opened] : cases) {
        // With waitMs 0 the reply comes without waiting for a window, so the started programs are
        // not yet sure to be in the log; the loop further down waits for them.
        const QJsonObject r = open({{"op", "open"}, {"app", name}, {"waitMs", 0}});
        ASSERT_EQ(r.value("ok"), QJsonValue(true)) << name << ": " << errorOf(r).toStdString();
        EXPECT_EQ(r.value("opened").toString(), QLatin1String(opened)) << name;
    }
    QStringList names;
    // Gives the five programs up to five seconds to note their starts. If fewer do, the size check
    // below fails and prints the names that came.
    for (int i = 0; i < 50 && started().size() < 5; ++i)
        QThread::msleep(100);
    for (const QString& line : started())
        names << line.section(u' ', 1, 1);
    names.sort();
    // The handler is started in its handler mode, which names itself so.
    EXPECT_EQ(names.size(), 5) << names.join(u' ').toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("StubFolders")));
    EXPECT_TRUE(names.contains(QStringLiteral("StubControl")));
    EXPECT_TRUE(names.contains(QStringLiteral("StubConsole")));
    EXPECT_TRUE(names.contains(QStringLiteral("StubAbacus")));
}

TEST_F(OpenThroughTheDesktop, UrlsAndFilesWithTheirDefaultHandlers) {
    QJsonObject r = open({{"op", "open"}, {"url", " example.com/page?q=1"}});
    ASSERT_EQ(r.value("ok"), QJsonValue(true)) << errorOf(r).toStdString();
    EXPECT_EQ(r.value("opened").toString(), QStringLiteral("url https://example.com/page?q=1"));
    EXPECT_EQ(r.value("openedApp").toString(), QStringLiteral("Tevra Stub Handler"));
    EXPECT_EQ(r.value("inFront"), QJsonValue(true));
    EXPECT_EQ(r.value("pageReady"), QJsonValue(true));
    ASSERT_EQ(started().size(), 1);
    EXPECT_TRUE(started()[0].endsWith(QStringLiteral(" https://example.com/page?q=1")))
        << started()[0].toStdString();

    const QString notes = root.filePath(QStringLiteral("notes.txt"));
    r = open({{"op", "open"}, {"path", notes}, {"waitMs", 0}});
    ASSERT_EQ(r.value("ok"), QJsonValue(true)) << errorOf(r).toStdString();
    EXPECT_EQ(r.value("opened").toString(), QStringLiteral("file ") + notes);
    EXPECT_EQ(r.value("inFront"), QJsonValue(false)); // nothing waited for
    // Nothing was waited for in the request, so the handler's start is polled for, up to five
    // seconds, before the second line is read.
    for (int i = 0; i < 50 && started().size() < 2; ++i)
        QThread::msleep(100);
    ASSERT_EQ(started().size(), 2);
    // A launcher may fill %U with a file URL or with a plain path, so both are accepted.
    EXPECT_TRUE(started()[1].endsWith(QUrl::fromLocalFile(notes).toString()) || started()[1].endsWith(notes))
        << started()[1].toStdString();

    EXPECT_EQ(errorOf(open({{"op", "open"}, {"path", root.filePath(QStringLiteral("none.txt"))}})),
              QStringLiteral("no_such_file:") + root.filePath(QStringLiteral("none.txt")));
    // A link that already has a scheme keeps it and is not turned into https. No default is set
    // for ftp, so the error names the link and the scheme.
    EXPECT_EQ(errorOf(open({{"op", "open"}, {"url", "ftp://example.com/x"}})),
              QStringLiteral("open_failed:url ftp://example.com/x: no application is set to open ftp links"));
    // Still the two starts from above: neither the missing file nor the ftp link has started a
    // program.
    EXPECT_EQ(started().size(), 2);
}
