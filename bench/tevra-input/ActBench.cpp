// The act side at the scale agents use it: a press by query over a 3,800-element window and
// typing 1,000 characters, each beside a reference measured in the same run; a find over a
// zenity list of 3,690 cells, and the state while a GTK program's modal dialog shows, beside
// the state of its own window.
//   - over in-memory fakes: the tool's own cost (walk, ranking, the typing plan);
//   - live, when a display with the accessibility bus is there (scripts/headless-session):
//     the act fixture with 3,800 buttons under openbox, through AT-SPI and XTest: once with
//     the buttons in one scrolled grid (a container of 3,800 children), once in rows of 100
//     that all lie inside the window. The references are raw bus calls to the same window: one
//     cache GetItems call, and one GetRole per element, sent all at once.
#include "AtspiAccessibility.h"
#include "ElementActions.h"
#include "FakeEventSink.h"
#include "FakeReadSide.h"
#include "MenuWalker.h"
#include "SteadyClock.h"
#include "SyntheticInput.h"
#include "XTestEventSink.h"
#include "XdgAppCatalog.h"

#include <atspi/atspi.h>
#include <dbus/dbus.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <benchmark/benchmark.h>

using namespace tevra;
using namespace tevra::test;

namespace {

// Fills the InputDriver place that ElementActions needs with empty bodies, so any input a press
// might send adds no cost to the in-memory benchmark.
struct NoInput : InputDriver {
    void move(double, double) override {}
    void click(double, double, const QString&, std::int64_t) override {}
    void down(const QString&, double, double) override {}
    void up(const QString&, double, double) override {}
    void drag(double, double, double, double, const QString&) override {}
    void scroll(double, double, double, double) override {}
    void type(const QString&) override {}
    void key(const QString&, const QStringList&) override {}
};

// Lays the buttons out in groups of 20, the last group taking what remains: 45 buttons give 20, 20
// and 5. With 3,800 there are 190 rows, and "Item 3799" sits in row 189, column 19, at x 760 and y
// 5670, well inside the window's height of 100,000.
FakeRef buttonsWindow(int buttons) {
    std::vector<FakeRef> rows;
    for (int r = 0; r * 20 < buttons; ++r) {
        std::vector<FakeRef> cells;
        for (int c = 0; c < 20 && r * 20 + c < buttons; ++c) {
            auto b = node(QStringLiteral("AXButton"), QStringLiteral("Item %1").arg(r * 20 + c),
                          {double(c) * 40, double(r) * 30, 36, 24});
            b->actions = QStringList{QStringLiteral("AXPress")};
            cells.push_back(b);
        }
        rows.push_back(node(QStringLiteral("AXGroup"), QString(), {0, double(r) * 30, 800, 30}, cells));
    }
    return node(QStringLiteral("AXWindow"), QStringLiteral("Bench"), {0, 0, 1000, 100000}, rows);
}

// Cycles through a to z, or through the 40 characters U+0100 to U+0127. Neither cycle puts the
// same character twice in a row, so no same-key repeats enter the measurement.
QString text1000(bool outsideKeymap) {
    QString t;
    for (int i = 0; i < 1000; ++i)
        t += outsideKeymap ? QChar(0x100 + i % 40) : QChar(u'a' + i % 26);
    return t;
}

// Looks for the last button in tree order. The name exists only when the argument is at least
// 3800, since numbering starts at 0.
void BM_FindByQueryFake(benchmark::State& s) {
    FakeReadSide side;
    side.ax.addApp(1, QStringLiteral("Bench"), buttonsWindow(int(s.range(0))));
    side.state.enhancedPids.insert(1);
    for (auto _ : s)
        benchmark::DoNotOptimize(side.finder.doFind(
            {{QStringLiteral("query"), QStringLiteral("item 3799")}, {QStringLiteral("max"), 5}}));
}

void BM_PressByQueryFake(benchmark::State& s) {
    FakeReadSide side;
    side.ax.addApp(1, QStringLiteral("Bench"), buttonsWindow(int(s.range(0))));
    side.state.enhancedPids.insert(1);
    NoInput input;
    // Shares the fake side's reader and finder, so the press looks its element up in the same
    // in-memory window that the find benchmark walks.
    ElementActions actions(side.reader, side.finder, input);
    for (auto _ : s)
        benchmark::DoNotOptimize(actions.doPress({{QStringLiteral("query"), QStringLiteral("item 3799")}}));
}

void BM_TypePlanFake(benchmark::State& s) {
    FakeClock clock;
    FakeEventSink sink(clock);
    // Fewer than the 40 distinct characters of the second text, so that run cannot give each
    // character a spare of its own.
    sink.spares = 19;
    SyntheticInput input(sink, clock);
    const QString text = text1000(s.range(0) != 0);
    for (auto _ : s) {
        // Without this the sink's log would carry over from pass to pass, and later passes would
        // pay for the growth.
        sink.log.clear();
        input.type(text);
    }
    s.SetItemsProcessed(s.iterations() * 1000);
    s.SetLabel(s.range(0) ? "outside the keymap" : "in the keymap");
}

// The live desktop: openbox and the act fixture with 3,800 buttons, started once.
struct Live {
    QProcess wm;
    QProcess fixture;
    // From here on the order of the members matters: each object is built from ones declared above
    // it, and destruction runs in reverse, so a user goes before what it was given. Keep a new
    // member below everything it refers to.
    std::unique_ptr<XdgAppCatalog> catalog;
    std::unique_ptr<AtspiAccessibility> ax;
    SteadyClock clock;
    HelperState state;
    std::unique_ptr<AxReader> reader;
    std::unique_ptr<AppResolver> resolver;
    std::unique_ptr<ElementFinder> finder;
    XTestEventSink sink;
    std::unique_ptr<SyntheticInput> input;
    std::unique_ptr<ElementActions> actions;
    // Empty means the session is ready. Otherwise it holds the reason, and the pointers above may
    // still be null because the constructor returned early, so the benchmarks test this before
    // they touch anything else.
    QString unavailable;

