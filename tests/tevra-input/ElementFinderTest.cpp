/*
 * These tests check ElementFinder at two levels. The first group passes hand-built elements to its
 * static functions for scoring, role filtering, merging, dropping repeated texts and ranking, with
 * no accessibility tree at all. The second group runs doFind on a fake tree of one application and
 * one window, and looks at the JSON reply and at state.lastFound, which has to match what was
 * listed. Most tests are tables, so a new rule usually means a new row.
 */
#include "ElementFinder.h"
#include "FakeReadSide.h"
#include "HelperError.h"
#include "TextRules.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace tevra;
using namespace tevra::test;

namespace {

// A std::nullopt label stands for an element without a label, which the finder treats differently
// from one with text. The defaults give a 100 x 20 frame at the origin and depth 1, so a test
// spells out only what matters to it.
FoundElement element(const QString& role, std::optional<QString> label, AxRect frame = {0, 0, 100, 20},
                     int depth = 1, std::optional<QString> value = std::nullopt) {
    FoundElement e;
    e.role = role;
    e.label = std::move(label);
    e.value = std::move(value);
    e.frame = frame;
    e.depth = depth;
    return e;
}

// Turns elements into lines such as "button:OK@3", so that one comparison checks both order and
// content. A missing label leaves the middle empty, as in "textfield:@1". Frames are not part of
// the line.
QStringList describe(const std::vector<FoundElement>& list) {
    QStringList out;
    for (const FoundElement& e : list)
        out << e.role + u':' + e.label.value_or(QString()) + u'@' + QString::number(e.depth);
    return out;
}

// Gives each test a fresh application "Shop" with pid 100 and a window "Orders" that starts
// without children. Tests fill the window through setChildren before calling find.
class Find : public ::testing::Test, protected FakeReadSide {
protected:
    FakeRef window = node(QStringLiteral("AXWindow"), QStringLiteral("Orders"), {0, 0, 800, 600});
    FakeRef app;

    void SetUp() override { app = ax.addApp(100, QStringLiteral("Shop"), window); }

    // Stacks the buttons 30 points apart with a height of 20, each with its own label, so that
    // none of them can merge as twins. With 320 buttons the last one ends at 319 * 30 + 20 = 9590,
    // far below the window's 600 points, so the window is made 20000 high to hold them all.
    void setButtons(int count) {
        std::vector<FakeRef> kids;
        for (int i = 0; i < count; ++i)
            kids.push_back(node(QStringLiteral("AXButton"), QStringLiteral("Item %1").arg(i),
                                {0, double(i) * 30, 100, 20}));
        setChildren(window, kids);
        window->attrs.insert(QStringLiteral("AXSize"), AxSize{800, 20000});
    }

    // Returns the text of the HelperError that doFind throws. A request that succeeds gives "<no
    // error>", which makes a failed comparison readable. Other exceptions pass through and fail
    // the test.
    QString errorOf(const QJsonObject& request) {
        try {
            finder.doFind(request);
        } catch (const HelperError& e) {
            return e.text();
        }
        return QStringLiteral("<no error>");
    }

    QJsonObject find(const QJsonObject& request) { return finder.doFind(request); }
};

} // namespace

