/*
 * Walks the menus of a fake application, pid 9, whose menu bar SetUp builds in memory. A request
 * goes to doMenu, which finds the application, matches each path part to a title level by level
 * and presses or clicks the last item. The tests compare the reply or error text, the actions in
 * ax.performed and the clicks in ClickLog. Both records grow through a whole test, so one with
 * several stages clears them in between. pathParts and match are checked by themselves, without
 * the fixture.
 */
#include "MenuWalker.h"
#include "FakeReadSide.h"
#include "HelperError.h"
#include "TextRules.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace tevra;
using namespace tevra::test;

namespace {

// The frame is the same for each item, 100 by 20 at the origin, so the expected click point, its
// centre, is 50,10.
FakeRef item(const QString& title, std::vector<FakeRef> children = {}) {
    auto n = node(QStringLiteral("AXMenuItem"), title, {0, 0, 100, 20}, std::move(children));
    n->actions = QStringList{QStringLiteral("AXPress")};
    return n;
}

// A menu has no title and no action: the walker has to look through it to the items, and a path
// never names it.
FakeRef menu(std::vector<FakeRef> items) {
    return node(QStringLiteral("AXMenu"), QString(), {0, 0, 100, 200}, std::move(items));
}

// Writes down the clicks the walker makes.
class ClickLog : public InputDriver {
public:
    void move(double, double) override {}
    // Only clicks are recorded. An empty list therefore means that nothing was clicked, not that
    // the driver was left alone.
    void click(double x, double y, const QString& button, std::int64_t count) override {
        calls << QStringLiteral("click %1,%2 %3 %4").arg(x).arg(y).arg(button).arg(count);
    }
    void down(const QString&, double, double) override {}
    void up(const QString&, double, double) override {}
    void drag(double, double, double, double, const QString&) override {}
    void scroll(double, double, double, double) override {}
    void type(const QString&) override {}
    void key(const QString&, const QStringList&) override {}
    QStringList calls;
};

class Menus : public ::testing::Test, protected FakeReadSide {
protected:
    ClickLog input;
    MenuWalker walker{reader, resolver, &input};
    FakeRef app;
    // These items are held apart from the tree so that SetUp can give them their own state before
    // they go into the File menu.
    FakeRef exportItem = item(QStringLiteral("Export PDF\u2026"));
    FakeRef broken = item(QStringLiteral("Broken"));
    FakeRef inner =
        item(QStringLiteral("Recent Projects"),
             {menu({item(QStringLiteral("Project Alpha")), item(QStringLiteral("Projekt B\u00e9ta"))})});

    void SetUp() override {
        // As the last part of a path a disabled item must be refused; the same attribute on a
        // submenu must not stop the walk.
        exportItem->attrs.insert(QStringLiteral("AXEnabled"), false);
        // The item is found and enabled but its press fails, which takes a request as far as
        // menu_press_failed.
        broken->failingActions = {QStringLiteral("AXPress")};
        inner->attrs.insert(QStringLiteral("AXEnabled"), false); // a disabled submenu is still entered
        // "Save As" stands before "Save", so the part "Save" finds its item only because an exact
        // title beats an earlier prefix. The untitled item must be left out of the options in
        // error texts.
        std::vector<FakeRef> fileItems = {item(QStringLiteral("New Window")),
                                          item(QStringLiteral("Save As\u2026")),
                                          item(QStringLiteral("Save")),
                                          item(QString()),
                                          inner,
                                          exportItem,
                                          broken};
        // One toolkit wraps a title's items in a menu, another lists them directly.
        auto bar = node(QStringLiteral("AXMenuBar"), QString(), {0, 0, 800, 20},
                        {item(QStringLiteral("File"), {menu(fileItems)}),
                         item(QStringLiteral("\u00c9dition"),
                              {item(QStringLiteral("Undo")), item(QStringLiteral("Redo"))})});
        app = ax.addApp(9, QStringLiteral("Writer"), node(QStringLiteral("AXWindow"), QStringLiteral("Doc")));
        // The bar is an attribute of the application element, not a child of its window, so tests
        // can replace or remove it alone.
        app->attrs.insert(QStringLiteral("AXMenuBar"), AxRef(bar));
    }

    // Only HelperError is caught; another exception fails the test. A request that succeeds gives
    // a text no case expects, so the mismatch is readable.
    QString errorOf(const QJsonObject& request) {
        try {
            walker.doMenu(request);
        } catch (const HelperError& e) {
            return e.text();
        }
        return QStringLiteral("<no error>");
    }
    // Gives the path in the application's own titles, not as the request spelled it.
    QString walked(const QJsonObject& request) { return walker.doMenu(request).value("menu").toString(); }
};

} // namespace

