/*
 * Runs the application's delegate against scripted replies, brings its windows into many states
 * and collects the texts shown or spoken in each. A test calls launch first, then changes the
 * state through the model or the page and calls step, which walks the visible windows and the
 * menus with a TextWalk and adds what it finds to the fixture's lists. The two long tests end with
 * expectClean, which turns these lists into failures, so one run reports the faults of all its
 * states together. The last test compares shortcuts directly instead. Pictures and Tab orders are
 * written below the test build directory along the way.
 */
#include "AppDelegate.h"
#include "ChatsPage.h"
#include "DelegateSupport.h"
#include "FocusWalk.h"
#include "FolderPath.h"
#include "FolderRail.h"
#include "MainWindow.h"
#include "RootView.h"
#include "SettingsWindowController.h"
#include "Shortcuts.h"
#include "SourceLiterals.h"
#include "StatusTray.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextEdit>
#include <QToolButton>

using namespace tevra;
using namespace tevra::test;

namespace {

CallResult reply(const QJsonValue& value) {
    return CallResult::success(value);
}

// Every text a user reads or a screen reader speaks in `root` as shown now.
class TextWalk {
public:
    // findChildren already returns descendants of all depths, so the list is flat and one() need
    // not go into child widgets. isVisibleTo leaves out what is hidden inside root, such as the
    // pages of a stack that are not in front.
    void widget(QWidget* root) {
        QList<QWidget*> widgets{root};
        for (QWidget* w : root->findChildren<QWidget*>())
            if (w->isVisibleTo(root))
                widgets.append(w);
        for (QWidget* w : std::as_const(widgets))
            one(w);
    }
    // Submenus are followed through depths 0 to 4, which bounds the walk. A null menu ends the
    // branch, so callers can pass the menu of an action or button that has none.
    void menu(QMenu* m, int depth = 0) {
        if (!m || depth > 4)
            return;
        add(m, m->title());
        for (QAction* a : m->actions()) {
            add(m, a->text());
            add(m, a->toolTip());
            // The native form is the one a user sees in the menu. An action without a shortcut
            // gives an empty string, which add() drops.
            add(m, a->shortcut().toString(QKeySequence::NativeText));
            menu(a->menu(), depth + 1);
        }
    }

    QStringList texts;  // "where: text"
    QStringList spoken; // the same for what the accessibility bridge hands a screen reader

private:
    // Blank texts are dropped here, so callers pass properties without testing them and the count
    // that step() keeps covers real text only. The prefix is the object name, or the class name
    // when there is none; step() matches the whole string, prefix included.
    void add(const QObject* where, const QString& text) {
        if (text.trimmed().isEmpty())
            return;
        QString name = where->objectName();
        if (name.isEmpty())
            name = QString::fromLatin1(where->metaObject()->className());
        texts.append(name + QStringLiteral(": ") + text);
    }
    // Reads what one widget carries itself. The casts are separate tests and not alternatives
    // because the classes overlap: a QPushButton gives its label as a QAbstractButton and its menu
    // as a QPushButton.
    void one(QWidget* w) {
        // A title set on a widget that is no window is not displayed, so it is not read.
        if (w->isWindow())
            add(w, w->windowTitle());
        add(w, w->toolTip());
        add(w, w->statusTip());
        add(w, w->whatsThis());
        add(w, w->accessibleName());
        add(w, w->accessibleDescription());
        if (auto* l = qobject_cast<QLabel*>(w))
            add(w, l->text());
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            add(w, b->text());
        if (auto* b = qobject_cast<QPushButton*>(w))
            menu(b->menu());
        if (auto* b = qobject_cast<QToolButton*>(w))
            menu(b->menu());
        if (auto* e = qobject_cast<QLineEdit*>(w)) {
            add(w, e->text());
            add(w, e->placeholderText());
        }
        if (auto* e = qobject_cast<QTextEdit*>(w)) {
            add(w, e->toPlainText());
            add(w, e->placeholderText());
        }
        if (auto* e = qobject_cast<QPlainTextEdit*>(w)) {
            add(w, e->toPlainText());
            add(w, e->placeholderText());
        }
        // All entries are read, not just the current one, since the user sees them when the list
        // opens.
        if (auto* c = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < c->count(); ++i)
                add(w, c->itemText(i));
        // A view may have no model yet. Of a model, the first column of at most 200 top level rows
        // is read, so 500 rows give rows 0 to 199; a role without data turns into an empty string
        // and is dropped.
        if (auto* v = qobject_cast<QAbstractItemView*>(w); v && v->model()) {
            const QAbstractItemModel* m = v->model();
            for (int r = 0; r < qMin(m->rowCount(), 200); ++r) {
                const QModelIndex i = m->index(r, 0);
                for (int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole), int(Qt::AccessibleTextRole),
                                 int(Qt::AccessibleDescriptionRole)})
                    add(w, i.data(role).toString());
            }
        }
        for (QAction* a : w->actions()) {
            add(w, a->text());
            add(w, a->toolTip());
        }
        // What the accessibility bridge hands a screen reader, including the rows of lists
        // and the parts of widgets that draw their own text.
        accessible(QAccessible::queryAccessibleInterface(w), 0);
    }
    // Called with depth 0 for a widget's own interface, it goes at most three levels further down
    // and takes at most 200 children on each, so a large list cannot make the walk endless.
    void accessible(QAccessibleInterface* a, int depth) {
        if (!a || !a->isValid() || depth > 3)
            return;
        // A part such as a list row may have no QObject of its own. The application object then
        // stands for it, because add() and the lines below need an object to name.
        QObject* where = a->object() ? a->object() : qApp;
        for (QAccessible::Text t :
             {QAccessible::Name, QAccessible::Description, QAccessible::Help, QAccessible::Value}) {
            add(where, a->text(t));
            // The same text goes into both lists: texts is searched for macOS words, spoken for
            // markup.
            if (!a->text(t).trimmed().isEmpty())
                spoken.append(where->objectName() + QLatin1Char('/') +
                              QString::fromLatin1(where->metaObject()->className()) + QStringLiteral(": ") +
                              a->text(t));
        }
        const int n = qMin(a->childCount(), 200);
        for (int i = 0; i < n; ++i) {
            QAccessibleInterface* child = a->child(i);
            // Child widgets are walked by themselves; only the parts without a widget here.
            if (child && !(child->object() && child->object()->isWidgetType()))
                accessible(child, depth + 1);
        }
    }
};

