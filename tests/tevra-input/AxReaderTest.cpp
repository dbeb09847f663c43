/*
 * Checks how AxReader turns an accessibility tree into a flat list of found elements, and how it
 * answers smaller questions about the focused application, its front window and its focused
 * element. Trees are built by hand from fake nodes whose attributes a test inserts or removes. The
 * reader takes its reads, its time and its remembered state from objects owned by the fixture, so
 * a test steers it by changing those. Walk tests compare the labels, states and truncation flag
 * that come back, while the focus tests first register an application with the fake.
 */
#include "AxReader.h"
#include "FakeAccessibility.h"

#include <gtest/gtest.h>

using namespace tevra;
using namespace tevra::test;

namespace {

// The reader is built from the three members declared before it, so they must stay above it: C++
// constructs members in declaration order and destroys them in reverse. GoogleTest makes a new
// fixture for each test, so a pid tried or an application added in one test does not reach the
// next.
class Walk : public ::testing::Test {
protected:
    FakeAccessibility ax;
    FakeClock clock;
    HelperState state;
    AxReader reader{ax, clock, state};

    // The defaults match the 800 by 600 window most trees use, leave static text out, and set
    // limits these small trees do not reach unless a test makes the clock run.
    CollectResult walk(const FakeRef& root, std::optional<AxRect> clipRect = AxRect{0, 0, 800, 600},
                       bool includeText = false, int maxNodes = 4000, double budgetMs = 900) {
        return reader.collectElements(root, clipRect, includeText, maxNodes, budgetMs);
    }
};

// An element without a label shows up as a marker instead of being skipped, so an unexpected
// unlabelled item makes a list comparison fail.
QStringList labels(const CollectResult& r) {
    QStringList out;
    for (const FoundElement& e : r.items)
        out << e.label.value_or(QStringLiteral("<none>"));
    return out;
}

} // namespace

// A known subrole decides the name, so a text field becomes a search field or a password field. An
// unknown one such as AXOther falls back to the role, and a role without the AX prefix is only put
// in lower case.
TEST(ShortRole, TranslatesRolesAndSubroles) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"AXButton", nullptr, "button"},
        {"AXStaticText", nullptr, "text"},
        {"AXPopUpButton", nullptr, "popup"},
        {"AXTextField", "AXSearchField", "searchfield"},
        {"AXRadioButton", "AXTabButton", "tab"},
        {"AXTextField", "AXSecureTextField", "passwordfield"},
        {"AXMenuBarItem", "AXOther", "menubaritem"},
        {"Custom", nullptr, "custom"},
    };
    for (const auto& [role, subrole, out] : cases) {
        // A null subrole has to become an empty optional, not an empty string, so that the table
        // exercises the case of an element that has no subrole.
        const std::optional<QString> sub =
            subrole ? std::optional(QString::fromLatin1(subrole)) : std::nullopt;
        EXPECT_EQ(AxReader::shortRole(QString::fromLatin1(role), sub), QString::fromLatin1(out)) << role;
    }
}

// Each reader answers only for the kinds it accepts and gives nothing for the rest, instead of
// converting. Callers can therefore treat a value of the wrong kind like a missing one.
TEST(ValueReaders, ReadOnlyTheirOwnKinds) {
    EXPECT_EQ(AxReader::axStr(AxValue(QStringLiteral("hi"))), QStringLiteral("hi"));
    // A whole number is written without a decimal part, which is why a checkbox value of 1.0 is
    // later expected as "1".
    EXPECT_EQ(AxReader::axStr(AxValue(42.0)), QStringLiteral("42"));
    EXPECT_EQ(AxReader::axStr(AxValue(0.5)), QStringLiteral("0.5"));
    EXPECT_EQ(AxReader::axStr(AxValue(true)), std::nullopt);
    // A number is not taken for a boolean, even 1.0. The walk relies on this when AXEnabled holds
    // a number and the element still counts as enabled.
    EXPECT_EQ(AxReader::axBoolValue(AxValue(1.0)), std::nullopt);
    EXPECT_FALSE(AxReader::axPoint(AxValue(AxSize{1, 2})));
    EXPECT_FALSE(AxReader::axSize(AxValue(AxPoint{1, 2})));
}