// A label scores 100 when the query is all of it, 80 when it starts with the query, 60 when a
// later word starts with it and 40 when the query is only inside a word. Values score 5 less in
// the rows here: 95 for the whole value and 55 for a word start. The better of the two counts, so
// "Alice" as both label and value gives 100.
TEST(MatchScore, LabelAndValueCandidates) {
    struct Case {
        const char* label;
        const char* value;
        const char* query;
        int score;
    };
    const Case cases[] = {
        {"Save As\u2026", nullptr, "save as", 100},
        {"Save", nullptr, "sa", 80},
        {"Export to PDF", nullptr, "pdf", 60},
        {"Export-pdf", nullptr, "pdf", 60},
        {"Item\u00b2x", nullptr, "x", 60},   // a superscript is no digit: it ends a word
        {"\U0001D49Cbc", nullptr, "bc", 40}, // one word, though its first letter takes two code units
        {"Page 12b", nullptr, "12", 60},
        {"Autosave", nullptr, "save", 40},
        {"Cr\u00e8me", nullptr, "creme", 100},
        {"Name", "Alice", "alice", 95},
        {"Name", "Alice Smith", "smi", 55},
        {"Alice", "Alice", "alice", 100},
        {nullptr, nullptr, "x", 0},
        {"   ", nullptr, "x", 0},
        {"Other", nullptr, "save", 0},
    };
    for (const Case& c : cases) {
        FoundElement e = element(QStringLiteral("button"),
                                 c.label ? std::optional(QString::fromUtf8(c.label)) : std::nullopt);
        // Set only when the row has a value, so that a null stays "no value" and does not become
        // an empty text.
        if (c.value)
            e.value = QString::fromUtf8(c.value);
        // matchScore gets a query that has already been normalized, while the label and value go
        // in raw.
        EXPECT_EQ(ElementFinder::matchScore(e, TextRules::normalizeQuery(QString::fromUtf8(c.query))),
                  c.score)
            << c.query << " / " << (c.label ? c.label : "");
    }
    // An empty query gives 1 even to an element without label and value. That keeps it apart from
    // 0, the score of an element that does not match.
    EXPECT_EQ(ElementFinder::matchScore(element(QStringLiteral("button"), std::nullopt), QString()), 1);
}

