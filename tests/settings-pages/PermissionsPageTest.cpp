// The Permissions page over the real application model and permission controller, with the
// host questions raised on a fake primary runtime.

#include "AppTestSupport.h"
#include "BusySpinner.h"
#include "Card.h"
#include "InlineError.h"
#include "PagesTestSupport.h"
#include "PermissionCard.h"
#include "Permissions.h"
#include "PermissionsView.h"
#include "PromptCard.h"
#include "PromptsModel.h"
#include "SymbolLabel.h"
#include "TevraPalette.h"

#include <QCoro/QCoroSignal>
#include <QLineEdit>
#include <QSet>

using namespace tevra;
using namespace tevra::test;

namespace {

// Holds a check or a request open until the test lets it end.
class Gate : public QObject {
    Q_OBJECT
public:
    // The signal is not remembered: only a coroutine already waiting in co_await resumes, and one
    // that starts waiting later needs another open(). A test must therefore see its check or
    // request in flight before it calls this.
    void open() { emit opened(); }
signals:
    void opened();
};

// The page made by show() keeps pointers into the harness's model and a callback that captures
// this fixture, so the fixture must outlive the page. The tests declare it first, and reverse
// destruction then removes the page before it.
struct PermissionsFixture {
    PermissionsFixture() { h.startReady(); }
    // Without an argument the page runs on the model's own permission controller. A test that must
    // hold checks open passes its own controller, which has to outlive the returned page; prompts
    // come from the model in both cases.
    std::unique_ptr<PermissionsView> show(PermissionController* controller = nullptr) {
        auto page = std::make_unique<PermissionsView>(&h.model->prompts(),
                                                      controller ? controller : &h.model->permissions(),
                                                      [this](const QString& pane) {
                                                          // The pane is recorded before the result is given,
                                                          // so an opening that reports failure is listed too.
                                                          panes.append(pane);
                                                          return opens;
                                                      });
        page->resize(760, 1100);
        page->show();
        settlePages();
        return page;
    }
    AppHarness h;
    QStringList panes;
    // Read at each call, so a test can turn it off between two clicks on the same page.
    bool opens = true;
};

} // namespace

TEST(PermissionsPage, ShowsWhatTheCheckFoundWithTheActionsOfEachState) {
    PermissionsFixture f;
    // Set before the page is shown, because showing it starts a check. The values are
    // Accessibility granted, Screen Recording missing and a restart needed, which lead to the
    // "Granted" card, the "Not granted" card and the restart card below.
    f.h.permissionSnapshot =
        PermissionSnapshot{PermissionGrantState::granted, PermissionGrantState::missing, true, {}};
    auto page = f.show();
    // The controller gets the snapshot first and the page redraws afterwards, so the wait on the
    // model is followed by a settle before any widget is read.
    ASSERT_TRUE(waitUntil([&] { return f.h.model->permissions().snapshot() == f.h.permissionSnapshot; }));
    settlePages();

    EXPECT_TRUE(page->noPromptsCard()->isVisibleTo(page.get()));
    EXPECT_TRUE(showsText(page.get(), "No agent actions are waiting for approval."));
    EXPECT_TRUE(showsText(
        page.get(),
        "Allow screen sharing and control of this computer. Chat works without these permissions."));

    PermissionCard* a = page->accessibilityCard();
    EXPECT_EQ(a->status()->text(), "Granted");
    EXPECT_EQ(a->status()->symbol(), "checkmark.circle.fill");
    EXPECT_EQ(a->status()->colour(), TevraPalette::success());
    // Hidden buttons are left out of this list. The card still has its request and settings
    // buttons, whose object names are read further down.
    EXPECT_TRUE(visibleButtons(a).isEmpty()) << "a granted permission offers nothing";
    EXPECT_EQ(a->findingLine()->text(),
              "On this desktop: the X display and the accessibility bus (AT-SPI) answer.");

    PermissionCard* s = page->screenRecordingCard();
    EXPECT_EQ(s->status()->text(), "Not granted");
    EXPECT_EQ(s->status()->symbol(), "lock.circle");
    EXPECT_EQ(s->findingLine()->text(), "On this desktop: the X display's screen cannot be read.");
    // The comparison covers the order as well as the set. The check button exists in this state
    // too, but it is hidden, so it is absent here.
    EXPECT_EQ(visibleButtons(s), (QStringList{"Request permission", "Open Settings"}));
    EXPECT_EQ(s->requestButton()->objectName(), "permissions.request.screenRecording");
    EXPECT_EQ(s->settingsButton()->objectName(), "permissions.settings.screenRecording");
    EXPECT_EQ(s->requestButton()->accessibleName(), "Request Screen Recording permission");
    EXPECT_EQ(s->settingsButton()->accessibleName(), "Open Screen Recording settings");
    // Each card has a check; a screen reader hears which.
    EXPECT_EQ(s->checkButton()->accessibleName(), "Check Screen Recording access");
    EXPECT_EQ(a->requestButton()->objectName(), "permissions.request.accessibility");
    EXPECT_EQ(a->settingsButton()->objectName(), "permissions.settings.accessibility");

    // The restart card stands between the permission cards and the error line.
    EXPECT_TRUE(page->restartCard()->isVisibleTo(page.get()));
    EXPECT_TRUE(showsText(page->restartCard(), "Restart Tevra to apply access"));
    // y() counts from the parent widget, so this comparison says something only while both cards
    // share one parent.
    EXPECT_GT(page->restartCard()->y(), s->y());
    EXPECT_FALSE(page->errorLine()->isVisibleTo(page.get()));
    grabPage(page.get(), "permissions-granted-missing-restart");

    // Open Settings goes to the kind's pane; where the desktop has none, the page says so.
    s->settingsButton()->click();
    // Comparing the whole list also shows that one click called the opener exactly once.
    EXPECT_EQ(f.panes, (QStringList{"Privacy_ScreenCapture"}));
    EXPECT_FALSE(page->settingsNote()->isVisibleTo(page.get()));
    f.opens = false;
    // The general button asks for the "Privacy" pane instead of one kind's pane. The opener now
    // returns false, and that result is what brings up the note.
    page->privacyButton()->click();
    EXPECT_EQ(f.panes.last(), "Privacy");
    EXPECT_TRUE(page->settingsNote()->isVisibleTo(page.get()));
    EXPECT_EQ(page->settingsNote()->text(), Permissions::nothingToOpenMessage());
    grabPage(page.get(), "permissions-nothing-to-open");
}