    // Kept so that get() can tell whether the running fixture is the one asked for.
    QStringList fixtureArgs;

    // Reports failure through unavailable instead of throwing. The object stays in slot() either
    // way, so later benchmarks with the same arguments skip at once instead of repeating the whole
    // wait.
    explicit Live(const QStringList& args) : fixtureArgs(args) {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            unavailable = QStringLiteral("no display: run under scripts/headless-session");
            return;
        }
        catalog = std::make_unique<XdgAppCatalog>();
        ax = std::make_unique<AtspiAccessibility>(0.8, catalog.get());
        if (!ax->isTrusted()) {
            unavailable = QStringLiteral("the accessibility bus does not answer");
            return;
        }
        // Makes the fixture an X11 client, which XTest and openbox can reach, and has Qt publish
        // its accessibility tree without waiting for an assistive tool to be noticed.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        wm.setProcessEnvironment(env);
        wm.start(QStandardPaths::findExecutable(QStringLiteral("openbox")), {QStringLiteral("--sm-disable")});
        // A fixed pause that gives openbox time to take over the display before the fixture opens
        // its window; nothing here asks whether it has done so.
        QThread::msleep(300);
        fixture.setProcessEnvironment(env);
        // The benchmark does not read the fixture's output, so it is discarded instead of piling
        // up in QProcess's buffer.
        fixture.setStandardOutputFile(QProcess::nullDevice());
        fixture.start(QStringLiteral(TEVRA_INPUT_ACT_FIXTURE_EXE), args);
        reader = std::make_unique<AxReader>(*ax, clock, state);
        resolver = std::make_unique<AppResolver>(*reader, *catalog);
        finder = std::make_unique<ElementFinder>(*reader, *resolver);
        input = std::make_unique<SyntheticInput>(sink, clock);
        actions = std::make_unique<ElementActions>(*reader, *finder, *input);
        // Polls up to 100 times with 200 ms between, about 20 seconds plus the calls' own time,
        // until the front application has the fixture's process id. Matching the id, not a name,
        // keeps another program's window from being taken for it.
        for (int i = 0; i < 100; ++i) {
            ax->isTrusted(); // takes in the bus's news
            const auto front = reader->focusedAppElement();
            if (front && front->pid == fixture.processId())
                return;
            QThread::msleep(200);
        }
        unavailable = QStringLiteral("the fixture did not come to the front");
    }
    // Waits after each kill, so both processes are gone before a following session starts its own
    // openbox. After an early return neither was started, and these calls have nothing to do.
    ~Live() {
        fixture.kill();
        fixture.waitForFinished();
        wm.kill();
        wm.waitForFinished();
    }
    // Hands out the owning pointer itself, not the object, so that LiveProgram can end this
    // session from outside.
    static std::unique_ptr<Live>& slot() {
        static std::unique_ptr<Live> live;
        return live;
    }
    // One fixture at a time: asking for other arguments ends the one running.
    static Live& get(const QStringList& args = {QStringLiteral("--buttons"), QStringLiteral("3800")}) {
        std::unique_ptr<Live>& live = slot();
        if (!live || live->fixtureArgs != args) {
            // make_unique runs the new constructor before the assignment would destroy the old
            // object. Without this reset a second openbox and fixture would start while the first
            // pair still held the display.
            live.reset();
            live = std::make_unique<Live>(args);
        }
        return *live;
    }
    static Live& grid() { return get({QStringLiteral("--grid"), QStringLiteral("3800")}); }
};

