// Reading large windows within the walk's time budget. The budgets are wall-clock time, so
// these run alone rather than beside the rest of the suite.
#include "DesktopSession.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>

using namespace tevra::test;

namespace {

// A window with 2,000 children of its own.
class ActOnALargeWindow : public ::testing::Test {
protected:
    void SetUp() override {
        const QString why = session.start(true);
        if (!why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        program.reset(new WatchedProgram(QStringLiteral(TEVRA_INPUT_ACT_FIXTURE_EXE),
                                         {QStringLiteral("--flat"), QStringLiteral("2000")},
                                         DesktopSession::environment()));
        ASSERT_TRUE(session.waitForFront(program->pid()));
    }
    DesktopSession session;
    std::unique_ptr<WatchedProgram> program;
};

} // namespace

TEST_F(ActOnALargeWindow, TheWalkKeepsWhatItFoundWithinItsBudget) {
    // The children are fetched as the walk reaches them, in slices, so a budget that ends the
    // walk ends one that has elements to show rather than one still fetching the window's
    // children.
    QElapsedTimer timer;
    timer.start();
    QJsonObject r = session.tool->request({{"op", "ui_find"}, {"budgetMs", 60}, {"max", 300}}, 30000);
    EXPECT_EQ(r.value("truncated"), QJsonValue(true));
    EXPECT_GE(r.value("elements").toArray().size(), 5) << QJsonDocument(r).toJson().toStdString();
    EXPECT_LT(timer.elapsed(), 2000);

    // Within a budget the whole window is read: all 2,000 of its own buttons.
    timer.restart();
    r = session.tool->request({{"op", "ui_find"}, {"budgetMs", 5000}, {"roles", QJsonArray{"button"}}},
                              30000);
    const qint64 findMs = timer.elapsed();
    EXPECT_FALSE(r.contains("truncated")) << findMs << " ms";
    EXPECT_GE(r.value("total").toInt(), 2002) << findMs << " ms"; // and Save, Apply
    // "state" searches the focused element within the same budget: the last of the 2,000.
    // The budget is wall-clock time, so on a machine busy with other work the search may run
    // out of it; a few tries keep that from reading as a fault, while each stays bounded.
    QJsonObject state;
    qint64 stateMs = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (attempt > 0)
            QThread::msleep(300); // let a busy bus settle before the next bounded try
        timer.restart();
        state = session.tool->request({{"op", "state"}}, 30000);
        stateMs = std::max(stateMs, timer.elapsed());
        if (state.value("state").toObject().contains("focused"))
            break;
    }
    EXPECT_EQ(state.value("ok"), QJsonValue(true));
    EXPECT_EQ(state.value("state").toObject().value("app").toString(), QStringLiteral("ActFixture"));
    EXPECT_EQ(state.value("state").toObject().value("focused").toObject(),
              (QJsonObject{{"role", "button"}, {"label", "F1999"}}))
        << stateMs << " ms";
    // Generous bounds: before the children came in slices these took 1.5 s and 6 to 18 s.
    EXPECT_LT(findMs, 5000);
    EXPECT_LT(stateMs, 4000);
}

namespace {

// A window of 3,800 buttons in rows of 100, all inside the window.
class ActOnAWindowOfThousands : public ::testing::Test {
protected:
    void SetUp() override {
        const QString why = session.start(true);
        if (!why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        program.reset(new WatchedProgram(QStringLiteral(TEVRA_INPUT_ACT_FIXTURE_EXE),
                                         {QStringLiteral("--grid"), QStringLiteral("3800")},
                                         DesktopSession::environment()));
        ASSERT_TRUE(session.waitForFront(program->pid()));
    }
    DesktopSession session;
    std::unique_ptr<WatchedProgram> program;
};

} // namespace

TEST_F(ActOnAWindowOfThousands, TheLastButtonIsFoundAndPressedWithinABudget) {
    // About three bus calls per element: the default budget of 900 ms covers the window on a
    // quiet machine (the benchmark measures it); 3 s covers it however busy the machine is,
    // and read one round trip after another it would take 15 s.
    const qsizetype from = program->mark();
    const QJsonObject pressed =
        session.tool->request({{"op", "ui_press"}, {"query", "item 3799"}, {"budgetMs", 3000}}, 30000);
    ASSERT_EQ(pressed.value("ok"), QJsonValue(true)) << errorOf(pressed).toStdString();
    EXPECT_EQ(pressed.value("pressed").toString(), QStringLiteral("button \"Item 3799\""));
    EXPECT_EQ(pressed.value("method").toString(), QStringLiteral("AXPress"));
    EXPECT_EQ(program->waitFor(QStringLiteral("clicked"), 3000, from), QStringLiteral("clicked Item 3799"));

    // Ranked over all of them: the exact label first, then the labels it begins, top to bottom.
    const QJsonObject found =
        session.tool->request({{"op", "ui_find"}, {"query", "item 37"}, {"budgetMs", 3000}}, 30000);
    ASSERT_EQ(found.value("ok"), QJsonValue(true)) << errorOf(found).toStdString();
    EXPECT_FALSE(found.contains("truncated"));
    EXPECT_EQ(found.value("total").toInt(), 111); // 37, 370 to 379, 3700 to 3799
    QStringList labels;
    for (const QJsonValue& e : found.value("elements").toArray())
        labels << e.toObject().value("label").toString();
    QStringList wanted{QStringLiteral("Item 37")};
    for (int i = 370; i < 380; ++i)
        wanted << QStringLiteral("Item %1").arg(i);
    wanted << QStringLiteral("Item 3700");
    EXPECT_EQ(labels, wanted);
}
