// The walk that reads in bulk against the walk that reads one element at a time, over the
// same trees: the items, the finds built on them, and what the bulk walk leaves unread.
#include "ElementFinder.h"
#include "FakeReadSide.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <random>

using namespace tevra;
using namespace tevra::test;

namespace {

// Trees of every kind of node the walk judges: labelled and unlabelled controls, texts,
// fields, web areas, frames outside the window, too small, missing, labels that repeat near
// each other, unreadable nodes and hidden ones.
class TreeMaker {
public:
    // The same seed gives the same tree, so the seed printed by a failing test is enough to build
    // it again. This holds for one standard library only, as the C++ standard does not fix how
    // uniform_int_distribution draws its numbers.
    explicit TreeMaker(unsigned seed) : m_rng(seed) {}

    // Gives the window 3 to 8 children, at depth 1. It draws from the same generator as menuBar,
    // so calling the two in another order gives other trees for the same seed.
    FakeRef window() {
        auto root = node(QStringLiteral("AXWindow"), QStringLiteral("Main"), {0, 0, 800, 600});
        std::vector<FakeRef> kids;
        const int n = 3 + pick(6);
        for (int i = 0; i < n; ++i)
            kids.push_back(make(1));
        setChildren(root, kids);
        return root;
    }

    // A menu bar whose items share labels with the window's controls.
    FakeRef menuBar() {
        // The items start at 10, 25, 40 or 55 both across and down, values the window's controls
        // use too, so equal labels from bar and window can land close together.
        std::vector<FakeRef> items;
        for (const char* label : {"Save", "Open", "Item 1"})
            items.push_back(node(QStringLiteral("AXMenuBarItem"), QString::fromUtf8(label),
                                 {double(10 + 15 * pick(4)), double(10 + 15 * pick(4)), 40, 20}));
        return node(QStringLiteral("AXMenuBar"), QString(), {0, 0, 800, 22}, items);
    }

private:
    // Gives 0 to n - 1, both included, so n must be at least 1.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }
    // The draw runs from 0 to 99: chance(5) is true for 0 to 4, and chance(100) would always be
    // true.
    bool chance(int percent) { return pick(100) < percent; }