// The harness's app in a state: its windows and menus walked, pictures saved.
class Walk : public ::testing::Test {
protected:
    // The settings are written before launch() makes the delegate, so the workspace is in place
    // when the application starts.
    void SetUp() override {
        main = h.folder(QStringLiteral("main"));
        NativeSettings s;
        s.workspacePath = main;
        h.writeSettings(s);
    }
    void TearDown() override {
        // Closes what a test left open while the delegate still exists; the main window is left
        // out.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w != delegate->mainWindow())
                w->close();
        delegate.reset();
    }
    // The standing replies are set before the delegate starts, so that its first calls already
    // find an answer. The first step comes before h.ready(), which makes the starting state, still
    // without devices, one of those walked.
    void launch(const QJsonObject& account, const QJsonArray& workspaces = {}) {
        h.primary->standing.insert("tevra.desktop.account.state", reply(account));
        h.primary->standing.insert("tevra.desktop.account.workspaces",
                                   reply(QJsonObject{{"workspaces", workspaces}}));
        h.primary->standing.insert("tevra.desktop.account.setLocalFolders", reply(QJsonObject{{"ok", true}}));
        h.primary->standing.insert(
            "tevra.desktop.chats",
            reply(QJsonObject{{"chats", QJsonArray{QJsonObject{{"sessionId", "c1"},
                                                               {"lastMessageAt", 1.7e12},
                                                               {"title", "Fix the build"},
                                                               {"agentType", "claude"}}}},
                              {"workspace", QJsonObject{}},
                              {"storeId", "store"},
                              {"persistent", false}}));
        h.primary->standing.insert("tevra.desktop.chatMessages",
                                   reply(QJsonObject{{"messages", QJsonArray{}}, {"hasMore", false}}));
        delegate = makeDelegate(h);
        delegate->applicationDidFinishLaunching();
        step(QStringLiteral("starting"));
        h.ready(QJsonObject{
            {"devices",
             QJsonArray{QJsonObject{
                 {"id", "p1"}, {"name", "Pixel"}, {"transport", "relay"}, {"status", "connected"}}}}});
        // The account status is unknown until the scripted answer has been taken in; a test that
        // went on earlier could walk the starting screen under the name of a later state.
        waitUntil([&] { return delegate->model().account().snapshot().status != AccountStatus::unknown; });
        h.settle(100);
    }
    // Chat keys, sheets and the removal take the normalized path, so tests pass this and not main
    // itself.
    QString mainId() const { return FolderPath::normalize(main); }
    ChatsPage* page() const { return delegate->mainWindow()->rootView()->chatsPage(); }