// The fixture's application and every element of its front window, found once through
// libatspi, for the raw references.
struct RawTree {
    // Null when build() did not find the fixture's process on the desktop; the raw benchmarks
    // check it before sending.
    DBusConnection* bus = nullptr;
    std::string busName;
    std::vector<std::string> paths;

    static RawTree& get(Live& live) {
        static RawTree tree;
        static Live* builtFor = nullptr;
        if (builtFor != &live) {
            tree = build(int(live.fixture.processId()));
            builtFor = &live;
        }
        return tree;
    }

    // Walks the application breadth first with blocking GetChildren calls. It is slow, one round
    // trip per element, but callers run it ahead of their timed loops. An application that is not
    // found gives a tree with a null bus and no paths.
    static RawTree build(int pid) {
        RawTree t;
        AtspiAccessible* desktop = atspi_get_desktop(0);
        const int apps = atspi_accessible_get_child_count(desktop, nullptr);
        AtspiAccessible* app = nullptr;
        // Each child comes with a reference of its own. The ones that do not match are released at
        // once, while the match ends the loop and keeps its reference until the walk is over.
        for (int i = 0; i < apps && !app; ++i) {
            AtspiAccessible* a = atspi_accessible_get_child_at_index(desktop, i, nullptr);
            if (a && atspi_accessible_get_process_id(a, nullptr) == guint(pid))
                app = a;
            else if (a)
                g_object_unref(a);
        }
        g_object_unref(desktop);
        if (!app)
            return t;
        t.bus = ATSPI_OBJECT(app)->app->bus;
        // Copied into a std::string, as is the path below, so both outlast the release of app at
        // the end.
        t.busName = ATSPI_OBJECT(app)->app->bus_name;
        t.paths.push_back(ATSPI_OBJECT(app)->path);
        // The vector is both the result and the queue: children are appended while the loop reads
        // on, and the size is checked afresh each time. An index is needed because appending may
        // move the storage, which would break an iterator. With the application alone in it, the
        // first pass adds its windows, the next passes add their children, and the walk ends when
        // nothing new comes.
        for (std::size_t i = 0; i < t.paths.size(); ++i) {
            DBusMessage* m = dbus_message_new_method_call(t.busName.c_str(), t.paths[i].c_str(),
                                                          "org.a11y.atspi.Accessible", "GetChildren");
            DBusMessage* r = dbus_connection_send_with_reply_and_block(t.bus, m, 5000, nullptr);
            dbus_message_unref(m);
            // No reply within 5 seconds, or an error, leaves this element in the list but without
            // its descendants.
            if (!r)
                continue;
            DBusMessageIter it, array, ref;
            if (dbus_message_iter_init(r, &it) && dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_ARRAY) {
                dbus_message_iter_recurse(&it, &array);
                while (dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRUCT) {
                    dbus_message_iter_recurse(&array, &ref);
                    // Each entry is a pair of bus name and object path. This steps over the name,
                    // as the path alone is kept and is later called under the application's bus
                    // name.
                    dbus_message_iter_next(&ref);
                    const char* path = nullptr;
                    dbus_message_iter_get_basic(&ref, &path);
                    // The characters belong to the reply, so they have to be copied before the
                    // reply is released below.
                    t.paths.emplace_back(path);
                    dbus_message_iter_next(&array);
                }
            }
            dbus_message_unref(r);
        }
        g_object_unref(app);
        return t;
    }
};