TEST(RoleFilter, AliasesAndCase) {
    struct Case {
        const char* role;
        QStringList filters;
        bool passes;
    };
    // An empty filter list passes everything; otherwise one matching filter is enough, as in the
    // row with "button" and "LINK". Some filter names cover several roles: "field" takes in
    // passwordfield, "input" a combobox, "textbox" a textarea and "tab" a radiobutton. The
    // comparison ignores case.
    const Case cases[] = {
        {"button", {}, true},
        {"passwordfield", {QStringLiteral("Field")}, true},
        {"combobox", {QStringLiteral("input")}, true},
        {"textarea", {QStringLiteral("textbox")}, true},
        {"button", {QStringLiteral("field")}, false},
        {"radiobutton", {QStringLiteral("TAB")}, true},
        {"tab", {QStringLiteral("tab")}, true},
        {"link", {QStringLiteral("button"), QStringLiteral("LINK")}, true},
        {"link", {QStringLiteral("button")}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            ElementFinder::roleMatches(element(QString::fromLatin1(c.role), QStringLiteral("x")), c.filters),
            c.passes)
            << c.role << " " << c.filters.join(u',').toStdString();
}

// Two elements merge when role and label are equal and their frames lie less than 24 points apart.
// The deeper one survives, since the same control can appear both as a wrapper and as its inner
// element.
TEST(Dedup, MergesNearTwinsKeepingTheDeeper) {
    using V = std::vector<FoundElement>;
    const QString ok = QStringLiteral("OK");
    struct Case {
        const char* name;
        V in;
        QStringList out;
    };
    // In the first row the deeper button comes third in the input but first in the output: it
    // takes the place of the twin it replaces, and the link stays second. Both frames of each
    // compared pair have the same size, so the offset between their corners is also the offset
    // between their centres.
    const Case cases[] = {
        {"10 apart, deeper second",
         V{element(QStringLiteral("button"), ok, {0, 0, 100, 20}, 2),
           element(QStringLiteral("link"), QStringLiteral("x"), {0, 100, 10, 10}, 1),
           element(QStringLiteral("button"), ok, {10, 0, 100, 20}, 3)},
         {QStringLiteral("button:OK@3"), QStringLiteral("link:x@1")}},
        {"equal depth: the later wins",
         V{element(QStringLiteral("button"), ok, {0, 0, 100, 20}, 2),
           element(QStringLiteral("button"), ok, {5, 5, 100, 20}, 2)},
         {QStringLiteral("button:OK@2")}},
        {"shallower second is dropped",
         V{element(QStringLiteral("button"), ok, {0, 0, 100, 20}, 4),
           element(QStringLiteral("button"), ok, {0, 0, 100, 20}, 1)},
         {QStringLiteral("button:OK@4")}},
        {"30 apart stay",
         V{element(QStringLiteral("button"), ok, {0, 0, 100, 20}, 1),
           element(QStringLiteral("button"), ok, {30, 0, 100, 20}, 1)},
         {QStringLiteral("button:OK@1"), QStringLiteral("button:OK@1")}},
        {"24 apart is not below 24",
         V{element(QStringLiteral("button"), ok, {0, 0, 100, 20}, 1),
           element(QStringLiteral("button"), ok, {0, 24, 100, 20}, 1)},
         {QStringLiteral("button:OK@1"), QStringLiteral("button:OK@1")}},
        {"different roles stay",
         V{element(QStringLiteral("button"), ok, {0, 0, 100, 20}, 1),
           element(QStringLiteral("link"), ok, {0, 0, 100, 20}, 1)},
         {QStringLiteral("button:OK@1"), QStringLiteral("link:OK@1")}},
        {"unlabelled never merge",
         V{element(QStringLiteral("textfield"), std::nullopt, {0, 0, 100, 20}, 1),
           element(QStringLiteral("textfield"), std::nullopt, {0, 0, 100, 20}, 2)},
         {QStringLiteral("textfield:@1"), QStringLiteral("textfield:@2")}},
    };
    // The limit is strict: offsets of 10 and of 5 in both directions merge, while 24 and 30 do
    // not. Elements without a label stay apart even with identical frames, because nothing shows
    // that they are the same control.
    for (const Case& c : cases)
        EXPECT_EQ(describe(ElementFinder::deduplicate(c.in)), c.out) << c.name;
}

// A text that only repeats the label of the control around it would list the same thing twice. It
// is dropped when the labels are equal and the text's centre lies in the control's frame or just
// outside it.
TEST(RepeatedTexts, DropsTextsInsideAnAnchorOfTheSameLabel) {
    using V = std::vector<FoundElement>;
    const QString save = QStringLiteral("Save");
    // The anchor covers x from 100 to 180 and y from 100 to 130.
    const FoundElement button = element(QStringLiteral("button"), save, {100, 100, 80, 30});
    struct Case {
        const char* name;
        AxRect textFrame;
        QString textLabel;
        bool kept;
    };
    // The texts are 40 wide, so the centre is at x + 20. An x of 180 + 3 - 20 = 163 puts the
    // centre at 183, 3 points past the right edge, which still counts as inside; a centre at 190
    // does not. Vertically the centre is at 105 + 10 = 115 in all rows, within the anchor.
    const Case cases[] = {
        {"centre inside", {110, 105, 40, 20}, save, false},
        {"centre 3 points outside", {180 + 3 - 20, 105, 40, 20}, save, false},
        {"centre 10 points outside", {180 + 10 - 20, 105, 40, 20}, save, true},
        {"other label", {110, 105, 40, 20}, QStringLiteral("Cancel"), true},
    };
    for (const Case& c : cases) {
        // The button itself has to survive, so 1 means that the text was dropped and 2 that it was
        // kept.
        V in{button, element(QStringLiteral("text"), c.textLabel, c.textFrame)};
        EXPECT_EQ(ElementFinder::dropRepeatedTexts(in).size(), c.kept ? 2u : 1u) << c.name;
    }
    // A heading is no anchor.
    V headingOnly{element(QStringLiteral("heading"), save, {100, 100, 80, 30}),
                  element(QStringLiteral("text"), save, {110, 105, 40, 20})};
    EXPECT_EQ(ElementFinder::dropRepeatedTexts(headingOnly).size(), 2u);
}

TEST(Ranking, ScoreThenPositionTextsLast) {
    using V = std::vector<FoundElement>;
    // The input is in neither score nor screen order, so an order carried over from the input
    // would fail. The numbers at the end of the lines are the scores for "save".
    const V in{
        element(QStringLiteral("text"), QStringLiteral("save"), {0, 0, 50, 20}),         // 100, text
        element(QStringLiteral("button"), QStringLiteral("Autosave"), {0, 400, 50, 20}), // 40
        element(QStringLiteral("button"), QStringLiteral("Save B"),
                {300, 102, 50, 20}), // 80, level with next
        element(QStringLiteral("button"), QStringLiteral("Save A"),
                {200, 100, 50, 20}),                                                   // 80, left of previous
        element(QStringLiteral("button"), QStringLiteral("Save C"), {0, 200, 50, 20}), // 80, lower
        element(QStringLiteral("button"), QStringLiteral("Cancel"), {0, 0, 50, 20}),   // 0
        element(QStringLiteral("button"), QStringLiteral("Save"), {0, 500, 50, 20}),   // 100
    };
    // "Cancel" scores 0 and is left out altogether. The three labels scoring 80 are ordered by
    // position. The text comes last in spite of its 100, even behind "Autosave" with 40, because
    // no role filter asked for texts.
    EXPECT_EQ(describe(ElementFinder::rank(in, QStringLiteral("save"), false)),
              (QStringList{QStringLiteral("button:Save@1"), QStringLiteral("button:Save A@1"),
                           QStringLiteral("button:Save B@1"), QStringLiteral("button:Save C@1"),
                           QStringLiteral("button:Autosave@1"), QStringLiteral("text:save@1")}));
    // With a role filter, the text keeps its place by score.
    EXPECT_EQ(describe(ElementFinder::rank(in, QStringLiteral("save"), true)).front(),
              QStringLiteral("text:save@1"));
}

TEST_F(Find, RepliesWithIdsFramesAndFlags) {
    // The half points make the centre come out whole: 10.5 + 101 / 2 = 61 and 20.5 + 21 / 2 = 31.
    // A reply that rounded the corner before adding half the size could be off by one.
    auto disabled = node(QStringLiteral("AXButton"), QStringLiteral("Delete"), {10.5, 20.5, 101, 21});
    disabled->attrs.insert(QStringLiteral("AXEnabled"), false);
    // The centre is at x = -2.5 + 4 / 2 = -0.5 and y = 40 + 3 / 2 = 41.5, so both coordinates have
    // to be rounded, one of them below zero.
    auto field = node(QStringLiteral("AXTextField"), QString(), {-2.5, 40, 4, 3});
    field->attrs.insert(QStringLiteral("AXFocused"), true);
    field->attrs.insert(QStringLiteral("AXValue"), QStringLiteral("typed"));
    setChildren(window, {disabled, field});

    const QJsonObject r = find({});
    EXPECT_EQ(r.value(QStringLiteral("app")).toString(), QStringLiteral("Shop"));
    EXPECT_EQ(r.value(QStringLiteral("window")).toString(), QStringLiteral("Orders"));
    EXPECT_EQ(r.value(QStringLiteral("total")).toInt(), 2);
    // Flags and optional texts are left out of the reply when they do not apply. Readers test for
    // the key and do not get false or an empty text, as with "focused" and "label" below.
    EXPECT_FALSE(r.contains(QStringLiteral("truncated")));
    const QJsonArray list = r.value(QStringLiteral("elements")).toArray();
    ASSERT_EQ(list.size(), 2);
    const QJsonObject first = list[0].toObject();
    // Ids are positions in this reply and start at 0.
    EXPECT_EQ(first.value(QStringLiteral("id")).toInt(), 0);
    EXPECT_EQ(first.value(QStringLiteral("role")).toString(), QStringLiteral("button"));
    EXPECT_EQ(first.value(QStringLiteral("x")).toInt(), 61); // 10.5 + 50.5
    EXPECT_EQ(first.value(QStringLiteral("y")).toInt(), 31);
    EXPECT_EQ(first.value(QStringLiteral("w")).toInt(), 101);
    EXPECT_TRUE(first.value(QStringLiteral("disabled")).toBool());
    EXPECT_FALSE(first.contains(QStringLiteral("focused")));
    const QJsonObject second = list[1].toObject();
    EXPECT_EQ(second.value(QStringLiteral("id")).toInt(), 1);
    EXPECT_EQ(second.value(QStringLiteral("x")).toInt(), -1); // -0.5, half away from zero
    EXPECT_EQ(second.value(QStringLiteral("y")).toInt(), 42);
    EXPECT_FALSE(second.contains(QStringLiteral("label")));
    EXPECT_EQ(second.value(QStringLiteral("value")).toString(), QStringLiteral("typed"));
    EXPECT_TRUE(second.value(QStringLiteral("focused")).toBool());
    EXPECT_EQ(state.lastFound.size(), 2u);
}

// The limit cuts the list and lastFound alike, while total still tells how many elements there
// were.
TEST_F(Find, MaxLimits) {
    // More than the largest limit of 300, so that the cap itself can be seen.
    setButtons(320);
    struct Case {
        QJsonValue max;
        int listed;
    };
    // Numbers are brought into the range 1 to 300 and lose their fraction, so 2.9 lists 2. A value
    // that is no number, such as null or the text "7", counts as not given and leaves the default
    // of 80.
    const Case cases[] = {
        {0, 1}, {-5, 1}, {1, 1}, {2.9, 2}, {500, 300}, {QJsonValue(), 80}, {QStringLiteral("7"), 80}};
    for (const Case& c : cases) {
        QJsonObject request;
        // QJsonValue() is null and not undefined, so that row does send "max": null.
        if (!c.max.isUndefined())
            request.insert(QStringLiteral("max"), c.max);
        const QJsonObject r = find(request);
        EXPECT_EQ(r.value(QStringLiteral("elements")).toArray().size(), c.listed) << c.max.toDouble();
        EXPECT_EQ(r.value(QStringLiteral("total")).toInt(), 320);
        EXPECT_EQ(int(state.lastFound.size()), c.listed);
    }
    // A query defaults to 12.
    EXPECT_EQ(find({{QStringLiteral("query"), QStringLiteral("item")}})
                  .value(QStringLiteral("elements"))
                  .toArray()
                  .size(),
              12);
}

TEST_F(Find, OutOfRangeMaxIsClampedLikeAnyOtherNumber) {
    setButtons(3);
    // 1e19 and 1e300 do not fit a 64-bit integer, and converting such a double directly is
    // undefined in C++. 9e18 fits 64 bits but not 32. All of them have to end at the upper limit,
    // so the three buttons are all listed.
    for (double max : {1e300, 1e19, 9e18, 300.0})
        EXPECT_EQ(find({{QStringLiteral("max"), max}}).value(QStringLiteral("elements")).toArray().size(), 3)
            << max;
    // The same at the lower end: -1e19 becomes 1, and not an empty list or a large number after a
    // wrap.
    EXPECT_EQ(find({{QStringLiteral("max"), -1e19}}).value(QStringLiteral("elements")).toArray().size(), 1);
    EXPECT_EQ(state.lastFound.size(), 1u);
}

// A failed find must not replace lastFound, so that the elements of the previous find stay
// available.
TEST_F(Find, FailuresLeaveTheLastFindAlone) {
    setButtons(2);
    find({});
    ASSERT_EQ(state.lastFound.size(), 2u);

    // The steps build on each other, as nothing is restored. "no_window" needs a front application
    // that is found but has no window, so the front application may only be taken away at the end.
    app->attrs.remove(QStringLiteral("AXFocusedWindow"));
    EXPECT_EQ(errorOf({}), QStringLiteral("no_window"));
    EXPECT_EQ(errorOf({{QStringLiteral("app"), QStringLiteral("Missing")}}),
              QStringLiteral("app_not_running:Missing"));
    ax.system->attrs.clear();
    EXPECT_EQ(errorOf({}), QStringLiteral("no_front_app"));
    EXPECT_EQ(state.lastFound.size(), 2u);
}

TEST_F(Find, QueryRolesAndMenus) {
    // The menu bar hangs on the application and not on the window, so a walk of the window does
    // not meet it. The plain button among its items checks that only menu bar items are taken from
    // there.
    auto bar = node(QStringLiteral("AXMenuBar"), QString(), {0, 0, 800, 20},
                    {node(QStringLiteral("AXMenuBarItem"), QStringLiteral("File"), {0, 0, 40, 20}),
                     node(QStringLiteral("AXMenuBarItem"), QStringLiteral("Edit"), {40, 0, 40, 20}),
                     node(QStringLiteral("AXButton"), QStringLiteral("Not a bar item"), {80, 0, 40, 20})});
    app->attrs.insert(QStringLiteral("AXMenuBar"), AxRef(bar));
    // A static text has no title here; its value "File name" serves as the label in the reply.
    auto label = node(QStringLiteral("AXStaticText"), QString(), {0, 300, 100, 20});
    label->attrs.insert(QStringLiteral("AXValue"), QStringLiteral("File name"));
    setChildren(window,
                {label, node(QStringLiteral("AXButton"), QStringLiteral("Open file"), {0, 100, 100, 20}),
                 node(QStringLiteral("AXCheckBox"), QStringLiteral("Files only"), {0, 200, 100, 20})});

    auto labelsOf = [](const QJsonObject& r) {
        QStringList out;
        for (const QJsonValue& v : r.value(QStringLiteral("elements")).toArray())
            out << v.toObject().value(QStringLiteral("label")).toString();
        return out;
    };
    // "Files only" starts with the query and scores 80, "Open file" has it at a word start for 60.
    // "File name" would also score 80 but goes last as a text. A query brings in texts without
    // includeText.
    EXPECT_EQ(labelsOf(find({{QStringLiteral("query"), QStringLiteral("FILE")}})),
              (QStringList{QStringLiteral("Files only"), QStringLiteral("Open file"),
                           QStringLiteral("File name")}));
    // With menus, "File" matches in full with 100 and leads.
    EXPECT_EQ(
        labelsOf(find({{QStringLiteral("query"), QStringLiteral("file")}, {QStringLiteral("menus"), true}})),
        (QStringList{QStringLiteral("File"), QStringLiteral("Files only"), QStringLiteral("Open file"),
                     QStringLiteral("File name")}));
    // The 3 in the list is not a text and is passed over; the other entry still filters.
    EXPECT_EQ(labelsOf(find({{QStringLiteral("roles"), QJsonArray{QStringLiteral("Checkbox"), 3}}})),
              QStringList{QStringLiteral("Files only")});
    // A roles text is not a list: no filter. Without a query, texts are not collected.
    EXPECT_EQ(labelsOf(find({{QStringLiteral("roles"), QStringLiteral("checkbox")}})),
              (QStringList{QStringLiteral("Open file"), QStringLiteral("Files only")}));
    // Three elements from the window plus "File" and "Edit"; the button in the menu bar is not
    // counted.
    EXPECT_EQ(labelsOf(find({{QStringLiteral("includeText"), true}, {QStringLiteral("menus"), true}})).size(),
              5);
}

// A budget that is used up from the start gives an empty reply marked as truncated, and not an
// error.
TEST_F(Find, NegativeBudgetListsNothingFromTheWindow) {
    setButtons(3);
    const QJsonObject r = find({{QStringLiteral("budgetMs"), -1}});
    EXPECT_TRUE(r.value(QStringLiteral("elements")).toArray().isEmpty());
    EXPECT_TRUE(r.value(QStringLiteral("truncated")).toBool());
    EXPECT_EQ(r.value(QStringLiteral("total")).toInt(), 0);
}

// An application may build its web content only after being asked to, so a find that has just
// switched it on and sees few elements waits and walks the window once more.
TEST_F(Find, WalksAgainAfterSwitchingOnWebContent) {
    setButtons(3);
    // Lets the fake accept the write that switches web content on.
    ax.setSucceeds = true;
    find({});
    EXPECT_EQ(clock.slept, 350);
    // One walk reads the window and its 3 buttons, 4 reads, so two walks make 8.
    EXPECT_EQ(ax.batchReads, 8); // two walks of root + 3
    // The same application is not switched on twice, so there is no further wait.
    find({});
    EXPECT_EQ(clock.slept, 350);

    // Many elements: no second walk even when switched on now.
    auto other = node(QStringLiteral("AXWindow"), QStringLiteral("Big"), {0, 0, 800, 600});
    std::vector<FakeRef> kids;
    for (int i = 0; i < 8; ++i)
        kids.push_back(
            node(QStringLiteral("AXButton"), QStringLiteral("B%1").arg(i), {0, double(i) * 30, 100, 20}));
    setChildren(other, kids);
    ax.addApp(101, QStringLiteral("Browser"), other);
    find({});
    EXPECT_EQ(clock.slept, 350);
}