    // Builds a node and, for a container, its subtree. All choices come from one generator, so
    // adding, removing or moving a single draw changes everything made after it, for every seed.
    FakeRef make(int depth) {
        // A name that stands twice is drawn twice as often: buttons and static texts come up 2
        // times in 14, the other roles once.
        static const char* const kLeafRoles[] = {
            "AXButton", "AXButton",  "AXStaticText", "AXStaticText", "AXTextField",   "AXCheckBox", "AXImage",
            "AXLink",   "AXHeading", "AXGroup",      "AXCell",       "AXMenuBarItem", "AXTextArea", "AXRow"};
        // Half of the containers are plain groups. Buttons and cells are here too, so that
        // elements which may be listed themselves also have children.
        static const char* const kContainerRoles[] = {"AXGroup",   "AXGroup",  "AXGroup",
                                                      "AXWebArea", "AXButton", "AXCell"};
        // The labels are chosen to be nearly alike: shared beginnings, an ellipsis written as one
        // character or as three dots, an accent, outer spaces, a line break and an empty string.
        static const char* const kLabels[] = {
            "Save",       "Save As\u2026", "save...",    "Open", "Item 1", "Item 12",
            "Cr\u00e8me", "  spaced  ",    "two\nlines", "",     "x"};
        // Containers stop at depth 3, so the recursion ends with leaves at depth 4. At that depth
        // the first test already fails and no number is drawn.
        const bool container = depth < 4 && chance(30);
        const QString role = QString::fromLatin1(container ? kContainerRoles[pick(std::size(kContainerRoles))]
                                                           : kLeafRoles[pick(std::size(kLeafRoles))]);
        // Few places and sizes, so equal labels often stand within 24 points of each other.
        AxRect frame{double(10 + 15 * pick(8)), double(10 + 15 * pick(8)),
                     double(std::array{1, 10, 30, 100}[pick(4)]), double(std::array{1, 10, 20}[pick(3)])};
        // A container gets a fixed size that is never too small. Its children start at most at 115
        // and are at most 100 wide, so unless moved out of the window they lie well inside it.
        if (container) {
            frame.width = 400;
            frame.height = 300;
        }
        // Moving a container does not move its children, whose own frames may still lie in the
        // window. Under a clip rectangle they must vanish with their parent all the same.
        if (chance(8))
            frame.x = 900; // outside the window
        // A title drawn from the list can itself be empty, which is a different input from the
        // null string given to the other 40 percent.
        auto n =
            node(role, chance(60) ? QString::fromUtf8(kLabels[pick(std::size(kLabels))]) : QString(), frame);
        if (chance(7))
            n->attrs.remove(QStringLiteral("AXPosition"));
        if (chance(3))
            n->attrs.remove(QStringLiteral("AXSize"));
        if (chance(3))
            n->attrs.insert(QStringLiteral("AXTitle"), AxErrorValue{});
        if (chance(15))
            n->attrs.insert(QStringLiteral("AXDescription"),
                            QString::fromUtf8(kLabels[pick(std::size(kLabels))]));
        // Half of the values are text and half are the numbers 0 to 2, since the two kinds reach
        // an item by different conversions.
        if (chance(20)) {
            if (chance(50))
                n->attrs.insert(QStringLiteral("AXValue"),
                                QString::fromUtf8(kLabels[pick(std::size(kLabels))]));
            else
                n->attrs.insert(QStringLiteral("AXValue"), double(pick(3)));
        }
        if (chance(5))
            n->attrs.insert(QStringLiteral("AXPlaceholderValue"), QStringLiteral("Search"));
        if (chance(5))
            n->attrs.insert(QStringLiteral("AXHelp"), QStringLiteral("Help me"));
        if (chance(10)) {
            static const char* const kSubroles[] = {"AXSearchField", "AXSecureTextField", "AXCloseButton",
                                                    "AXTabButton"};
            n->attrs.insert(QStringLiteral("AXSubrole"), QString::fromLatin1(kSubroles[pick(4)]));
        }
        if (chance(10))
            n->attrs.insert(QStringLiteral("AXEnabled"), false);
        if (chance(5))
            n->attrs.insert(QStringLiteral("AXFocused"), true);
        n->unreadable = chance(4);
        n->hiddenUntilStates = chance(5);
        if (container) {
            // The children are drawn after all attributes of their parent, each with its whole
            // subtree before the next one starts.
            std::vector<FakeRef> kids;
            const int count = 1 + pick(5);
            for (int i = 0; i < count; ++i)
                kids.push_back(make(depth + 1));
            setChildren(n, kids);
        }
        return n;
    }

    std::mt19937 m_rng;
};

// Puts everything the walks must agree on into one string, so a mismatch prints readably. The
// address at the end tells apart twins with equal text and frame; it can be compared only between
// walks over the same tree objects.
QString describe(const FoundElement& e) {
    // A missing frame is written as four times -1, which no frame from the maker can equal because
    // its sizes are positive.
    const AxRect f = e.frame.value_or(AxRect{-1, -1, -1, -1});
    return QStringLiteral("%1|%2|%3|%4,%5,%6,%7|%8%9|%10%11|%12")
        .arg(e.role, e.label.value_or(QStringLiteral("<none>")), e.value.value_or(QStringLiteral("<none>")))
        .arg(f.x)
        .arg(f.y)
        .arg(f.width)
        .arg(f.height)
        .arg(e.enabled ? "e" : "-", e.focused ? "f" : "-")
        .arg(e.depth)
        .arg(e.web ? "w" : "-")
        .arg(quintptr(e.ref.get()));
}

// The last entry tells whether the walk was truncated, so comparing two lists also compares that
// flag. Code that wants the items alone must leave this entry off.
QStringList describe(const CollectResult& r) {
    QStringList out;
    for (const FoundElement& e : r.items)
        out << describe(e);
    out << (r.truncated ? QStringLiteral("truncated") : QStringLiteral("complete"));
    return out;
}

QStringList labels(const CollectResult& r) {
    QStringList out;
    for (const FoundElement& e : r.items)
        out << e.label.value_or(QStringLiteral("<none>"));
    return out;
}

// One reader serves both ways of walking, and a switch on the fake decides which one runs. The
// reader stays declared last because it is built from the three members before it.
class BulkWalk : public ::testing::Test {
protected:
    FakeAccessibility ax;
    FakeClock clock;
    HelperState state;
    AxReader reader{ax, clock, state};

