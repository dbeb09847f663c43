/*
 * Moves the host through its runtime states and checks which card the notice shows for each one
 * and what its buttons cause. The tests take a model from the harness, change its state by
 * start(), ready(), prepareForSleep() or a button click, then compare the host state, the card's
 * texts and the calls recorded on the harness's primary. The harness is declared first in each
 * test, so it is destroyed after the widgets that point at its host. The last test treats the
 * folder card in the same way, with a function answering in place of a folder dialog.
 */
#include "RuntimeNotice.h"
#include "AppTestSupport.h"
#include "Card.h"
#include "FoldersModel.h"
#include "GrabSupport.h"
#include "InlineError.h"
#include "LayoutCheck.h"
#include "PrimaryHost.h"
#include "WorkspaceRequiredCard.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace tevra;
using namespace tevra::test;

namespace {

// Lists labels first and buttons after them, whatever their place on screen, so expected lists end
// with the button names. Empty labels are skipped, and a null widget gives an empty list, which
// lets callers pass the card without checking it.
QStringList texts(QWidget* w) {
    QStringList out;
    if (!w)
        return out;
    for (QLabel* l : w->findChildren<QLabel*>())
        if (!l->text().isEmpty())
            out << l->text();
    for (QPushButton* b : w->findChildren<QPushButton*>())
        out << b->accessibleName();
    return out;
}

// Searches all descendants by object name, not by the visible text. The result is null when the
// widget is null or nothing matches.
QPushButton* buttonNamed(QWidget* w, const QString& name) {
    return w ? w->findChild<QPushButton*>(name) : nullptr;
}

// Only the text varies between failures; it is the part the failed card is expected to repeat.
// Stored in the primary's startError, it makes the following starts fail until it is reset.
AppError startFailure(const QString& text) {
    return AppError{QStringLiteral("SupervisorError"), 1, {}, text};
}

// The notice inside a page-sized frame, shown, so its layout can be checked and grabbed.
struct Shown {
    explicit Shown(AppModel& model) {
        auto* layout = new QVBoxLayout(&frame);
        // Created without a parent and adopted by the frame through the layout, so the frame
        // deletes it. It keeps working on the model's host, so the model must outlive this object.
        notice = new RuntimeNotice(&model.host());
        layout->addWidget(notice);
        layout->addStretch(1);
        frame.resize(560, 300);
        frame.show();
    }
    void grab(const QString& name) {
        // Wrapping labels settle their height over a second layout pass.
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
        // An expectation, not an assertion: a layout fault is reported under the picture's name
        // and the picture is still saved.
        EXPECT_TRUE(layoutFaults(&frame).isEmpty())
            << name.toStdString() << ": " << layoutFaults(&frame).join('\n').toStdString();
        frame.grab().save(settingsGrab(name));
    }
    QWidget frame;
    RuntimeNotice* notice = nullptr;
};

} // namespace

TEST(RuntimeNoticeTest, EachStateShowsItsCardAndTheButtonsAct) {
    // One harness walks through stopped, starting, ready, sleeping and ready again, so each step
    // depends on the state the one before it left. Buttons are looked up from the current card
    // each time, because the card changes with the state.
    AppHarness h;
    AppModel& model = h.make();
    Shown shown(model);
    RuntimeNotice& notice = *shown.notice;

    ASSERT_TRUE(model.host().runtimeState().isStopped());
    EXPECT_EQ(texts(notice.card()), (QStringList{"Tevra is stopped", "Start Tevra"}));
    shown.grab(QStringLiteral("notice-stopped"));
    buttonNamed(notice.card(), "runtimeStart")->click();
    EXPECT_EQ(h.primary->starts, 1);
    ASSERT_TRUE(model.host().runtimeState().isStarting());
    EXPECT_EQ(texts(notice.card()),
              (QStringList{"Starting Tevra…", "Agent controls will be available in a moment."}));
    shown.grab(QStringLiteral("notice-starting"));

    h.ready();
    ASSERT_TRUE(model.host().runtimeState().isReady());
    // Ready is the state with nothing to tell: there is no card at all, and the notice hides
    // itself instead of leaving an empty area.
    EXPECT_EQ(notice.card(), nullptr);
    EXPECT_FALSE(notice.isVisible());

    model.prepareForSleep();
    ASSERT_TRUE(model.host().runtimeState().isSleeping());
    EXPECT_TRUE(notice.isVisible());
    EXPECT_EQ(texts(notice.card()),
              (QStringList{"Connections are paused while your computer sleeps.", "Reconnect"}));
    shown.grab(QStringLiteral("notice-sleeping"));
    // Both records are emptied before the click, so the exact comparisons below cover only what
    // Reconnect sends: one wake notification and one state request.
    h.primary->clearRequests();
    h.primary->notifications.clear();
    buttonNamed(notice.card(), "runtimeReconnect")->click();
    EXPECT_TRUE(model.host().runtimeState().isReady());
    EXPECT_EQ(h.primary->notifications, QStringList{"lifecycle.wake"});
    EXPECT_EQ(h.primary->requestNames(), QStringList{"state"});
    EXPECT_EQ(notice.card(), nullptr);
}