// Eight children cover the grounds for keeping or dropping an element. With text included five
// remain: the field, the close button, the static text, the described button and the checkbox. The
// plain button and the bare image go for want of a label, and the group goes although it has one.
TEST_F(Walk, KeepRules) {
    auto field = node(QStringLiteral("AXTextField"));
    auto plainButton = node(QStringLiteral("AXButton"));
    auto closeButton = node(QStringLiteral("AXButton"));
    closeButton->attrs.insert(QStringLiteral("AXSubrole"), QStringLiteral("AXCloseButton"));
    auto valueText = node(QStringLiteral("AXStaticText"));
    valueText->attrs.insert(QStringLiteral("AXValue"), QStringLiteral("Total: 3"));
    auto bareImage = node(QStringLiteral("AXImage"));
    auto described = node(QStringLiteral("AXButton"));
    // The spaces around the description are there to show that a label is trimmed whichever
    // attribute it comes from.
    described->attrs.insert(QStringLiteral("AXDescription"), QStringLiteral("  from description "));
    auto numbered = node(QStringLiteral("AXCheckBox"));
    numbered->attrs.insert(QStringLiteral("AXValue"), 1.0);
    auto group = node(QStringLiteral("AXGroup"), QStringLiteral("Not a candidate"));
    auto root = node(QStringLiteral("AXWindow"), QStringLiteral("Main"), {0, 0, 800, 600},
                     {field, plainButton, closeButton, valueText, bareImage, described, numbered, group});

    const CollectResult withText = walk(root, AxRect{0, 0, 800, 600}, true);
    // The window itself is not among the five, although it has a title and is the node the walk
    // starts from.
    ASSERT_EQ(withText.items.size(), 5u);
    EXPECT_FALSE(withText.truncated);
    EXPECT_EQ(withText.items[0].role, QStringLiteral("textfield"));
    // A text field is kept without any label, unlike a button, so callers must be ready for an
    // item whose label is empty.
    EXPECT_FALSE(withText.items[0].label);
    // This button has no title; its label comes from the subrole.
    EXPECT_EQ(withText.items[1].label, QStringLiteral("close window"));
    EXPECT_EQ(withText.items[2].role, QStringLiteral("text"));
    EXPECT_EQ(withText.items[2].label, QStringLiteral("Total: 3"));
    // The text of a static text has already become its label, so it is not repeated as a value.
    EXPECT_FALSE(withText.items[2].value);
    EXPECT_EQ(withText.items[3].label, QStringLiteral("from description"));
    EXPECT_EQ(withText.items[4].value, QStringLiteral("1"));
    // Depth counts from the root at 0, so a direct child of the window is at 1.
    EXPECT_EQ(withText.items[4].depth, 1);

    // Without text the static text drops out and the other four stay.
    EXPECT_EQ(walk(root, AxRect{0, 0, 800, 600}, false).items.size(), 4u);
}

TEST_F(Walk, RecordsStatesAndLongLabels) {
    // The label is 90 letters plus a line break, long enough to be cut and ending in white space
    // that must not survive.
    auto button = node(QStringLiteral("AXButton"), QString(90, u'b') + QStringLiteral("\n"));
    button->attrs.insert(QStringLiteral("AXEnabled"), false);
    button->attrs.insert(QStringLiteral("AXFocused"), true);
    auto multiline = node(QStringLiteral("AXButton"), QStringLiteral("two\nlines"));
    multiline->attrs.insert(QStringLiteral("AXEnabled"), 1.0); // not a boolean: enabled
    auto root = node(QStringLiteral("AXWindow"), QString(), {0, 0, 800, 600}, {button, multiline});
    const CollectResult r = walk(root);
    ASSERT_EQ(r.items.size(), 2u);
    // 80 characters are kept and an ellipsis is added after them, so a shortened label is 81
    // characters long.
    EXPECT_EQ(r.items[0].label, QString(80, u'b') + QChar(0x2026));
    EXPECT_FALSE(r.items[0].enabled);
    EXPECT_TRUE(r.items[0].focused);
    EXPECT_EQ(r.items[1].label, QStringLiteral("two lines"));
    EXPECT_TRUE(r.items[1].enabled);
    EXPECT_FALSE(r.items[1].focused);
}