    CollectResult walk(bool bulk, const FakeRef& root, std::optional<AxRect> clip, bool includeText,
                       int maxNodes, double budgetMs = 900, const WalkInterest* interest = nullptr) {
        // The switch is set on every call, so a test may mix both kinds of walk in any order.
        // Since the clock starts again at 0, its reading after the walk is the time that walk
        // took.
        ax.bulk = bulk;
        clock.now = 0;
        return reader.collectElements(root, clip, includeText, maxNodes, budgetMs, interest);
    }

    // The elements of the bulk reads that asked for frames.
    QStringList placed() {
        QStringList out;
        for (const auto& call : ax.bulkCalls) {
            // Only reads that ask for a position count as reading frames; those for roles or
            // labels are passed over.
            if (!call.names.contains(QStringLiteral("AXPosition")))
                continue;
            for (const AxRef& e : call.elements) {
                // The title is taken straight from the fake node and not through the reader, so
                // looking at the calls adds none to them.
                const AxValue title = static_cast<FakeNode*>(e.get())->attrs.value(QStringLiteral("AXTitle"));
                out << AxReader::axStr(title).value_or(QStringLiteral("<none>"));
            }
        }
        return out;
    }
};

// Builds a window, one untitled group per row and the buttons below them: 5 rows of 10 make 56
// nodes. Labels are numbered through all rows, so each is unique until a test changes one.
FakeRef rowsOfButtons(int rows, int perRow) {
    std::vector<FakeRef> groups;
    for (int r = 0; r < rows; ++r) {
        std::vector<FakeRef> buttons;
        for (int c = 0; c < perRow; ++c)
            buttons.push_back(node(QStringLiteral("AXButton"), QStringLiteral("Item %1").arg(r * perRow + c),
                                   {double(c) * 40, double(r) * 30, 36, 24}));
        groups.push_back(node(QStringLiteral("AXGroup"), QString(), {0, double(r) * 30, 800, 30}, buttons));
    }
    return node(QStringLiteral("AXWindow"), QStringLiteral("Rows"), {0, 0, 800, 6000}, groups);
}

} // namespace

// The walk that reads one at a time is the yardstick here; the test asks only that the other one
// gives the same, whatever that is.
TEST_F(BulkWalk, GivesTheItemsOfTheWalkThatReadsOneAtATime) {
    for (unsigned seed = 1; seed <= 300; ++seed) {
        const FakeRef root = TreeMaker(seed).window();
        // The small limits cut the walk in the middle of a tree, where a different reading order
        // would show. The last one never cuts: at most 8, 40, 200 and 1000 nodes at depths 1 to 4,
        // plus the window, make 1249.
        for (const int maxNodes : {1, 2, 5, 17, 4000}) {
            for (const bool includeText : {false, true}) {
                for (const std::optional<AxRect>& clip :
                     {std::optional<AxRect>(AxRect{0, 0, 800, 600}), std::optional<AxRect>()}) {
                    // Both walks run over the same tree objects, without which the addresses in
                    // the descriptions could not match.
                    const QStringList one = describe(walk(false, root, clip, includeText, maxNodes));
                    const QStringList bulk = describe(walk(true, root, clip, includeText, maxNodes));
                    ASSERT_EQ(bulk, one) << "seed " << seed << " maxNodes " << maxNodes << " text "
                                         << includeText << " clip " << bool(clip);
                }
            }
        }
    }
}