void BM_FindByQueryLive(benchmark::State& s) {
    // Any starting of the session, with its wait of many seconds, happens here, outside the timed
    // loop.
    Live& live = Live::get();
    if (!live.unavailable.isEmpty())
        return s.SkipWithError(live.unavailable.toUtf8().constData());
    for (auto _ : s)
        benchmark::DoNotOptimize(live.finder->doFind(
            {{QStringLiteral("query"), QStringLiteral("item 3")}, {QStringLiteral("max"), 5}}));
}

void BM_PressByQueryLive(benchmark::State& s) {
    Live& live = Live::get();
    if (!live.unavailable.isEmpty())
        return s.SkipWithError(live.unavailable.toUtf8().constData());
    for (auto _ : s)
        benchmark::DoNotOptimize(
            live.actions->doPress({{QStringLiteral("query"), QStringLiteral("item 3")}}));
}

void BM_FindLastByQueryGridLive(benchmark::State& s) {
    Live& live = Live::grid();
    if (!live.unavailable.isEmpty())
        return s.SkipWithError(live.unavailable.toUtf8().constData());
    // One miss decides the label for good: totals of 1, 0 and 1 still end as "NOT FOUND". A fast
    // time with that label measures a failed search, not a quick one.
    bool found = true;
    for (auto _ : s) {
        const QJsonObject r = live.finder->doFind(
            {{QStringLiteral("query"), QStringLiteral("item 3799")}, {QStringLiteral("max"), 5}});
        found = found && r.value(QStringLiteral("total")).toInt() == 1;
    }
    s.SetLabel(found ? "found" : "NOT FOUND");
}

void BM_PressLastByQueryGridLive(benchmark::State& s) {
    Live& live = Live::grid();
    if (!live.unavailable.isEmpty())
        return s.SkipWithError(live.unavailable.toUtf8().constData());
    bool pressed = true;
    for (auto _ : s) {
        // An exception leaving the benchmark function would end the whole program, so a failed
        // press only changes the label. Its time still counts in the result.
        try {
            live.actions->doPress({{QStringLiteral("query"), QStringLiteral("item 3799")}});
        } catch (...) {
            pressed = false;
        }
    }
    s.SetLabel(pressed ? "pressed" : "NOT FOUND");
}