TEST(PermissionsPage, ACheckAndARequestInFlightDisableTheirButtons) {
    PermissionsFixture f;
    // The controller's coroutines wait on these by reference, so they are declared before the
    // controller and destroyed after it.
    Gate checkGate, requestGate;
    // Holds back the first check only. Once it is false, later checks end by themselves; otherwise
    // one started after the request would wait for a gate that is not opened again.
    bool holdChecks = true;
    PermissionSnapshot result{PermissionGrantState::unknown, PermissionGrantState::missing, false, {}};
    PermissionController controller(
        [&]() -> QCoro::Task<PermissionSnapshot> {
            // The flag is read when a check starts. A check already waiting here stays until the
            // gate opens, whatever the flag says by then.
            if (holdChecks)
                co_await qCoro(&checkGate, &Gate::opened);
            co_return result;
        },
        [&](PermissionKind) -> QCoro::Task<PermissionRequestResult> {
            co_await qCoro(&requestGate, &Gate::opened);
            co_return PermissionRequestResult{};
        },
        [](PermissionKind) {});
    auto page = f.show(&controller);

    // Showing the page started a check: unknown reads "Checking…", its button and Refresh wait.
    ASSERT_TRUE(controller.isChecking());
    settlePages();
    PermissionCard* a = page->accessibilityCard();
    EXPECT_EQ(a->status()->text(), "Checking\u2026");
    EXPECT_EQ(a->status()->symbol(), "questionmark.circle");
    ASSERT_TRUE(a->checkButton()->isVisibleTo(page.get()));
    EXPECT_FALSE(a->checkButton()->isEnabled());
    EXPECT_FALSE(page->refreshButton()->isEnabled());
    EXPECT_TRUE(page->checkSpinner()->isVisibleTo(page.get()));
    grabPage(page.get(), "permissions-checking");

    // The flag changes before the gate opens, so a check begun as a result of the opening is not
    // held.
    holdChecks = false;
    checkGate.open();
    ASSERT_TRUE(waitUntil([&] { return !controller.isChecking(); }));
    settlePages();
    // The state is still unknown. The same value reads "Checking…" while a check runs and "Status
    // unavailable" once the check has ended without an answer.
    EXPECT_EQ(a->status()->text(), "Status unavailable");
    EXPECT_FALSE(a->findingLine()->isVisibleTo(page.get())) << "nothing was found";
    EXPECT_TRUE(a->checkButton()->isEnabled());
    EXPECT_TRUE(page->refreshButton()->isEnabled());
    EXPECT_FALSE(page->checkSpinner()->isVisibleTo(page.get()));

    // A Screen Recording request runs: its button waits with a spinner beside it.
    PermissionCard* s = page->screenRecordingCard();
    ASSERT_TRUE(s->requestButton()->isVisibleTo(page.get()));
    controller.request(PermissionKind::screenRecording, PermissionRequestSource::user);
    // The request has to be under way before its gate opens, since an earlier signal would be lost
    // and the button would stay at "Requesting…".
    ASSERT_TRUE(waitUntil(
        [&] { return controller.requestingPermissions().contains(PermissionKind::screenRecording); }));
    settlePages();
    EXPECT_EQ(title(s->requestButton()), "Requesting\u2026");
    EXPECT_FALSE(s->requestButton()->isEnabled());
    EXPECT_TRUE(s->settingsButton()->isEnabled()) << "Open Settings is never disabled";
    EXPECT_TRUE(s->requestSpinner()->isVisibleTo(page.get()));
    grabPage(page.get(), "permissions-requesting");
    requestGate.open();
    // Both conditions are needed, because a check may follow the request and would keep the page
    // changing. The snapshot still says missing, so the button returns to its first title instead
    // of disappearing.
    ASSERT_TRUE(
        waitUntil([&] { return controller.requestingPermissions().isEmpty() && !controller.isChecking(); }));
    settlePages();
    EXPECT_EQ(title(s->requestButton()), "Request permission");
    EXPECT_TRUE(s->requestButton()->isEnabled());
}