TEST_F(BulkWalk, ReadsFramesOnlyOfWhatTheCallerMayListOrWhatSharesItsLabel) {
    const FakeRef root = rowsOfButtons(5, 10);
    // A twin of the wanted button, seen before it, and a button that only begins like it.
    auto rows = std::get<std::vector<AxRef>>(root->attrs.value(QStringLiteral("AXChildren")));
    // This unwraps the first button of the first row, which has the label "Item 0" until the next
    // statement changes it.
    auto first = std::static_pointer_cast<FakeNode>(std::get<std::vector<AxRef>>(
        std::static_pointer_cast<FakeNode>(rows[0])->attrs.value(QStringLiteral("AXChildren")))[0]);
    first->attrs.insert(QStringLiteral("AXTitle"), QStringLiteral("Item 47"));

    WalkInterest interest;
    int askedWithFrames = 0;
    // The callback is asked before any frame is read, and the counter proves it by staying at 0. A
    // condition given here must therefore rest on role, label or value and not on the place of the
    // element.
    interest.wanted = [&](const FoundElement& e) {
        askedWithFrames += e.frame.has_value();
        return e.label == u"Item 47";
    };
    const CollectResult r = walk(true, root, AxRect{0, 0, 800, 6000}, false, 4000, 900, &interest);
    EXPECT_FALSE(r.truncated);
    EXPECT_EQ(askedWithFrames, 0);
    EXPECT_EQ(labels(r), (QStringList{QStringLiteral("Item 47"), QStringLiteral("Item 47")}));
    // The renamed button in row 0 comes before the real Item 47 in row 4, so equal labels keep the
    // order of the walk.
    EXPECT_EQ(r.items[0].ref, first);
    ASSERT_TRUE(r.items[0].frame);
    EXPECT_EQ(r.items[0].frame->x, 0);
    // The window and its rows (for the clip test), then the two buttons; none of the other 48.
    QStringList expected{QStringLiteral("Rows")};
    // The five row groups have no title and appear here as markers, between the window and the two
    // buttons.
    for (int i = 0; i < 5; ++i)
        expected << QStringLiteral("<none>");
    expected << QStringLiteral("Item 47") << QStringLiteral("Item 47");
    EXPECT_EQ(placed(), expected);

    // With no interest every element is read whole: the items of the other walk.
    ax.bulkCalls.clear();
    EXPECT_EQ(describe(walk(true, root, AxRect{0, 0, 800, 6000}, false, 4000)),
              describe(walk(false, root, AxRect{0, 0, 800, 6000}, false, 4000)));
}

TEST_F(BulkWalk, StopsAtItsBudgetWithWhatItFoundWhole) {
    const FakeRef root = rowsOfButtons(50, 10);
    // The full result is taken before the fake clock is made to run, so that time cannot cut it
    // short.
    const CollectResult all = walk(false, root, std::nullopt, false, 4000);
    ASSERT_EQ(all.items.size(), 500u);

    // Every element a bulk read answers takes 1 ms: the window and its rows take 100 ms.
    ax.onBulkElement = [this] { clock.now += 1'000'000; };
    // All three budgets must end with some of the 500 buttons but not all of them. The smallest
    // leaves about 50 ms for buttons once the window and its rows are read.
    for (const double budget : {150.0, 300.0, 900.0}) {
        ax.bulkCalls.clear();
        const CollectResult r = walk(true, root, std::nullopt, false, 4000, budget);
        EXPECT_TRUE(r.truncated) << budget;
        EXPECT_GT(r.items.size(), 0u) << budget;
        EXPECT_LT(r.items.size(), 500u) << budget;
        // What it lists is what the full walk lists first, frames and all.
        const QStringList full = describe(all);
        const QStringList got = describe(r);
        // The final entry of the shorter list is its truncation flag, so it is left out and only
        // the items before it are compared with the beginning of the full list.
        EXPECT_EQ(got.mid(0, got.size() - 1), full.mid(0, got.size() - 1)) << budget;
        // It stops reading soon after the budget: within one element's read.
        EXPECT_LE(double(clock.now) / 1e6, budget + 1) << budget;
    }
    // A budget below zero reads nothing; a node limit of 0 neither.
    for (const auto& [maxNodes, budget] : {std::pair{4000, -1.0}, std::pair{0, 900.0}}) {
        // Both counters are cleared so that the zeros expected below speak of this walk alone.
        // Checking both shows that the bulk walk does not turn to single batch reads either.
        ax.bulkCalls.clear();
        ax.batchReads = 0;
        const CollectResult r = walk(true, root, std::nullopt, false, maxNodes, budget);
        EXPECT_TRUE(r.truncated);
        EXPECT_TRUE(r.items.empty());
        EXPECT_TRUE(ax.bulkCalls.empty());
        EXPECT_EQ(ax.batchReads, 0);
    }
}