// Reference: one cache GetItems call to the fixture's application.
void BM_RawGetItemsGridLive(benchmark::State& s) {
    Live& live = Live::grid();
    if (!live.unavailable.isEmpty())
        return s.SkipWithError(live.unavailable.toUtf8().constData());
    RawTree& tree = RawTree::get(live);
    if (!tree.bus)
        return s.SkipWithError("the fixture is not on the bus");
    int items = 0;
    for (auto _ : s) {
        DBusMessage* m = dbus_message_new_method_call(tree.busName.c_str(), "/org/a11y/atspi/cache",
                                                      "org.a11y.atspi.Cache", "GetItems");
        DBusMessage* r = dbus_connection_send_with_reply_and_block(tree.bus, m, 5000, nullptr);
        dbus_message_unref(m);
        // Starts again for each call, so the label gives the size of the last reply and not a sum;
        // a call without an array in reply shows as 0.
        items = 0;
        DBusMessageIter it, array;
        if (r && dbus_message_iter_init(r, &it) && dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_ARRAY) {
            dbus_message_iter_recurse(&it, &array);
            // Steps through the entries without opening them, so the timing holds the call and a
            // bare count, with no decoding of the fields.
            for (; dbus_message_iter_get_arg_type(&array) != DBUS_TYPE_INVALID;
                 dbus_message_iter_next(&array))
                ++items;
        }
        if (r)
            dbus_message_unref(r);
    }
    s.SetLabel(std::to_string(items) + " items");
}

// Reference: one GetRole call per element of the application, all sent before the first
// reply is read: what one round of calls over the whole window costs on this bus.
void BM_RawRolePerElementGridLive(benchmark::State& s) {
    Live& live = Live::grid();
    if (!live.unavailable.isEmpty())
        return s.SkipWithError(live.unavailable.toUtf8().constData());
    RawTree& tree = RawTree::get(live);
    if (!tree.bus)
        return s.SkipWithError("the fixture is not on the bus");
    for (auto _ : s) {
        // Holds the calls in flight. Sending them all first lets the application work through its
        // queue while replies travel back, instead of paying a full round trip for each element.
        std::vector<DBusPendingCall*> pending;
        for (const std::string& path : tree.paths) {
            DBusMessage* m = dbus_message_new_method_call(tree.busName.c_str(), path.c_str(),
                                                          "org.a11y.atspi.Accessible", "GetRole");
            DBusPendingCall* p = nullptr;
            dbus_connection_send_with_reply(tree.bus, m, &p, 5000);
            dbus_message_unref(m);
            // The call can come back without a pending object when the connection is closed, and
            // there is then nothing to wait for.
            if (p)
                pending.push_back(p);
        }
        // Waits in sending order. A reply that came in early is kept by its pending call, so its
        // block returns at once, and the 5 second limit set on sending keeps a silent element from
        // holding the loop for ever.
        for (DBusPendingCall* p : pending) {
            dbus_pending_call_block(p);
            // Stealing passes the reply to this code, which must release it apart from the pending
            // call itself.
            if (DBusMessage* r = dbus_pending_call_steal_reply(p))
                dbus_message_unref(r);
            dbus_pending_call_unref(p);
        }
    }
    s.SetItemsProcessed(s.iterations() * std::int64_t(tree.paths.size()));
    s.SetLabel(std::to_string(tree.paths.size()) + " elements");
}

void BM_TypeLive(benchmark::State& s) {
    Live& live = Live::grid();
    if (!live.unavailable.isEmpty())
        return s.SkipWithError(live.unavailable.toUtf8().constData());
    const QString text = text1000(s.range(0) != 0);
    // XTest keys go to whatever has the keyboard focus, not to a chosen window, which is why the
    // session counts as ready only once the fixture is in front.
    for (auto _ : s)
        live.input->type(text);
    s.SetItemsProcessed(s.iterations() * 1000);
    s.SetLabel(s.range(0) ? "outside the keymap" : "in the keymap");
}