    // Walks every window shown now, and the menus of the window and of the tray.
    void step(const QString& state) {
        // Gives the change made just before time to reach the widgets; without it the walk could
        // read the previous state.
        h.settle(60);
        TextWalk walk;
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            // An open menu is a top level widget too. Menus are read below from the menu bar and
            // the tray, whether open or not.
            if (!w->isVisible() || qobject_cast<QMenu*>(w))
                continue;
            walk.widget(w);
            // Every window in every state: named Tab stops in reading order.
            for (const QString& f : focusFaults(w))
                keyboardFaults.append(state + QStringLiteral(" / ") + f);
            tabOrders.append(state + QStringLiteral(" / ") + w->objectName() + QStringLiteral(":\n  ") +
                             tabStops(w).join(QStringLiteral("\n  ")));
            const QString dir = QStringLiteral(TEVRA_TEST_BUILD_DIR "/tests/wording/grabs");
            QDir().mkpath(dir);
            // n numbers the windows of one step, so two windows in the state chats give
            // chats-0.png and chats-1.png. State names should differ between steps, as a repeated
            // one writes over the earlier pictures.
            w->grab().save(dir + QLatin1Char('/') + state + QLatin1Char('-') + QString::number(n++) +
                           QStringLiteral(".png"));
        }
        for (QAction* a : delegate->mainWindow()->menuBar()->actions())
            walk.menu(a->menu());
        if (delegate->tray())
            walk.menu(delegate->tray()->menu());
        walked += walk.texts.size();
        for (const QString& t : std::as_const(walk.texts))
            if (macWords().match(t).hasMatch())
                faults.append(state + QStringLiteral(" / ") + t);
        // A screen reader speaks what it is given: the markup that keeps a tool tip's text as
        // written is not for it.
        static const QRegularExpression markup(
            QStringLiteral("<(p|br|qt|html|span|b|i)\\b[^>]*>|&(lt|gt|amp|nbsp);"));
        // Only opening tags and the listed entities count: "a &amp; b" is a fault, "a < b" is not,
        // because no tag name follows the bracket directly.
        for (const QString& t : std::as_const(walk.spoken))
            if (markup.match(t).hasMatch())
                keyboardFaults.append(state + QStringLiteral(" / spoken with markup: ") + t);
    }
    // Call this last, after all steps. The expectations do not end the test, so word faults and
    // keyboard faults are both reported and the Tab orders are still written.
    void expectClean() {
        // A walk that reached no widgets would leave both fault lists empty and look like success,
        // hence the least count over all steps.
        EXPECT_GT(walked, 100) << "the walk saw almost nothing";
        EXPECT_TRUE(faults.isEmpty()) << faults.size() << " texts name macOS things:\n"
                                      << faults.join(u'\n').toStdString();
        EXPECT_TRUE(keyboardFaults.isEmpty()) << keyboardFaults.size() << " keyboard faults:\n"
                                              << keyboardFaults.join(u'\n').toStdString();
        // The Tab order of each state, for reading beside the pictures.
        QFile orders(QStringLiteral(TEVRA_TEST_BUILD_DIR "/tests/wording/grabs/") +
                     QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                     QStringLiteral("-tab-order.txt"));
        // The file is only an aid for reading, so failing to open it does not fail the test.
        if (orders.open(QIODevice::WriteOnly | QIODevice::Truncate))
            orders.write(tabOrders.join(u'\n').toUtf8());
    }
    // The settings window stays open from page to page and is hidden at the end, since step()
    // walks each visible window and would otherwise read it again in later states.
    void eachSettingsPage(const QString& state) {
        for (NavigationPage p : allNavigationPages()) {
            delegate->model().setSelection(p);
            delegate->showSettingsFromMenu();
            step(state + QStringLiteral("-settings-") + rawValue(p));
            // The relay card opened: its fields and button come last, in their order.
            if (p == NavigationPage::connections) {
                auto* relay = delegate->settingsWindow().window()->findChild<QAbstractButton*>(
                    QStringLiteral("customRelayDisclosure"));
                // Where the button is missing or hidden the extra step is left out without a
                // failure. The second click closes the card again.
                if (relay && relay->isVisible()) {
                    relay->click();
                    step(state + QStringLiteral("-settings-relay"));
                    relay->click();
                }
            }
        }
        delegate->settingsWindow().window()->hide();
    }

    AppHarness h;
    QString main;
    // Declared after h and so destroyed before it, should TearDown() not have reset it already.
    std::unique_ptr<AppDelegate> delegate;
    // These lists and walked grow over all steps of one test; each test has a fixture of its own
    // and starts with them empty.
    QStringList faults;
    QStringList keyboardFaults;
    QStringList tabOrders;
    int walked = 0;
};

} // namespace

TEST_F(Walk, LoggedOutLoginScreenAndItsSettings) {
    launch(QJsonObject{{"status", "logged_out"}, {"qr", "CODE"}});
    step(QStringLiteral("login"));
    eachSettingsPage(QStringLiteral("loggedOut"));
    // Nothing in this test wakes the model again, so the sleeping state has to come last.
    delegate->model().prepareForSleep();
    step(QStringLiteral("login-sleeping"));
    expectClean();
}