// Two different rules meet here. A node outside the clip rectangle is dropped with its whole
// subtree, while a node with no frame or one that is too small is left out alone and its children
// are still visited.
TEST_F(Walk, ClippingAndSizes) {
    // This child lies inside the clip rectangle, so only the pruning of its parent can keep it out
    // of the first list.
    auto insideChild = node(QStringLiteral("AXButton"), QStringLiteral("inside child"), {10, 10, 50, 20});
    auto outside = node(QStringLiteral("AXGroup"), QString(), {900, 900, 100, 100}, {insideChild});
    auto frameless = node(QStringLiteral("AXGroup"));
    frameless->attrs.remove(QStringLiteral("AXPosition"));
    auto underFrameless =
        node(QStringLiteral("AXButton"), QStringLiteral("under frameless"), {10, 40, 50, 20});
    setChildren(frameless, {underFrameless});
    auto framelessButton = node(QStringLiteral("AXButton"), QStringLiteral("frameless button"));
    framelessButton->attrs.remove(QStringLiteral("AXSize"));
    // A width of 1 is below the smallest size that gets listed, although the height of 20 would
    // do.
    auto thin = node(QStringLiteral("AXButton"), QStringLiteral("thin"), {10, 80, 1, 20});
    auto underThin = node(QStringLiteral("AXButton"), QStringLiteral("under thin"), {10, 80, 20, 20});
    setChildren(thin, {underThin});
    auto root = node(QStringLiteral("AXWindow"), QString(), {0, 0, 800, 600},
                     {outside, frameless, framelessButton, thin});

    // The frameless button and the thin one are missing from both lists, which shows that the size
    // rule does not depend on the clip rectangle.
    EXPECT_EQ(labels(walk(root)),
              (QStringList{QStringLiteral("under frameless"), QStringLiteral("under thin")}));
    // Without a clip rectangle nothing is pruned.
    EXPECT_EQ(labels(walk(root, std::nullopt)),
              (QStringList{QStringLiteral("inside child"), QStringLiteral("under frameless"),
                           QStringLiteral("under thin")}));
}

// Within web content and within native content the order is breadth first, but web content is
// finished before the remaining native nodes. "deep web" at depth 3 thus comes before "native" at
// depth 1, which matters when a budget ends the walk early.
TEST_F(Walk, BreadthFirstWithWebContentFirst) {
    auto deepWeb = node(QStringLiteral("AXLink"), QStringLiteral("deep web"));
    auto webLink = node(QStringLiteral("AXLink"), QStringLiteral("web link"), {0, 0, 100, 20}, {deepWeb});
    auto webArea = node(QStringLiteral("AXWebArea"), QStringLiteral("page"), {0, 0, 800, 500}, {webLink});
    auto nativeDeep = node(QStringLiteral("AXButton"), QStringLiteral("native deep"));
    auto group = node(QStringLiteral("AXGroup"), QString(), {0, 0, 800, 100}, {nativeDeep});
    auto native = node(QStringLiteral("AXButton"), QStringLiteral("native"));
    auto root = node(QStringLiteral("AXWindow"), QString(), {0, 0, 800, 600}, {webArea, group, native});
    const CollectResult r = walk(root);
    EXPECT_EQ(labels(r), (QStringList{QStringLiteral("web link"), QStringLiteral("deep web"),
                                      QStringLiteral("native"), QStringLiteral("native deep")}));
    EXPECT_TRUE(r.items[0].web);
    EXPECT_TRUE(r.items[1].web);
    // The depth goes on counting through the web area: window 0, web area 1, link 2, this link 3.
    EXPECT_EQ(r.items[1].depth, 3);
    EXPECT_FALSE(r.items[2].web);
}