// Reference: the same 1,000 key strokes with no pauses, what XTest itself costs.
void BM_KeyStrokesLiveNoPauses(benchmark::State& s) {
    Live& live = Live::grid();
    if (!live.unavailable.isEmpty())
        return s.SkipWithError(live.unavailable.toUtf8().constData());
    // Loaded by hand because this benchmark goes straight to the sink and past SyntheticInput.
    live.sink.loadKeymap();
    const auto a = live.sink.lookup('a');
    if (!a)
        return s.SkipWithError("no key for a");
    for (auto _ : s) {
        // Counts a press and its release as one stroke, so 1,000 items stand for 2,000 events and
        // the rate compares directly with BM_TypeLive.
        for (int i = 0; i < 1000; ++i) {
            live.sink.key(a->keycode, true);
            live.sink.key(a->keycode, false);
        }
    }
    s.SetItemsProcessed(s.iterations() * 1000);
}

// A GTK program no one here wrote, under openbox, with the tool's read side (the act
// fixture's session is ended first: one window manager at a time).
struct LiveProgram {
    QProcess wm;
    QProcess program;
    std::unique_ptr<XdgAppCatalog> catalog;
    std::unique_ptr<AtspiAccessibility> ax;
    SteadyClock clock;
    HelperState state;
    std::unique_ptr<AxReader> reader;
    std::unique_ptr<AppResolver> resolver;
    std::unique_ptr<ElementFinder> finder;
    XTestEventSink sink;
    std::unique_ptr<SyntheticInput> input;
    std::unique_ptr<MenuWalker> menus;
    QString unavailable;
    QString name;
    // Read by the gap test on each call, so a benchmark can switch it without building a new
    // session; one that sets it has to put it back, as the session is shared.
    bool keepGap = false;

    LiveProgram(const QString& executable, const QStringList& args) : name(executable) {
        // Comes before every check, so the fixture's openbox is gone even if this program then
        // turns out to be unavailable.
        Live::slot().reset();
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            unavailable = QStringLiteral("no display: run under scripts/headless-session");
            return;
        }
        // Looked up before anything is started, so a program that is not installed is reported at
        // once and not after the 20 second wait for its window.
        const QString path = QStandardPaths::findExecutable(executable);
        if (path.isEmpty()) {
            unavailable = executable + QStringLiteral(" is not installed (scripts/setup installs it)");
            return;
        }
        catalog = std::make_unique<XdgAppCatalog>();
        ax = std::make_unique<AtspiAccessibility>(0.8, catalog.get());
        if (!ax->isTrusted()) {
            unavailable = QStringLiteral("the accessibility bus does not answer");
            return;
        }
        wm.start(QStandardPaths::findExecutable(QStringLiteral("openbox")), {QStringLiteral("--sm-disable")});
        QThread::msleep(300);
        program.setStandardOutputFile(QProcess::nullDevice());
        program.setStandardErrorFile(QProcess::nullDevice());
        program.start(path, args);
        reader = std::make_unique<AxReader>(*ax, clock, state);
        resolver = std::make_unique<AppResolver>(*reader, *catalog);
        finder = std::make_unique<ElementFinder>(*reader, *resolver);
        input = std::make_unique<SyntheticInput>(sink, clock);
        menus = std::make_unique<MenuWalker>(*reader, *resolver, input.get());
        // True keeps the pause between repeats of one key. With keepGap set, the accessibility
        // query is not made at all; otherwise the gap is dropped only while the focused element
        // takes text. The lambda holds this object's address, so the object must stay where it is,
        // as it does behind slot()'s pointer.
        input->setSameKeyGapTest([this] { return keepGap || !reader->focusedElementTakesText(); });
        for (int i = 0; i < 100; ++i) {
            ax->isTrusted();
            const auto front = reader->focusedAppElement();
            // Asks for more than the process id: the summary must also name a window, since the
            // application can be in front before its window is known.
            if (front && front->pid == program.processId() &&
                reader->stateSummary().contains(QStringLiteral("window")))
                return;
            QThread::msleep(200);
        }
        unavailable = executable + QStringLiteral(" did not come to the front");
    }
    ~LiveProgram() {
        program.kill();
        program.waitForFinished();
        wm.kill();
        wm.waitForFinished();
    }
    static std::unique_ptr<LiveProgram>& slot() {
        static std::unique_ptr<LiveProgram> live;
        return live;
    }
    // A zenity list of 1,845 rows of two columns: 3,690 table cells.
    static LiveProgram& zenityList() {
        auto& live = slot();
        // Only the program's name is compared, so each program can have just one set of arguments
        // here. Another list size would need a further test, or the running one would be reused.
        if (!live || live->name != u"zenity") {
            live.reset();
            QStringList args = {QStringLiteral("--list"), QStringLiteral("--column=Name"),
                                QStringLiteral("--column=Value"), QStringLiteral("--width=600"),
                                QStringLiteral("--height=500")};
            // zenity fills its columns in turn from the plain arguments, so each pair makes one
            // row: "row0" beside "value 0", then "row1" beside "value 1".
            for (int i = 0; i < 1845; ++i)
                args << QStringLiteral("row%1").arg(i) << QStringLiteral("value %1").arg(i);
            live = std::make_unique<LiveProgram>(QStringLiteral("zenity"), args);
        }
        return *live;
    }
    static LiveProgram& mousepad() {
        auto& live = slot();
        if (!live || live->name != u"mousepad") {
            live.reset();
            live = std::make_unique<LiveProgram>(QStringLiteral("mousepad"), QStringList());
        }
        return *live;
    }
};