// One delegate passes through all these states in turn, so each sheet or question is taken back
// before the next, or it would show up in the walks that follow.
TEST_F(Walk, ChatsPageItsSheetsAndEverySettingsPage) {
    launch(
        QJsonObject{{"status", "logged_in"}, {"phones", QJsonArray{}}},
        QJsonArray{
            QJsonObject{
                {"key", "laptop/w1"}, {"name", "Laptop"}, {"hostKind", "desktop"}, {"status", "online"}},
            QJsonObject{{"key", "ide/w2"}, {"name", "Site"}, {"hostKind", "vscode"}, {"status", "waiting"}}});
    ASSERT_NE(page(), nullptr);
    step(QStringLiteral("chats"));

    delegate->model().chats().select(ChatKey{mainId(), QStringLiteral("c1")});
    step(QStringLiteral("chat"));

    // A thread whose files are gone from this computer or never were on it.
    h.primary->standing.insert(
        "tevra.desktop.chatMessages",
        reply(QJsonObject{
            {"messages",
             QJsonArray{
                 QJsonObject{{"id", "m1"},
                             {"createdAt", 1.7e12},
                             {"role", "user"},
                             {"text", "Look at these"},
                             {"attachments", QJsonArray{QJsonObject{{"name", "notes.txt"},
                                                                    {"path", h.dir.path() + "/gone.txt"}},
                                                        QJsonObject{{"name", "phone.txt"}}}}},
                 QJsonObject{
                     {"id", "m2"}, {"createdAt", 1.7e12 + 1}, {"role", "assistant"}, {"text", "Done."}}}},
            {"hasMore", false}}));
    delegate->model().chats().refreshChats(mainId());
    // The selection is cleared and the same chat chosen again, so that it really changes after the
    // new reply is in place. Settling in between lets the empty selection take effect first.
    delegate->model().chats().select(std::nullopt);
    h.settle(30);
    delegate->model().chats().select(ChatKey{mainId(), QStringLiteral("c1")});
    step(QStringLiteral("chat-files"));

    // The other computer's workspace, chosen in the rail.
    QWidget* laptop = delegate->mainWindow()->findChild<QWidget*>(FolderRail::identifier("remote:laptop/w1"));
    ASSERT_NE(laptop, nullptr);
    // Called by name because laptop is held as a plain QWidget, which has no clicked().
    QMetaObject::invokeMethod(laptop, "clicked");
    step(QStringLiteral("remote"));

    for (const ChatSheet& sheet : {ChatSheet::link(mainId()), ChatSheet::phones(mainId()),
                                   ChatSheet::connectComputer(), ChatSheet::logout()}) {
        page()->setSheet(sheet);
        // The state becomes part of a file name, so only what stands before the first colon of the
        // id is used: an id like link:/tmp/main would give link, without slashes.
        step(QStringLiteral("sheet-") + sheet.id().section(u':', 0, 0));
        page()->setSheet(std::nullopt);
        h.settle(30);
    }
    page()->setRemoving(mainId());
    step(QStringLiteral("remove"));
    page()->setRemoving(std::nullopt);
    page()->setDeleting(ChatKey{mainId(), QStringLiteral("c1")});
    step(QStringLiteral("delete"));
    page()->setDeleting(std::nullopt);

    eachSettingsPage(QStringLiteral("loggedIn"));
    delegate->model().prepareForSleep();
    step(QStringLiteral("chats-sleeping"));
    expectClean();
}

// The shortcut a text names is the one its action answers to.
TEST_F(Walk, ShortcutTextsAreTheActionsOwn) {
    launch(QJsonObject{{"status", "logged_in"}, {"phones", QJsonArray{}}});
    auto* settings = delegate->mainWindow()->findChild<QAction*>(QStringLiteral("menuSettings"));
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->shortcut(), Shortcuts::settings());
    auto* rail = delegate->mainWindow()->findChild<QToolButton*>(QStringLiteral("railSettings"));
    ASSERT_NE(rail, nullptr);
    // The expected text comes from the action itself, so a tool tip that names other keys fails.
    // The fixed Ctrl+, beside it also pins how this platform writes the shortcut.
    const QString keys = settings->shortcut().toString(QKeySequence::NativeText);
    EXPECT_EQ(keys, QStringLiteral("Ctrl+,"));
    EXPECT_TRUE(rail->toolTip().contains(keys)) << rail->toolTip().toStdString();
    EXPECT_EQ(delegate->mainWindow()->findChild<QAction*>(QStringLiteral("menuQuit"))->shortcut(),
              Shortcuts::quit());
}