TEST(RuntimeNoticeTest, ReconnectWhenAlreadyReadySendsNoSecondState) {
    AppHarness h;
    AppModel& model = h.make();
    model.start();
    h.ready();
    RuntimeNotice notice(&model.host());
    // Drops the requests made while starting, so a state request found below could only come from
    // the wake routine. The notifications are not cleared, so their count of 1 covers the whole
    // test.
    h.primary->clearRequests();
    // The wake routine the button runs, with the host ready again already.
    model.resumeAfterSleep();
    EXPECT_EQ(h.primary->notifications.count(QStringLiteral("lifecycle.wake")), 1);
    EXPECT_FALSE(h.primary->requestNames().contains(QStringLiteral("state")));
    EXPECT_TRUE(model.host().runtimeState().isReady());
    EXPECT_EQ(notice.card(), nullptr);
}

TEST(RuntimeNoticeTest, FailedCardShowsTheMessageVerbatimAndRetriesAtOnce) {
    AppHarness h;
    AppModel& model = h.make();
    const QString message = QStringLiteral("<b>node</b> not found at /opt/tevra/runtime/bin/node: the host "
                                           "could not be started, check that the runtime folder is complete");
    // Must be set before start(), because the start fails within that call: the failed state is
    // asserted right after it, with no event processing between.
    h.primary->startError = startFailure(message);
    model.start();
    ASSERT_TRUE(model.host().runtimeState().isFailed());
    // The notice is made after the failure, so it has to read the host's present state when
    // constructed; no further change signal will tell it.
    Shown shown(model);
    RuntimeNotice& notice = *shown.notice;
    ASSERT_NE(notice.card(), nullptr);
    auto* error = notice.card()->findChild<InlineError*>();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->message(), message);
    EXPECT_EQ(error->messageLabel()->textFormat(), Qt::PlainText);
    QStringList shownTexts = texts(notice.card());
    // The first entry is the card's title, since texts() puts labels ahead of buttons.
    EXPECT_EQ(shownTexts.first(), QStringLiteral("Tevra could not start"));
    EXPECT_TRUE(shownTexts.contains(QStringLiteral("Retry")));
    EXPECT_TRUE(shownTexts.contains(QStringLiteral("View diagnostics")));
    shown.grab(QStringLiteral("notice-failed"));

    // Retry: stop then start in one action; the stopped card never shows between.
    QList<RuntimeState> seen;
    QObject::connect(&model.host(), &PrimaryHost::runtimeStateChanged, &notice,
                     [&] { seen << notice.shownState(); });
    const QString second = QStringLiteral("second failure");
    // A different text is needed here, or the card left over from the first failure would pass for
    // the result of the retry.
    h.primary->startError = startFailure(second);
    buttonNamed(notice.card(), "runtimeRetry")->click();
    EXPECT_EQ(h.primary->stops, 1);
    // A total for the whole test: one start from model.start() and one from Retry. The single stop
    // comes from Retry alone.
    EXPECT_EQ(h.primary->starts, 2);
    ASSERT_TRUE(model.host().runtimeState().isFailed());
    // The error is searched for again, as the earlier pointer belongs to a card that the retry may
    // have replaced.
    EXPECT_EQ(notice.card()->findChild<InlineError*>()->message(), second);
    h.settle(10);
    // Checked again after settling, so a late event that replaced the failure with another state
    // would be noticed.
    EXPECT_EQ(notice.shownState(), RuntimeState::failed(second));

    // Retry that starts: the starting card follows.
    h.primary->startError.reset();
    buttonNamed(notice.card(), "runtimeRetry")->click();
    EXPECT_TRUE(model.host().runtimeState().isStarting());
    EXPECT_EQ(texts(notice.card()).first(), QStringLiteral("Starting Tevra…"));
}