TEST(MenuPath, PartsFromListsAndTexts) {
    EXPECT_EQ(MenuWalker::pathParts(QJsonValue(QStringLiteral(" File >  New Window\t"))),
              (QStringList{QStringLiteral("File"), QStringLiteral("New Window")}));
    // The empty part between the signs is kept. Dropping it would quietly turn the path into File
    // > x.
    EXPECT_EQ(MenuWalker::pathParts(QJsonValue(QStringLiteral("File >> x"))),
              (QStringList{QStringLiteral("File"), QString(), QStringLiteral("x")}));
    // Strings from a list keep their blanks and the number is dropped, unlike text, whose parts
    // are trimmed at the split.
    EXPECT_EQ(MenuWalker::pathParts(QJsonArray{" File ", 3, "New"}),
              (QStringList{QStringLiteral(" File "), QStringLiteral("New")}));
    EXPECT_EQ(MenuWalker::pathParts(QJsonValue(4)), std::nullopt);
    EXPECT_EQ(MenuWalker::pathParts(QJsonValue()), std::nullopt);
}

TEST(MenuPath, MatchingExactThenPrefixThenContains) {
    // Each rule goes over the whole list before the next is tried: "save" passes over "save as"
    // for the exact title at 3, while "sav" takes 1, the first title that begins with it. The
    // empty part gives -1 although title 0 is empty too, or it could press an untitled item.
    const QStringList titles = {QString(), QStringLiteral("save as"), QStringLiteral("autosave"),
                                QStringLiteral("save"), QStringLiteral("export")};
    const std::pair<const char*, int> cases[] = {
        {"save", 3}, {"sav", 1}, {"tosa", 2}, {"port", 4}, {"export", 4}, {"zzz", -1}, {"", -1},
    };
    for (const auto& [part, index] : cases) {
        const auto found = MenuWalker::match(titles, QString::fromLatin1(part));
        EXPECT_EQ(found ? int(*found) : -1, index) << part;
    }
}

TEST_F(Menus, WalksTitlesAndPressesTheLastItem) {
    // Case is ignored, and three typed dots match the single ellipsis character of the title.
    const QJsonObject r = walker.doMenu({{"path", "file > save as..."}});
    EXPECT_EQ(r.value("menu").toString(), QStringLiteral("File > Save As\u2026"));
    EXPECT_EQ(r.value("app").toString(), QStringLiteral("Writer"));
    // Just the last item is pressed: File is not opened first, since pid 9 is not in blockingPids.
    EXPECT_EQ(ax.performed, QStringList{QStringLiteral("AXPress")});

    EXPECT_EQ(walked({{"path", QJsonArray{"File", "Save"}}}), QStringLiteral("File > Save"));
    // The blanks around "FILE" do not hinder the match, "recent" is a prefix, and "beta" is found
    // inside the last title with its accent ignored.
    EXPECT_EQ(walked({{"path", QJsonArray{" FILE ", "recent", "beta"}}}),
              QStringLiteral("File > Recent Projects > Projekt B\u00e9ta"));
    // This title lists its items without a menu between, so the other tree shape is walked here.
    EXPECT_EQ(walked({{"path", "edition > redo"}}), QStringLiteral("\u00c9dition > Redo"));
    EXPECT_EQ(walked({{"path", "File > Window"}, {"app", "writer"}}), QStringLiteral("File > New Window"));
}