// Find by query over the list's cells, within the default 900 ms budget: the label says how
// many cells on screen it found and whether the walk was cut.
void BM_FindCellsByQueryZenityLive(benchmark::State& s) {
    LiveProgram& live = LiveProgram::zenityList();
    if (!live.unavailable.isEmpty())
        return s.SkipWithError(live.unavailable.toUtf8().constData());
    const QString query = s.range(0) ? QStringLiteral("row1") : QString();
    // Lives outside the loop so that the label can be worked out from the last result after timing
    // has ended.
    QJsonObject r;
    for (auto _ : s)
        r = live.finder->doFind({{QStringLiteral("query"), query}, {QStringLiteral("max"), 300}});
    // Counts only the elements whose role is cell, because the results can hold other parts of the
    // window too. The query asks for at most 300 elements, so the label does not show how many
    // cells the list has.
    int cells = 0;
    for (const QJsonValue& e : r.value(QStringLiteral("elements")).toArray())
        cells += e.toObject().value(QStringLiteral("role")).toString() == u"cell" ? 1 : 0;
    s.SetLabel((s.range(0) ? std::string("query row1: ") : std::string("no query: ")) +
               std::to_string(cells) + " cells" +
               (r.value(QStringLiteral("truncated")).toBool() ? ", truncated" : ""));
}

// The state summary while mousepad's modal "Save As" file chooser, opened from its menu,
// shows: the label names the front window the summary gives.
void BM_StateWhileModalDialogMousepadLive(benchmark::State& s) {
    LiveProgram& live = LiveProgram::mousepad();
    if (!live.unavailable.isEmpty())
        return s.SkipWithError(live.unavailable.toUtf8().constData());
    // Opening the dialog is preparation and stays out of the timing. doMenu reports failure by
    // throwing, which is turned into a skip here so that the remaining benchmarks still run.
    try {
        live.menus->doMenu({{QStringLiteral("path"), QStringLiteral("File > Save As")}});
    } catch (...) {
        return s.SkipWithError("the menu could not be walked");
    }
    QJsonObject summary;
    // Gives the dialog up to 50 waits of 100 ms, about 5 seconds. The summary starts empty, so at
    // least one wait is made. If the dialog does not show, the benchmark runs all the same, and
    // the label then names the window that was really measured.
    for (int i = 0; i < 50 && summary.value(QStringLiteral("window")).toString() != u"Save As"; ++i) {
        QThread::msleep(100);
        summary = live.reader->stateSummary();
    }
    for (auto _ : s)
        summary = live.reader->stateSummary();
    s.SetLabel("window: " + summary.value(QStringLiteral("window")).toString().toStdString());
    // Sends Escape to dismiss the dialog, so that the shared mousepad session is not left with it
    // in front.
    live.input->key(QStringLiteral("escape"), {});
}

