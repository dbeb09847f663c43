/*
 * Checks how a press or a text entry finds its element and which way it takes to act on it. A
 * request names an element by its id from the last find, or by a query that runs a find of its
 * own; both replace or use the same list, so ids hold only until the next find. The action then
 * goes through the accessibility layer where the element allows it, and otherwise through
 * synthetic input, which InputLog records. Tests that use ids call findAll first. The fake clock
 * adds up the waits between steps.
 */
#include "ElementActions.h"
#include "FakeReadSide.h"
#include "HelperError.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace tevra;
using namespace tevra::test;

namespace {

// Writes down the synthetic input the actions fall back to.
class InputLog : public InputDriver {
public:
    void move(double x, double y) override { calls << QStringLiteral("move %1,%2").arg(x).arg(y); }
    void click(double x, double y, const QString& button, std::int64_t count) override {
        calls << QStringLiteral("click %1,%2 %3 %4").arg(x).arg(y).arg(button).arg(count);
    }
    // Left empty, so calls to these four do not show up in the log.
    void down(const QString&, double, double) override {}
    void up(const QString&, double, double) override {}
    void drag(double, double, double, double, const QString&) override {}
    void scroll(double, double, double, double) override {}
    void type(const QString& text) override { calls << QStringLiteral("type ") + text; }
    void key(const QString& key, const QStringList& mods) override {
        calls << QStringLiteral("key %1 [%2]").arg(key, mods.join(u','));
    }
    QStringList calls;
};

class Actions : public ::testing::Test, protected FakeReadSide {
protected:
    InputLog input;
    ElementActions actions{reader, finder, input};
    // The rectangles are x, y, width and height, and clicks go to their centres: 50,20 for Save,
    // 50,50 for Open and 200,20 for the text field.
    FakeRef window = node(QStringLiteral("AXWindow"), QStringLiteral("Orders"), {0, 0, 800, 600});
    FakeRef save = node(QStringLiteral("AXButton"), QStringLiteral("Save"), {10, 10, 80, 20});
    FakeRef open = node(QStringLiteral("AXButton"), QStringLiteral("Open"), {10, 40, 80, 20});
    FakeRef field = node(QStringLiteral("AXTextField"), QStringLiteral("Customer"), {100, 10, 200, 20});

    void SetUp() override {
        // The order of the children decides the ids that findAll gives: Save 0, Open 1, the field
        // 2.
        setChildren(window, {save, open, field});
        ax.addApp(7, QStringLiteral("Shop"), window);
        // Save alone starts with an action; the tests give Open its actions case by case.
        save->actions = QStringList{QStringLiteral("AXPress")};
    }

    QJsonObject press(const QJsonObject& r) { return actions.doPress(r); }
    QJsonObject setText(const QJsonObject& r) { return actions.doSetText(r); }
    // Returns a text that matches no real error when nothing is thrown, so a missing error fails
    // the comparison. Other exceptions pass through.
    QString errorOf(const std::function<void()>& op) {
        try {
            op();
        } catch (const HelperError& e) {
            return e.text();
        }
        return QStringLiteral("<no error>");
    }
    void findAll() { finder.doFind({}); }
};

} // namespace