TEST_F(Walk, NodeAndTimeBudgets) {
    std::vector<FakeRef> buttons;
    for (int i = 0; i < 5; ++i)
        buttons.push_back(node(QStringLiteral("AXButton"), QStringLiteral("b%1").arg(i)));
    // The window counts as a node too, so this tree takes six reads to finish.
    auto root = node(QStringLiteral("AXWindow"), QString(), {0, 0, 800, 600}, buttons);

    struct Case {
        int maxNodes;
        double budgetMs;
        std::size_t items;
        bool truncated;
    };
    // Each batch read takes 10 ms on the fake clock.
    ax.onBatch = [this] { clock.now += 10'000'000; };
    // A limit of 5 pays for the window and four buttons, and a limit of 1 for the window alone. A
    // limit of 0 or a negative time budget stops the walk before its first read, and that still
    // counts as truncated.
    const Case cases[] = {
        {6, 900, 5, false}, // queues run dry exactly at the limit
        {5, 900, 4, true},   {1, 900, 0, true},
        {4000, 25, 2, true}, // root at 0 ms, b0 at 10, b1 at 20, stop before b2 (30 > 25)
        {4000, -1, 0, true}, {0, 900, 0, true},
    };
    for (const Case& c : cases) {
        // Every case starts at time 0, so the times worked out in the table hold for each of them.
        clock.now = 0;
        const CollectResult r = walk(root, AxRect{0, 0, 800, 600}, false, c.maxNodes, c.budgetMs);
        EXPECT_EQ(r.items.size(), c.items) << c.maxNodes << " " << c.budgetMs;
        EXPECT_EQ(r.truncated, c.truncated) << c.maxNodes << " " << c.budgetMs;
    }
}

// A node that cannot be read takes its subtree with it, because its children are never learned.
// The walk goes on with its siblings.
TEST_F(Walk, UnreadableNodesAreSkippedWithTheirChildren) {
    auto hiddenChild = node(QStringLiteral("AXButton"), QStringLiteral("hidden"));
    auto unreadable = node(QStringLiteral("AXGroup"), QString(), {0, 0, 100, 100}, {hiddenChild});
    unreadable->unreadable = true;
    auto ok = node(QStringLiteral("AXButton"), QStringLiteral("ok"));
    auto errorTitle = node(QStringLiteral("AXButton"));
    // An error in place of the title is treated as no title, so the label is taken from the next
    // attribute that has text, here the help text.
    errorTitle->attrs.insert(QStringLiteral("AXTitle"), AxErrorValue{});
    errorTitle->attrs.insert(QStringLiteral("AXHelp"), QStringLiteral("help text"));
    auto root = node(QStringLiteral("AXWindow"), QString(), {0, 0, 800, 600}, {unreadable, ok, errorTitle});
    EXPECT_EQ(labels(walk(root)), (QStringList{QStringLiteral("ok"), QStringLiteral("help text")}));

    auto deadRoot = node(QStringLiteral("AXWindow"));
    deadRoot->unreadable = true;
    const CollectResult r = walk(deadRoot);
    EXPECT_TRUE(r.items.empty());
    // Truncated speaks only of limits that were reached; a root that cannot be read gives an empty
    // but complete result.
    EXPECT_FALSE(r.truncated);
}

// A pid gets one attempt, whether or not it works. The browser is sent two attributes and the
// other application one, and the result is true only when a set succeeded on that first attempt.
TEST_F(Walk, WebAccessibilityIsTriedOncePerPid) {
    auto window = node(QStringLiteral("AXWindow"));
    auto chrome =
        ax.addApp(10, QStringLiteral("Google Chrome"), window, true, QStringLiteral("com.google.Chrome"));
    auto other = ax.addApp(11, QStringLiteral("Editor"), window, false, QStringLiteral("org.example.Editor"));
    ax.setSucceeds = true;
    EXPECT_TRUE(reader.enableWebAccessibility(chrome, 10));
    EXPECT_EQ(ax.setCalls, (QStringList{QStringLiteral("AXEnhancedUserInterface"),
                                        QStringLiteral("AXManualAccessibility")}));
    // The setter would still succeed here, so the false comes from the pid having been tried
    // before.
    EXPECT_FALSE(reader.enableWebAccessibility(chrome, 10));
    ax.setCalls.clear();
    ax.setSucceeds = false;
    EXPECT_FALSE(reader.enableWebAccessibility(other, 11));
    EXPECT_EQ(ax.setCalls, QStringList{QStringLiteral("AXManualAccessibility")});
    EXPECT_FALSE(reader.enableWebAccessibility(other, 11));
    // The count stays at 1: the failed attempt was remembered too, and nothing is sent again.
    EXPECT_EQ(ax.setCalls.size(), 1);
}