TEST_F(Menus, Errors) {
    // A list that holds one usable part fails on its length even when its application is not
    // running, so the path is checked first. Options are shown in lower case, without the
    // ellipsis.
    const std::pair<QJsonObject, QString> cases[] = {
        {{}, QStringLiteral("missing_path")},
        {{{"path", 5}}, QStringLiteral("missing_path")},
        {{{"path", "File"}}, QStringLiteral("menu path needs at least 2 parts, e.g. File > New Window")},
        {{{"path", QJsonArray{"File", 2}}, {"app", "not running"}},
         QStringLiteral("menu path needs at least 2 parts, e.g. File > New Window")},
        {{{"path", "File > New"}, {"app", "Nope"}}, QStringLiteral("app_not_running:Nope")},
        {{{"path", "File > Export"}}, QStringLiteral("menu_item_disabled:File > Export PDF\u2026")},
        {{{"path", "File > Broken"}}, QStringLiteral("menu_press_failed:File > Broken")},
        {{{"path", "Edition > Cut"}}, QStringLiteral("menu_item_not_found:Cut \u2014 options: undo, redo")},
        // An empty last part presses nothing; neither does an empty part on the way.
        {{{"path", "File >"}},
         QStringLiteral("menu_item_not_found: \u2014 options: new window, save as, save, recent projects, "
                        "export pdf, broken")},
        {{{"path", QJsonArray{"File", "  "}}},
         QStringLiteral("menu_item_not_found:   \u2014 options: new window, save as, save, recent projects, "
                        "export pdf, broken")},
        {{{"path", "File >> Save"}},
         QStringLiteral("menu_item_not_found: \u2014 options: new window, save as, save, recent projects, "
                        "export pdf, broken")},
    };
    for (const auto& [request, error] : cases)
        EXPECT_EQ(errorOf(request), error) << error.toStdString();
    // Only the press that failed was attempted.
    EXPECT_EQ(ax.performed, QStringList{QStringLiteral("AXPress")});

    app->attrs.remove(QStringLiteral("AXMenuBar"));
    EXPECT_EQ(errorOf({{"path", "File > Save"}}), QStringLiteral("no_menu_bar"));
    // The menu bar is still gone here, so this also shows that the application is looked for
    // before its bar.
    ax.system->attrs.clear();
    EXPECT_EQ(errorOf({{"path", "File > Save"}}), QStringLiteral("no_front_app"));
}

TEST_F(Menus, OptionsListAtMostThirtyTitles) {
    std::vector<FakeRef> many;
    for (int i = 0; i < 40; ++i)
        many.push_back(item(QStringLiteral("Item %1").arg(i)));
    auto bar =
        node(QStringLiteral("AXMenuBar"), QString(), {0, 0, 800, 20}, {item(QStringLiteral("Long"), many)});
    app->attrs.insert(QStringLiteral("AXMenuBar"), AxRef(bar));
    const QString error = errorOf({{"path", "Long > Missing"}});
    // Titles run from "item 0" to "item 39"; the first thirty are joined by 29 commas and end at
    // "item 29".
    EXPECT_EQ(error.count(u','), 29);
    EXPECT_TRUE(error.endsWith(QStringLiteral("item 29")));
}

// GTK runs an action inside its bus call, so an item that opens a modal dialog would leave it
// unable to answer: its menus are opened and the shown item is clicked. Where the item never
// shows, its action is the way left.
TEST_F(Menus, ItemsOfApplicationsThatBlockOnDialogsAreClicked) {
    ax.blockingPids.insert(9);
    const QJsonObject r = walker.doMenu({{"path", "File > Recent > Alpha"}});
    EXPECT_EQ(r.value("menu").toString(), QStringLiteral("File > Recent Projects > Project Alpha"));
    // File and Recent Projects are opened by their actions. Project Alpha is clicked, so there is
    // no third action.
    EXPECT_EQ(ax.performed, (QStringList{QStringLiteral("AXPress"), QStringLiteral("AXPress")})); // the menus
    EXPECT_EQ(input.calls, QStringList{QStringLiteral("click 50,10 left 1")});

    ax.performed.clear();
    input.calls.clear();
    const FakeRef hidden = item(QStringLiteral("Hidden"));
    // Without a position there is no point to click, so the item counts as not shown.
    hidden->attrs.remove(QStringLiteral("AXPosition"));
    auto bar = node(QStringLiteral("AXMenuBar"), QString(), {0, 0, 800, 20},
                    {item(QStringLiteral("View"), {menu({hidden})})});
    app->attrs.insert(QStringLiteral("AXMenuBar"), AxRef(bar));
    const std::int64_t before = clock.now;
    EXPECT_EQ(walked({{"path", "View > Hidden"}}), QStringLiteral("View > Hidden"));
    EXPECT_TRUE(input.calls.isEmpty());
    // The first press opens View; the second is the hidden item's own action, taken after the wait
    // has run out.
    EXPECT_EQ(ax.performed, (QStringList{QStringLiteral("AXPress"), QStringLiteral("AXPress")}));
    // clock.now counts nanoseconds, hence the factor of a million on the milliseconds.
    EXPECT_GE(clock.now - before, std::int64_t(MenuWalker::kShowWaitMs) * 1'000'000);

    // Other applications' items are pressed through their action alone.
    ax.blockingPids.clear();
    ax.performed.clear();
    EXPECT_EQ(walked({{"path", "View > Hidden"}}), QStringLiteral("View > Hidden"));
    // The tree is the one used just before, so going from two presses to one comes from
    // blockingPids alone.
    EXPECT_EQ(ax.performed, QStringList{QStringLiteral("AXPress")});
}