TEST_F(Actions, PressByIdThroughTheFirstWorkingAction) {
    findAll();
    const QJsonObject r = press({{"element", 0}});
    EXPECT_EQ(r.value("pressed").toString(), QStringLiteral("button \"Save\""));
    EXPECT_EQ(r.value("method").toString(), QStringLiteral("AXPress"));
    // The centre of Save, 10 + 80 / 2 and 10 + 20 / 2, is reported even though nothing was clicked
    // there.
    EXPECT_EQ(r.value("x").toInt(), 50);
    EXPECT_EQ(r.value("y").toInt(), 20);
    EXPECT_TRUE(input.calls.isEmpty());

    struct Case {
        QStringList offered;
        QStringList failing;
        const char* method;
    };
    // An action that fails leads on to the next one offered. The order of preference is fixed and
    // not the element's own: AXConfirm is taken although AXPick is listed before it. AXShowMenu
    // does not count as a press, so it ends in a click, as does having no action.
    const Case cases[] = {
        {{QStringLiteral("AXConfirm")}, {}, "AXConfirm"},
        {{QStringLiteral("AXOpen"), QStringLiteral("AXPress")}, {QStringLiteral("AXPress")}, "AXOpen"},
        {{QStringLiteral("AXPick"), QStringLiteral("AXConfirm")}, {}, "AXConfirm"},
        {{QStringLiteral("AXPress")}, {QStringLiteral("AXPress")}, "click"},
        {{QStringLiteral("AXShowMenu")}, {}, "click"},
        {{}, {}, "click"},
    };
    for (const Case& c : cases) {
        open->actions = c.offered;
        open->failingActions = c.failing;
        EXPECT_EQ(press({{"element", 1}}).value("method").toString(), QString::fromLatin1(c.method))
            << c.offered.join(u',').toStdString();
    }
    open->actions.reset(); // names that cannot be read
    EXPECT_EQ(press({{"element", 1}}).value("method").toString(), QStringLiteral("click"));
    EXPECT_EQ(input.calls.last(), QStringLiteral("click 50,50 left 1"));
}

TEST_F(Actions, CountButtonOrClickAlwaysClick) {
    findAll();
    // Save offers a working AXPress, yet each of these asks for something that it cannot express,
    // so the click is used without trying it. The huge count stops at the largest 64-bit value.
    const QJsonObject cases[] = {
        {{"element", 0}, {"count", 2}},
        {{"element", 0}, {"button", "right"}},
        {{"element", 0}, {"click", true}},
        {{"element", 0}, {"count", 1e300}},
    };
    for (const QJsonObject& request : cases) {
        ax.performed.clear();
        EXPECT_EQ(press(request).value("method").toString(), QStringLiteral("click"));
        EXPECT_TRUE(ax.performed.isEmpty());
    }
    EXPECT_EQ(input.calls,
              (QStringList{QStringLiteral("click 50,20 left 2"), QStringLiteral("click 50,20 right 1"),
                           QStringLiteral("click 50,20 left 1"),
                           QStringLiteral("click 50,20 left 9223372036854775807")}));
}

TEST_F(Actions, TargetsIdsQueriesAndTheirErrors) {
    findAll();
    const QString stale = QStringLiteral(" \u2014 run desktop_ui_find again (ids reset on every find)");
    // Three elements were found, so 2 is the last valid id and 3 is just past the end.
    EXPECT_EQ(errorOf([&] { press({{"element", 3}}); }), QStringLiteral("stale_id:3") + stale);
    EXPECT_EQ(errorOf([&] { press({{"element", -1}}); }), QStringLiteral("stale_id:-1") + stale);
    EXPECT_EQ(errorOf([&] {
                  press({{"element", -1e300}});
              }),
              QStringLiteral("stale_id:-9223372036854775808") + stale);
    const QString missing =
        QStringLiteral("missing_target: pass element (an id from the last find) or query");
    // A text "element" is no id, and a query that normalises to nothing names nothing.
    for (const QJsonObject& r :
         {QJsonObject{{"element", "0"}}, QJsonObject{{"query", "   "}}, QJsonObject{{"query", "\u2026"}},
          QJsonObject{{"query", ""}}, QJsonObject{}}) {
        EXPECT_EQ(errorOf([&] { press(r); }), missing);
        // Text is checked before the target, so without it the error would be about the text and
        // the target would not be looked at.
        QJsonObject withText = r;
        withText.insert("text", "x");
        EXPECT_EQ(errorOf([&] { setText(withText); }), missing);
    }
    // A request that names no target must fail before it touches anything.
    EXPECT_TRUE(ax.performed.isEmpty());
    EXPECT_TRUE(input.calls.isEmpty());

    EXPECT_EQ(errorOf([&] {
                  // The query is put into the error as it was given, with its outer spaces.
                  press({{"query", " Nothing Like It "}});
              }),
              QStringLiteral("not_found: Nothing Like It "));
    EXPECT_TRUE(state.lastFound.empty()); // the find ran and found nothing

    // By query: a find of at most 5 whose first element is pressed and becomes id 0.
    const QJsonObject r = press({{"query", "OPEN"}});
    EXPECT_EQ(r.value("pressed").toString(), QStringLiteral("button \"Open\""));
    ASSERT_EQ(state.lastFound.size(), 1u);
    // Open had id 1 after findAll; the query's own find made it 0.
    EXPECT_EQ(press({{"element", 0}}).value("pressed").toString(), QStringLiteral("button \"Open\""));
    // An element without a label is described by its role alone, with no empty quotes.
    EXPECT_EQ(ElementActions::describe(FoundElement{nullptr, QStringLiteral("textfield")}),
              QStringLiteral("textfield"));
}