TEST_F(BulkWalk, HiddenAndUnreadableNodes) {
    // Nothing is wrong with this button itself; it must be missing only because the group above it
    // is hidden.
    auto underHidden = node(QStringLiteral("AXButton"), QStringLiteral("under hidden"));
    auto hiddenGroup = node(QStringLiteral("AXGroup"), QString(), {0, 0, 400, 300}, {underHidden});
    hiddenGroup->hiddenUntilStates = true;
    auto hiddenButton = node(QStringLiteral("AXButton"), QStringLiteral("hidden"));
    hiddenButton->hiddenUntilStates = true;
    auto shown = node(QStringLiteral("AXButton"), QStringLiteral("shown"));
    auto root =
        node(QStringLiteral("AXWindow"), QString(), {0, 0, 800, 600}, {hiddenGroup, hiddenButton, shown});
    EXPECT_EQ(labels(walk(true, root, AxRect{0, 0, 800, 600}, false, 4000)),
              QStringList{QStringLiteral("shown")});

    // A root that cannot be read ends the walk with nothing found but not truncated, just as when
    // elements are read one at a time.
    root->unreadable = true;
    const CollectResult r = walk(true, root, AxRect{0, 0, 800, 600}, false, 4000);
    EXPECT_TRUE(r.items.empty());
    EXPECT_FALSE(r.truncated);
}

// Runs whole find requests both ways and compares the replies. It does not check that a reply is
// right, only that reading in bulk changes nothing in it.
TEST(BulkFind, RepliesAreThoseOfTheFindThatReadsOneAtATime) {
    // The requests vary the query, the roles, the static text, the menu bar and the number of
    // results, because each of these can change which elements need to be read in full.
    const QJsonObject requests[] = {
        {},
        {{"includeText", true}, {"max", 300}},
        {{"query", "save"}},
        {{"query", "SAVE AS..."}, {"max", 300}},
        {{"query", "item 1"}, {"max", 300}},
        {{"query", "s"}, {"roles", QJsonArray{"button", "text", "menubaritem"}}, {"max", 300}},
        {{"roles", QJsonArray{"field", "tab"}}},
        {{"query", "creme"}, {"menus", true}},
        {{"query", "e"}, {"max", 1}},
        {{"menus", true}, {"max", 300}},
        {{"query", "x"}, {"includeText", true}, {"menus", true}, {"max", 300}},
    };
    for (unsigned seed = 1; seed <= 150; ++seed) {
        TreeMaker maker(seed);
        // The trees are made once per seed and shared by all runs, which lets elements be compared
        // by address. The window is drawn before the bar, and swapping the two would change both.
        const FakeRef window = maker.window();
        const FakeRef bar = maker.menuBar();
        for (const QJsonObject& request : requests) {
            // Index 0 holds the outcome of reading one at a time and index 1 that of reading in
            // bulk, as the loop variable serves as the index.
            QJsonObject replies[2];
            std::vector<const AxElement*> listed[2];
            for (const bool bulk : {false, true}) {
                // Each run gets a read side of its own, so elements remembered from one find
                // cannot influence the next.
                FakeReadSide side;
                side.ax.bulk = bulk;
                FakeRef app = side.ax.addApp(1, QStringLiteral("App"), window);
                app->attrs.insert(QStringLiteral("AXMenuBar"), AxRef(bar));
                side.state.enhancedPids.insert(1);
                replies[bulk] = side.finder.doFind(request);
                // Two elements with the same text could give equal replies, so the remembered
                // elements are compared too. After the read side is gone these pointers are only
                // compared, never followed.
                for (const FoundElement& e : side.state.lastFound)
                    listed[bulk].push_back(e.ref.get());
            }
            ASSERT_EQ(replies[1], replies[0])
                << "seed " << seed << " " << QJsonDocument(request).toJson().toStdString()
                << QJsonDocument(replies[0]).toJson().toStdString()
                << QJsonDocument(replies[1]).toJson().toStdString();
            ASSERT_EQ(listed[1], listed[0]) << "seed " << seed;
        }
    }
}