TEST_F(Walk, StateSummary) {
    // With no focused application the summary is an empty object, not one with blank fields.
    EXPECT_TRUE(reader.stateSummary().isEmpty());

    auto window =
        node(QStringLiteral("AXWindow"), QStringLiteral("  Report\n2024 "), {10.9, 20.2, 640.7, 480.5});
    auto app = ax.addApp(42, QStringLiteral("Numbers"), window, true, QStringLiteral("com.example.numbers"));
    auto field = node(QStringLiteral("AXTextField"));
    field->attrs.insert(QStringLiteral("AXSubrole"), QStringLiteral("AXSearchField"));
    field->attrs.insert(QStringLiteral("AXPlaceholderValue"), QStringLiteral("Search"));
    // This value has 6 characters but 7 UTF-16 units, since the emoji takes two, so counting by
    // QString size would give the wrong length.
    field->attrs.insert(QStringLiteral("AXValue"), QStringLiteral("caf\u00e9 \U0001F600"));
    app->attrs.insert(QStringLiteral("AXFocusedUIElement"), AxRef(field));

    const QJsonObject s = reader.stateSummary();
    EXPECT_EQ(s.value(QStringLiteral("app")).toString(), QStringLiteral("Numbers"));
    EXPECT_EQ(s.value(QStringLiteral("pid")).toInt(), 42);
    EXPECT_EQ(s.value(QStringLiteral("bundleId")).toString(), QStringLiteral("com.example.numbers"));
    EXPECT_EQ(s.value(QStringLiteral("window")).toString(), QStringLiteral("Report 2024"));
    const QJsonObject frame = s.value(QStringLiteral("frame")).toObject();
    // Coordinates are cut to whole numbers, not rounded: 10.9 becomes 10.
    EXPECT_EQ(frame.value(QStringLiteral("x")).toInt(), 10);
    EXPECT_EQ(frame.value(QStringLiteral("h")).toInt(), 480);
    const QJsonObject focused = s.value(QStringLiteral("focused")).toObject();
    EXPECT_EQ(focused.value(QStringLiteral("role")).toString(), QStringLiteral("searchfield"));
    // The field has no title, so its placeholder serves as the label.
    EXPECT_EQ(focused.value(QStringLiteral("label")).toString(), QStringLiteral("Search"));
    EXPECT_EQ(focused.value(QStringLiteral("length")).toInt(), 6); // characters, not code units

    // The count the element reports itself wins over counting its value: 99 is expected although
    // the value still has 6 characters.
    field->attrs.insert(QStringLiteral("AXNumberOfCharacters"), 99.0);
    EXPECT_EQ(reader.stateSummary()
                  .value(QStringLiteral("focused"))
                  .toObject()
                  .value(QStringLiteral("length"))
                  .toInt(),
              99);
}