TEST(PermissionsPage, ModalQuestionsShowAsPromptCardsAndSendTheirAnswers) {
    PermissionsFixture f;
    FakeRuntime& host = *f.h.primary;
    // Raised before the page exists, so this also covers questions that are already open when the
    // page is built.
    f.h.primaryEvent("host.prompt", {{"promptId", "n1"}, {"kind", "message"}, {"message", "Not modal"}});
    auto page = f.show();
    EXPECT_TRUE(page->promptCards().isEmpty()) << "a question that is not modal never shows here";
    EXPECT_TRUE(page->noPromptsCard()->isVisibleTo(page.get()));

    f.h.primaryEvent("host.prompt", {{"promptId", "m1"},
                                     {"kind", "message"},
                                     {"message", "Run <b>rm</b> in the folder?"},
                                     {"detail", "rm -rf build"},
                                     {"items", QJsonArray{"Allow & run", "Deny"}},
                                     {"modal", true}});
    // This question carries no modal flag and still gets a card: an input question shows without
    // it, while a message such as n1 needs it.
    f.h.primaryEvent("host.prompt", {{"promptId", "i1"},
                                     {"kind", "input"},
                                     {"prompt", "Token?"},
                                     {"password", true},
                                     {"placeHolder", "token"}});
    f.h.primaryEvent("host.prompt",
                     {{"promptId", "m2"}, {"kind", "message"}, {"message", "Done."}, {"modal", true}});
    settlePages();
    // Cards stand in order of arrival: m1, i1, m2. The size is asserted because the indexing below
    // needs all three.
    ASSERT_EQ(page->promptCards().size(), 3);
    EXPECT_FALSE(page->noPromptsCard()->isVisibleTo(page.get()));
    PromptCard* ask = page->promptCards()[0];
    PromptCard* input = page->promptCards()[1];
    PromptCard* done = page->promptCards()[2];
    EXPECT_EQ(ask->prompt().promptId, "m1");
    EXPECT_EQ(input->prompt().promptId, "i1");
    EXPECT_TRUE(showsText(ask, "Waiting for your decision"));
    EXPECT_TRUE(showsText(ask, "Run <b>rm</b> in the folder?")) << "the question stays plain text";
    EXPECT_TRUE(showsText(ask, "rm -rf build"));
    EXPECT_EQ(visibleButtons(ask), (QStringList{"Allow & run", "Deny"})) << "items, and no OK";
    EXPECT_EQ(visibleButtons(done), (QStringList{"OK"}));
    EXPECT_FALSE(showsText(done, "rm -rf build"));
    ASSERT_TRUE(input->field());
    EXPECT_EQ(input->field()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(input->field()->placeholderText(), "token");
    grabPage(page.get(), "permissions-prompts");

    // The typed secret goes out with OK and only with it.
    QTest::keyClicks(input->field(), "s3cret");
    // The model keeps the typed text under the question's id while it is being typed, before
    // anything is sent.
    EXPECT_EQ(f.h.model->prompts().input("i1"), "s3cret");
    visibleButton(input, "OK")->click();
    settlePages();
    // One answer in total: the six keystrokes sent nothing, and OK sent once.
    ASSERT_EQ(host.answers.size(), 1);
    EXPECT_EQ(host.answers[0].first, "i1");
    EXPECT_EQ(host.answers[0].second, QJsonValue("s3cret"));
    ASSERT_EQ(page->promptCards().size(), 2);
    // The same widget must remain, not an equal copy, so answering one question does not rebuild
    // the others. The pointer is used again just below, whereas input's card is gone from the
    // list.
    EXPECT_EQ(page->promptCards()[0], ask) << "an open question keeps its card";
    visibleButton(ask, "Deny")->click();
    settlePages();
    ASSERT_EQ(host.answers.size(), 2);
    // A message is answered with the index of the chosen item: "Deny" is the second of two, so 1.
    EXPECT_EQ(host.answers[1].second, QJsonValue(1));
    visibleButton(page->promptCards().at(0), "OK")->click();
    settlePages();
    ASSERT_EQ(host.answers.size(), 3);
    EXPECT_EQ(host.answers[2].first, "m2");
    // A message without items has no index to give, so its OK sends an answer with no value.
    EXPECT_FALSE(host.answers[2].second.has_value());
    EXPECT_TRUE(page->promptCards().isEmpty());
    EXPECT_TRUE(page->noPromptsCard()->isVisibleTo(page.get()));
}

TEST(PermissionsPage, ManyAnswersWrapInsideTheirCardAndALongOneIsCutShort) {
    PermissionsFixture f;
    QJsonArray items;
    for (int i = 0; i < 30; ++i)
        items.append(QStringLiteral("Allow tool %1").arg(i));
    const QString longest = QStringLiteral("Allow ") + QString(300, u'w');
    // Thirty short answers and this one of 306 characters make 31 buttons, with indexes 0 to 30.
    items.append(longest);
    f.h.primaryEvent("host.prompt", {{"promptId", "m1"},
                                     {"kind", "message"},
                                     {"message", "Which tools?"},
                                     {"items", items},
                                     {"modal", true}});
    auto page = f.show();
    ASSERT_EQ(page->promptCards().size(), 1);
    PromptCard* card = page->promptCards()[0];
    // A single row of all the answers would push the minimum width far past the page's 760 pixels;
    // wrapping and shortening keep it within.
    EXPECT_LE(page->minimumSizeHint().width(), page->width()) << "the answers never widen the page";
    const QList<QPushButton*> buttons = card->buttons();
    ASSERT_EQ(buttons.size(), 31);
    QSet<int> lines;
    for (QPushButton* b : buttons) {
        // A button's own position counts from its direct parent, which need not be the card, so it
        // is mapped to the card before the bounds are compared.
        const QRect inCard(b->mapTo(card, QPoint(0, 0)), b->size());
        EXPECT_TRUE(card->rect().contains(inCard)) << b->accessibleName().toStdString();
        lines.insert(inCard.y());
    }
    // Buttons on one line share a y, so the number of distinct values is the number of lines.
    EXPECT_GE(lines.size(), 3);
    EXPECT_EQ(title(buttons[0]), "Allow tool 0");
    EXPECT_TRUE(title(buttons[30]).endsWith(QChar(0x2026)));
    // The visible title is cut, but the accessible name keeps the whole answer for a screen
    // reader.
    EXPECT_EQ(buttons[30]->accessibleName(), longest);
    EXPECT_EQ(buttons[30]->objectName(), "promptChoice-30");
    grabPage(page.get(), "permissions-many-answers");

    buttons[30]->click();
    settlePages();
    ASSERT_EQ(f.h.primary->answers.size(), 1);
    // The index goes out, not the title, so shortening the text cannot change which answer is
    // sent.
    EXPECT_EQ(f.h.primary->answers[0].second, QJsonValue(30));
}

TEST(PermissionsPage, APromptOfAnotherFolderNamesIt) {
    // No page is needed, as the title depends on the prompt alone. An empty source adds nothing;
    // "site" is added after a middle dot.
    PendingApproval p;
    p.promptId = "x";
    EXPECT_EQ(PromptCard::title(p), "Waiting for your decision");
    p.source = "site";
    EXPECT_EQ(PromptCard::title(p), "Waiting for your decision \u00B7 site");
}

#include "PermissionsPageTest.moc"