// Reference: the same summary with the editor's own window in front.
void BM_StateEditorWindowMousepadLive(benchmark::State& s) {
    LiveProgram& live = LiveProgram::mousepad();
    if (!live.unavailable.isEmpty())
        return s.SkipWithError(live.unavailable.toUtf8().constData());
    QJsonObject summary;
    for (auto _ : s)
        summary = live.reader->stateSummary();
    s.SetLabel("window: " + summary.value(QStringLiteral("window")).toString().toStdString());
}

// 1,000 characters of prose typed into mousepad's text area, which takes quick repeats; the
// reference types it with the same-key gap kept, as into a calculator.
void BM_TypeProseMousepadLive(benchmark::State& s) {
    LiveProgram& live = LiveProgram::mousepad();
    if (!live.unavailable.isEmpty())
        return s.SkipWithError(live.unavailable.toUtf8().constData());
    QString text;
    // The sentence has 59 characters, so 17 copies make 1,003 and the cut brings them to 1,000.
    // "all", "too" and "well" are there for their double letters: those 50 pairs are where keeping
    // the gap makes a difference.
    while (text.size() < 1000)
        text += QStringLiteral("the quick brown fox jumps over the lazy dog, all too well. ");
    text.truncate(1000);
    live.keepGap = s.range(0) != 0;
    for (auto _ : s)
        live.input->type(text);
    // Put back before the clean-up keys, and for whichever benchmark uses this session next.
    // Selecting all and deleting then empties the text area, so the second run does not type
    // behind the text of the first.
    live.keepGap = false;
    live.input->key(QStringLiteral("a"), {QStringLiteral("ctrl")});
    live.input->key(QStringLiteral("delete"), {});
    s.SetItemsProcessed(s.iterations() * 1000);
    s.SetLabel(s.range(0) ? "gap kept" : "into a text field");
}

} // namespace

// The argument must stay at 3800 or more for "item 3799" to exist, and it matches the number of
// buttons in the live fixture.
BENCHMARK(BM_FindByQueryFake)->Arg(3800)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PressByQueryFake)->Arg(3800)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypePlanFake)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// The live benchmarks have fixed iteration counts, so the library does not call them over and over
// to find a count of its own against the real desktop.
BENCHMARK(BM_FindByQueryLive)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PressByQueryLive)->Iterations(3)->Unit(benchmark::kMillisecond);
// From here to BM_TypeLive the grid fixture is used. Keeping these together means the fixture is
// restarted once; mixing them with the two above would restart it at every change.
BENCHMARK(BM_FindLastByQueryGridLive)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PressLastByQueryGridLive)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawGetItemsGridLive)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawRolePerElementGridLive)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyStrokesLiveNoPauses)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeLive)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
// The benchmarks on real programs come after those on the fixture: LiveProgram ends a Live session
// when it starts, but Live::get() does not end a LiveProgram, so the other order would leave two
// window managers on one display.
BENCHMARK(BM_FindCellsByQueryZenityLive)->Arg(1)->Arg(0)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StateEditorWindowMousepadLive)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeProseMousepadLive)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
// Last, so that the editor is measured and typed into before any dialog has been opened over it.
BENCHMARK(BM_StateWhileModalDialogMousepadLive)->Iterations(5)->Unit(benchmark::kMillisecond);

// Written out in place of BENCHMARK_MAIN because Qt needs its application object before the
// benchmarks use QProcess. No event loop is run, so the sessions wait by polling and with
// waitForFinished. Skipped benchmarks do not change the exit status, which is 0.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