TEST_F(Actions, SetTextThroughTheAccessibleText) {
    field->focusable = true;
    field->editable = true;
    const QJsonObject r = setText({{"query", "customer"}, {"text", "Bob \U0001F600"}, {"submit", true}});
    EXPECT_EQ(r.value("typedInto").toString(), QStringLiteral("textfield \"Customer\""));
    // Counts characters, not UTF-16 units: "Bob " is four and the emoji one, although it takes two
    // units in a QString.
    EXPECT_EQ(r.value("chars").toInt(), 5);
    EXPECT_EQ(r.value("submitted"), QJsonValue(true));
    EXPECT_EQ(ax.textSets, QStringList{QStringLiteral("Bob \U0001F600")});
    // Focused through the accessibility layer: no click; Return 60 ms after the text.
    EXPECT_EQ(input.calls, QStringList{QStringLiteral("key enter []")});
    // 40 ms after the focus and 60 ms before Return.
    EXPECT_EQ(clock.slept, 40 + 60);
}

TEST_F(Actions, SetTextByKeystrokesWhereTheElementTakesNoText) {
    findAll();
    // Not focusable: clicked at its centre; not editable: select all (Control+A here), type.
    setText({{"element", 2}, {"text", "Bob"}});
    EXPECT_EQ(input.calls, (QStringList{QStringLiteral("click 200,20 left 1"), QStringLiteral("key a [cmd]"),
                                        QStringLiteral("type Bob")}));
    // 120 ms after the click, which needs longer than setting the focus, and 30 ms after selecting
    // all.
    EXPECT_EQ(clock.slept, 120 + 30);

    input.calls.clear();
    clock.slept = 0;
    field->focusable = true;
    setText({{"element", 2}, {"text", "more"}, {"replace", false}});
    // With replace off nothing is selected first, so the text is added to what is there. The focus
    // is now set without a click, and only its 40 ms are waited.
    EXPECT_EQ(input.calls, QStringList{QStringLiteral("type more")});
    EXPECT_EQ(clock.slept, 40);

    // Line breaks are typed even where the element takes text, so they act as Return does.
    input.calls.clear();
    field->editable = true;
    setText({{"element", 2}, {"text", "a\nb"}});
    EXPECT_EQ(input.calls, (QStringList{QStringLiteral("key a [cmd]"), QStringLiteral("type a\nb")}));
    EXPECT_TRUE(ax.textSets.isEmpty());

    // The element is valid here and stale in the next request, but both report the text, since it
    // is read first.
    EXPECT_EQ(errorOf([&] { setText({{"element", 2}, {"text", 5}}); }), QStringLiteral("missing_text"));
    EXPECT_EQ(errorOf([&] { setText({{"element", 9}}); }), QStringLiteral("missing_text"));
}