TEST(RuntimeNoticeTest, ViewDiagnosticsOpensTheAdvancedPage) {
    AppHarness h;
    AppModel& model = h.make();
    h.primary->startError = startFailure(QStringLiteral("boom"));
    model.start();
    RuntimeNotice notice(&model.host());
    // Emptied so that the single request expected below can only come from the click. The notice
    // is never shown here; click() works on a hidden button too.
    h.requestedPages.clear();
    buttonNamed(notice.card(), "runtimeViewDiagnostics")->click();
    EXPECT_EQ(model.selection(), NavigationPage::advanced);
    ASSERT_EQ(h.requestedPages.size(), 1);
    EXPECT_EQ(h.requestedPages.first(), NavigationPage::advanced);
}

TEST(RuntimeNoticeTest, TwoNoticesShowTheSameState) {
    AppHarness h;
    AppModel& model = h.make();
    RuntimeNotice agents(&model.host());
    RuntimeNotice terminals(&model.host());
    model.start();
    EXPECT_EQ(agents.shownState(), terminals.shownState());
    // Equality alone would also hold if both notices had stayed at stopped, so the state itself is
    // checked as well.
    EXPECT_TRUE(agents.shownState().isStarting());
}

TEST(WorkspaceRequiredCardTest, ShowsDetailAndChoosesAFolder) {
    AppHarness h;
    AppModel& model = h.make();
    const QString folder = h.folder(QStringLiteral("project"));
    // An empty value means the user cancelled. The picker reads this variable by reference, so
    // setting it later changes the answer to the next click without installing another picker.
    std::optional<QString> pick;
    int asked = 0;
    model.folders().setFolderPicker([&](const FoldersModel::FolderPanel&) {
        ++asked;
        return pick;
    });
    QWidget frame;
    auto* layout = new QVBoxLayout(&frame);
    auto* card = new WorkspaceRequiredCard(
        &model.folders(), QStringLiteral("Choose a project folder to open a terminal in it."));
    layout->addWidget(card);
    layout->addStretch(1);
    frame.resize(560, 240);
    frame.show();
    QApplication::processEvents();
    const QStringList shown = texts(card);
    EXPECT_EQ(shown, (QStringList{"Choose a project folder",
                                  "Choose a project folder to open a terminal in it.", "Choose folder…"}));
    EXPECT_TRUE(layoutFaults(&frame).isEmpty()) << layoutFaults(&frame).join('\n').toStdString();
    frame.grab().save(settingsGrab(QStringLiteral("workspace-required")));

    const QString before = model.host().settings().workspacePath;
    auto* choose = card->findChild<QPushButton*>(QStringLiteral("chooseWorkspace"));
    ASSERT_NE(choose, nullptr);
    choose->click(); // cancelled
    EXPECT_EQ(asked, 1);
    // A cancelled choice still counts as asked but must leave the stored folder as it was.
    EXPECT_EQ(model.host().settings().workspacePath, before);
    pick = folder;
    choose->click();
    EXPECT_EQ(asked, 2);
    // Canonical paths resolve symbolic links, so a temporary folder reached through a link still
    // compares equal.
    EXPECT_EQ(QDir(model.host().settings().workspacePath).canonicalPath(), QDir(folder).canonicalPath());
}