// The field offers its length in two ways, through the value and through the character count, and
// neither may show up in the summary or in the walk.
TEST_F(Walk, PasswordsTellNeitherValueNorLength) {
    auto password = node(QStringLiteral("AXTextField"), QStringLiteral("Password"));
    password->attrs.insert(QStringLiteral("AXSubrole"), QStringLiteral("AXSecureTextField"));
    password->attrs.insert(QStringLiteral("AXValue"), QStringLiteral("hunter2"));
    password->attrs.insert(QStringLiteral("AXNumberOfCharacters"), 7.0);
    auto window = node(QStringLiteral("AXWindow"), QStringLiteral("Login"), {0, 0, 800, 600}, {password});
    auto app = ax.addApp(5, QStringLiteral("Login"), window);
    app->attrs.insert(QStringLiteral("AXFocusedUIElement"), AxRef(password));

    const QJsonObject focused = reader.stateSummary().value(QStringLiteral("focused")).toObject();
    // Comparing the whole object means that any further key, such as a length, fails the test.
    EXPECT_EQ(focused, (QJsonObject{{"role", "passwordfield"}, {"label", "Password"}}));
    const CollectResult r = walk(window);
    ASSERT_EQ(r.items.size(), 1u);
    EXPECT_EQ(r.items[0].role, QStringLiteral("passwordfield"));
    EXPECT_EQ(r.items[0].value, std::nullopt);
}

TEST_F(Walk, FocusedAppFallsBackToTheFrontWindowOwner) {
    auto window = node(QStringLiteral("AXWindow"), QStringLiteral("Doc"));
    // The application is registered as not focused, so it can only be found through the owner of
    // the front window.
    ax.addApp(7, QStringLiteral("Writer"), window, false);
    EXPECT_FALSE(reader.focusedAppElement());
    ax.frontPid = 7;
    auto target = reader.focusedAppElement();
    ASSERT_TRUE(target);
    EXPECT_EQ(target->pid, 7);
    EXPECT_EQ(reader.appName(7), QStringLiteral("Writer"));
    // An unknown pid still gets a printable name, so callers need not handle a missing one.
    EXPECT_EQ(reader.appName(8), QStringLiteral("pid 8"));
}

TEST_F(Walk, FrontWindowPrefersFocusedThenMainThenFirst) {
    auto focused = node(QStringLiteral("AXWindow"), QStringLiteral("focused"));
    auto main = node(QStringLiteral("AXWindow"), QStringLiteral("main"));
    auto first = node(QStringLiteral("AXWindow"), QStringLiteral("first"));
    // This node is not registered with the fake as an application, so the choice must rest on its
    // own attributes alone.
    auto app = std::make_shared<FakeNode>();
    app->attrs.insert(QStringLiteral("AXWindows"), std::vector<AxRef>{first, main});
    EXPECT_EQ(reader.frontWindow(app), first);
    app->attrs.insert(QStringLiteral("AXMainWindow"), AxRef(main));
    EXPECT_EQ(reader.frontWindow(app), main);
    // A focused window of the wrong kind counts as missing, and the search moves on to the main
    // window instead of giving up.
    app->attrs.insert(QStringLiteral("AXFocusedWindow"), QStringLiteral("not an element"));
    EXPECT_EQ(reader.frontWindow(app), main);
    app->attrs.insert(QStringLiteral("AXFocusedWindow"), AxRef(focused));
    EXPECT_EQ(reader.frontWindow(app), focused);
    EXPECT_EQ(reader.frontWindow(std::make_shared<FakeNode>()), nullptr);
}

// Typed text goes to an editable focused element; a calculator's display is text that is not.
TEST_F(Walk, TheFocusedElementTakesTextOnlyWhenEditable) {
    EXPECT_FALSE(reader.focusedElementTakesText()); // no focused application
    auto field = node(QStringLiteral("AXTextArea"), QStringLiteral("Notes"));
    auto app =
        ax.addApp(3, QStringLiteral("Editor"), node(QStringLiteral("AXWindow"), QStringLiteral("Doc")));
    EXPECT_FALSE(reader.focusedElementTakesText()); // nothing focused in it
    app->attrs.insert(QStringLiteral("AXFocusedUIElement"), AxRef(field));
    // The role of a text area is not enough: without the AXEditable attribute the answer is no,
    // the same as when it is false.
    EXPECT_FALSE(reader.focusedElementTakesText());
    field->attrs.insert(QStringLiteral("AXEditable"), false);
    EXPECT_FALSE(reader.focusedElementTakesText());
    field->attrs.insert(QStringLiteral("AXEditable"), true);
    EXPECT_TRUE(reader.focusedElementTakesText());
}
