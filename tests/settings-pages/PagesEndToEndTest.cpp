// The Agents and Terminals pages against the real application model, driving the stand-in
// host through the real supervisor: an agent installed and signed in, a terminal (a real
// shell) opened, typed into and closed.

#include "AgentCard.h"
#include "AgentLoginCard.h"
#include "AgentsModel.h"
#include "AgentsView.h"
#include "Card.h"
#include "ConnectionsSettingsView.h"
#include "FoldersModel.h"
#include "InlineError.h"
#include "PagesTestSupport.h"
#include "RelayCard.h"
#include "RelayModel.h"
#include "StandInApp.h"
#include "SymbolLabel.h"
#include "TerminalsModel.h"
#include "TerminalsView.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>

using namespace tevra;
using namespace tevra::test;

namespace {

// The stand-in's agents: Claude is not on the PATH here; codex signs in by a device code.
const QJsonObject kAgentControls{{"agents", QJsonObject{{"loginCode", "PASTE-42"}}}};

} // namespace

// The page is shown before the host starts, so its cards have to follow the model from the
// unchecked state onwards. Claude goes through install, sign-in page, pasted code and signed-in
// state; Codex then reuses the same sign-in card without a code being typed.
TEST(PagesEndToEnd, AnAgentIsInstalledAndSignedInThroughTheHost) {
    StandInApp app;
    app.make(true, kAgentControls);
    // Collects the addresses the page wants to open, so no browser starts.
    QList<QUrl> opened;
    AgentsView page(&app.model->agents(), {"claude", "codex", "copilot"},
                    [&](const QUrl& u) { opened.append(u); });
    page.resize(760, 1300);
    page.show();
    ASSERT_TRUE(app.startReady());
    AgentCard* claude = page.agentCard("claude");
    // Both placeholder texts have to be gone before the status says anything about the agent.
    // settlePages() runs inside the condition so that the page catches up with the model between
    // two looks.
    ASSERT_TRUE(waitUntil(
        [&] {
            settlePages(5);
            return claude->status()->text() != "Checking status\u2026" &&
                   claude->status()->text() != "Not checked yet";
        },
        20000));
    settlePages();
    // Installing is skipped if the agent is there already. Both ways meet at the assertion below,
    // which needs an agent that is installed but not signed in.
    if (claude->status()->text() == "Not installed") {
        QPushButton* install = visibleButton(claude, "Install Claude Code");
        ASSERT_TRUE(install);
        install->click();
        ASSERT_TRUE(waitUntil(
            [&] {
                settlePages(5);
                return claude->status()->text() == "Installed \u00B7 sign in required";
            },
            20000));
    }
    ASSERT_EQ(claude->status()->text(), "Installed \u00B7 sign in required");
    grabPage(&page, "e2e-agents-installed");

    visibleButton(claude, "Sign in")->click();
    AgentLoginCard* login = page.loginCard();
    // Waits for the code field and not just the card, because the code is typed into it next.
    ASSERT_TRUE(waitUntil(
        [&] {
            settlePages(5);
            return login->isVisibleTo(&page) && login->codeField()->isVisibleTo(&page);
        },
        20000));
    EXPECT_EQ(login->title()->text(), "Claude Code authorization");
    ASSERT_TRUE(login->openButton()->isVisibleTo(&page));
    login->openButton()->click();
    // The list holds exactly one address, so the page opened nothing by itself before the click.
    // Names under .invalid are reserved and never resolve.
    EXPECT_EQ(opened, (QList<QUrl>{QUrl("https://login.example.invalid/claude")}));
    grabPage(&page, "e2e-agents-sign-in");
    // The blanks around the code must be dropped on the way: the host was given "PASTE-42" as its
    // login code, and the sign-in has to succeed.
    QTest::keyClicks(login->codeField(), " PASTE-42 ");
    QTest::keyClick(login->codeField(), Qt::Key_Return);
    // The sign-in card and the agent's own card are separate widgets, so one condition waits until
    // both show the final state.
    ASSERT_TRUE(waitUntil(
        [&] {
            settlePages(5);
            return login->status()->text() == "Signed in" &&
                   claude->status()->text() == "Installed \u00B7 signed in";
        },
        20000));
    EXPECT_TRUE(visibleButton(claude, "Sign out"));
    grabPage(&page, "e2e-agents-signed-in");

    // The device-code sign-in of another agent finishes by itself in the host.
    AgentCard* codex = page.agentCard("codex");
    if (codex->status()->text() == "Not installed") {
        visibleButton(codex, "Install Codex CLI")->click();
        ASSERT_TRUE(waitUntil(
            [&] {
                settlePages(5);
                // visibleButton() gives null while there is no such button, so this waits for the
                // install to end in a state that offers the sign-in.
                return visibleButton(codex, "Sign in") != nullptr;
            },
            20000));
    }
    visibleButton(codex, "Sign in")->click();
    ASSERT_TRUE(waitUntil(
        [&] {
            settlePages(5);
            return codex->status()->text() == "Installed \u00B7 signed in";
        },
        20000));
    // There is one sign-in card for the whole page; its title has moved from Claude to the agent
    // that signed in last.
    EXPECT_EQ(login->title()->text(), "Codex CLI authorization");
}

// Follows one terminal from opening to its end. The shell ends itself through "exit", so the page
// has to notice a terminal that goes away without its close button being used.
TEST(PagesEndToEnd, ATerminalIsOpenedTypedIntoAndClosed) {
    StandInApp app;
    app.make(true, QJsonObject{{"terminals", QJsonObject{{"shell", true}}}});
    TerminalsView page(&app.model->terminals(), &app.model->folders());
    page.resize(760, 1100);
    page.show();
    ASSERT_TRUE(app.startReady());
    settlePages();
    ASSERT_TRUE(page.newTerminalButton()->isEnabled());
    page.newTerminalButton()->click();
    ASSERT_TRUE(waitUntil(
        [&] {
            settlePages(5);
            // Opening goes through the host, so the row and the card of the shown terminal appear
            // some time after the click.
            return page.shownCard()->isVisibleTo(&page) && page.terminalCards().size() == 1;
        },
        20000));
    EXPECT_TRUE(showsText(page.terminalCards()[0], "Terminal 1"));

    // The doubled backslashes reach the shell as \033, which printf turns into the escape
    // character. The raw output is "a", a colour code, "red", a reset and " done", which reads
    // "ared done" once the codes are taken out. The typed command itself does not contain that
    // text, so an echo of it could not satisfy the wait.
    QTest::keyClicks(page.commandField(), "printf 'a\\033[31mred\\033[0m %s\\n' done; pwd");
    QTest::keyClick(page.commandField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil(
        [&] {
            settlePages(5);
            return page.output()->toPlainText().contains("ared done");
        },
        20000))
        << page.output()->toPlainText().toStdString();
    // 0x1b is the escape character; none may be left in the text the page shows.
    EXPECT_FALSE(page.output()->toPlainText().contains(QChar(0x1b)));
    // This comes from pwd: the shell runs in the project folder, and the blank in the path has
    // survived.
    EXPECT_TRUE(page.output()->toPlainText().contains("work space"));
    // Sending empties the field, so the next command is not appended to this one.
    EXPECT_EQ(page.commandField()->text(), "");
    grabPage(&page, "e2e-terminal");

    QTest::keyClicks(page.commandField(), "exit");
    settlePages();
    ASSERT_TRUE(page.sendButton()->isEnabled());
    // Sent with the button this time, where the first command used the Return key; both ways have
    // to work.
    page.sendButton()->click();
    ASSERT_TRUE(waitUntil(
        [&] {
            settlePages(5);
            return page.terminalCards().isEmpty();
        },
        20000));
    EXPECT_FALSE(page.shownCard()->isVisibleTo(&page)) << "a closed terminal leaves the page";
    EXPECT_TRUE(page.emptyCard()->isVisibleTo(&page));
}

// While a sign-in waits no second one starts; its cancel is said once, plainly; after a
// sign-out the sign-in card no longer says "Signed in".
TEST(PagesEndToEnd, ASignInWaitsAloneIsCancelledPlainlyAndItsCardFollowsTheSignOut) {
    StandInApp app;
    app.make(true, kAgentControls);
    AgentsView page(&app.model->agents(), {"claude", "codex", "copilot"}, [](const QUrl&) {});
    page.resize(760, 1300);
    page.show();
    ASSERT_TRUE(app.startReady());
    AgentCard* claude = page.agentCard("claude");
    AgentCard* codex = page.agentCard("codex");
    // Waits for a card's status text and returns whether it came, so that the caller can assert on
    // it and a failure points at the step that stalled.
    const auto state = [&](AgentCard* card, const QString& title) {
        return waitUntil(
            [&] {
                settlePages(5);
                return card->status()->text() == title;
            },
            20000);
    };
    // Both agents have to start out not installed here. They are then installed one after the
    // other, so that both cards offer a sign-in by the time the first one waits.
    ASSERT_TRUE(waitUntil(
        [&] {
            settlePages(5);
            return visibleButton(claude, "Install Claude Code") && visibleButton(codex, "Install Codex CLI");
        },
        20000));
    visibleButton(claude, "Install Claude Code")->click();
    ASSERT_TRUE(state(claude, "Installed \u00B7 sign in required"));
    visibleButton(codex, "Install Codex CLI")->click();
    ASSERT_TRUE(state(codex, "Installed \u00B7 sign in required"));

    visibleButton(claude, "Sign in")->click();
    AgentLoginCard* login = page.loginCard();
    ASSERT_TRUE(waitUntil(
        [&] {
            settlePages(5);
            return login->isVisibleTo(&page) && login->codeField()->isVisibleTo(&page);
        },
        20000));
    // The waiting agent's own button is checked too: both stay visible but disabled, with a
    // tooltip giving the reason.
    for (AgentCard* card : {claude, codex}) {
        QPushButton* signIn = visibleButton(card, "Sign in");
        ASSERT_TRUE(signIn);
        EXPECT_FALSE(signIn->isEnabled()) << "no second sign-in while one waits";
        EXPECT_FALSE(signIn->toolTip().isEmpty()) << "and it says why";
    }
    grabPage(&page, "e2e-agents-sign-in-waiting");

    login->cancelButton()->click();
    ASSERT_TRUE(waitUntil(
        [&] {
            settlePages(5);
            return login->status()->text() == "Sign-in cancelled";
        },
        20000));
    // Gives the page more time after the status has changed, so that an error arriving late would
    // be seen by the checks below.
    settlePages(20);
    EXPECT_FALSE(login->errorLine()->isVisibleTo(&page)) << "a cancel is no error";
    QStringList saying;
    // Gathers texts from the whole page in any letter case, so a second message about the cancel,
    // wherever it stood, would make the list longer than one.
    for (const QString& text : visibleTexts(&page))
        if (text.contains("cancel", Qt::CaseInsensitive))
            saying.append(text);
    EXPECT_EQ(saying, QStringList{"Sign-in cancelled"}) << "said once";
    // An error colour on the status would differ from the page's normal text colour.
    EXPECT_EQ(login->status()->palette().color(QPalette::WindowText),
              page.palette().color(QPalette::WindowText))
        << "in the page's own colour";
    EXPECT_FALSE(login->cancelButton()->isVisibleTo(&page));
    EXPECT_TRUE(visibleButton(claude, "Sign in")->isEnabled());
    grabPage(&page, "e2e-agents-sign-in-cancelled");

    // A cancelled sign-in must leave nothing behind that blocks the next one; the same card is
    // used again and takes the code.
    visibleButton(claude, "Sign in")->click();
    ASSERT_TRUE(waitUntil(
        [&] {
            settlePages(5);
            return login->codeField()->isVisibleTo(&page);
        },
        20000));
    QTest::keyClicks(login->codeField(), "PASTE-42");
    QTest::keyClick(login->codeField(), Qt::Key_Return);
    ASSERT_TRUE(state(claude, "Installed \u00B7 signed in"));
    // Asserted before signing out, because the card's disappearance below means something only if
    // it said "Signed in" first.
    ASSERT_EQ(login->status()->text(), "Signed in");
    visibleButton(claude, "Sign out")->click();
    ASSERT_TRUE(state(claude, "Installed \u00B7 sign in required"));
    // The agent's status can change before the sign-in card does, so the page gets time to hide
    // it.
    settlePages(20);
    EXPECT_FALSE(login->isVisibleTo(&page)) << "no \"Signed in\" beside a signed-out agent";
    EXPECT_TRUE(visibleButton(claude, "Sign in")->isEnabled());
    grabPage(&page, "e2e-agents-signed-out");
}

// The page's size in the settings window at its default size (900 × 640, less the sidebar).
constexpr int kDefaultPageWidth = 709;
// Together with the width this sets what onView() measures: a control that needs scrolling at this
// size fails there.
constexpr int kDefaultPageHeight = 640;

// Whether the "sleep 31.37" the terminal test starts still runs on this computer.
bool sleepRuns() {
    // Walks all directories in /proc, not just those of processes. An entry without a readable
    // cmdline fails to open and is passed over, as is a process that ends during the walk.
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        QFile cmdline("/proc/" + entry + "/cmdline");
        // Linux stores the arguments with a zero byte after each: "sleep" and "31.37" make 6 + 6 =
        // 12 bytes. The length is given because QByteArray would otherwise stop at the first zero.
        // The literal is split because "\0" directly before "31" would be read as the single octal
        // escape \031. Comparing the whole content keeps a shell that merely mentions the command
        // from matching.
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll() == QByteArray("sleep\0"
                                                                                 "31.37\0",
                                                                                 12))
            return true;
    }
    return false;
}

// Whether the widget lies wholly inside the page's visible area, without scrolling.
bool onView(TerminalsView& page, QWidget* w) {
    // mapTo() includes the scroll position, so a widget scrolled off the top gets a negative y. It
    // needs the viewport to be an ancestor of the widget. A field 30 high at y 620 ends at 650 and
    // is not inside a viewport 640 high.
    const QRect at(w->mapTo(page.viewport(), QPoint(0, 0)), w->size());
    return w->isVisibleTo(&page) && page.viewport()->rect().contains(at);
}

// Works at the default page size with two terminals, term-1 and term-2. The second is closed
// twice, first answered with "Keep Open" and then confirmed; the idle first one then has to close
// without a question. Each stage relies on the terminals left by the one before.
TEST(PagesEndToEnd, EachTerminalHasOneRowAndClosesFromItAskingFirstWhileAProgramRuns) {
    StandInApp app;
    app.make(true, QJsonObject{{"terminals", QJsonObject{{"shell", true}}}});
    TerminalsView page(&app.model->terminals(), &app.model->folders());
    page.resize(kDefaultPageWidth, kDefaultPageHeight);
    page.show();
    ASSERT_TRUE(app.startReady());
    settlePages();
    // The rows' object names in page order, so that one comparison checks count, order and
    // duplicates.
    const auto rows = [&] {
        QStringList names;
        for (Card* card : page.terminalCards())
            names.append(card->objectName());
        return names;
    };
    page.newTerminalButton()->click();
    ASSERT_TRUE(waitUntil(
        [&] {
            settlePages(5);
            return page.shownCard()->isVisibleTo(&page) && page.terminalCards().size() == 1;
        },
        20000));
    EXPECT_TRUE(onView(page, page.commandField())) << "the Command field shows at the default size";
    EXPECT_TRUE(onView(page, page.sendButton()));
    EXPECT_FALSE(page.showButton("term-1")->isEnabled()) << "the shown terminal is on view already";
    EXPECT_TRUE(page.closeButton("term-1")->isEnabled());
    grabPage(&page, "e2e-terminal-default-size");

    page.newTerminalButton()->click();
    ASSERT_TRUE(waitUntil(
        [&] {
            settlePages(5);
            // A new terminal becomes the shown one. The name is awaited along with the row count,
            // since the commands below go to whichever terminal is shown.
            return page.terminalCards().size() == 2 && page.shownName()->text() == "Terminal 2";
        },
        20000));
    settlePages(20);
    EXPECT_EQ(rows(), (QStringList{"terminal-term-1", "terminal-term-2"})) << "one row per terminal";
    // The Show button is disabled just for the terminal on view, so opening the second one enables
    // the first one's button again.
    EXPECT_TRUE(page.showButton("term-1")->isEnabled());
    EXPECT_FALSE(page.showButton("term-2")->isEnabled());
    EXPECT_TRUE(onView(page, page.commandField()));
    grabPage(&page, "e2e-terminal-two");

    // A program runs in the shown terminal: closing it asks first, and keeping it keeps it.
    QTest::keyClicks(page.commandField(), "sleep 31.37 & echo started; wait");
    QTest::keyClick(page.commandField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil(
        [&] {
            settlePages(5);
            return page.output()->toPlainText().contains("started");
        },
        20000));
    // Without this, the later check that the program is gone would also pass if it had never run.
    ASSERT_TRUE(sleepRuns());
    page.closeButton("term-2")->click();
    // Whether a program runs is found out after the click, so the question appears with a delay.
    ASSERT_TRUE(waitUntil(
        [&] {
            settlePages(5);
            return page.closeDialog() != nullptr;
        },
        20000));
    settlePages(20);
    EXPECT_TRUE(
        page.closeDialog()->informativeText().contains("\u201Csleep\u201D is still running in Terminal 2"))
        << page.closeDialog()->informativeText().toStdString();
    // The text contains a program's name, which must be shown as it is and not be read as markup.
    EXPECT_EQ(page.closeDialog()->textFormat(), Qt::PlainText);
    // The dialog is a window of its own and is not part of a picture of the page, so it is grabbed
    // directly.
    page.closeDialog()->grab().save(QStringLiteral(TEVRA_TEST_BUILD_DIR "/tests/settings-pages/grabs/") +
                                    "e2e-terminal-close-question.png");
    // Found by its label. The cast gives null for anything that is not a push button, and the
    // assertion stops the test before such a pointer is used.
    QPushButton* keep = nullptr;
    for (QAbstractButton* b : page.closeDialog()->buttons())
        if (b->text() == "Keep Open")
            keep = qobject_cast<QPushButton*>(b);
    ASSERT_TRUE(keep);
    keep->click();
    settlePages(40);
    EXPECT_EQ(page.closeDialog(), nullptr);
    EXPECT_EQ(page.terminalCards().size(), 2);
    // The model's pending question must be gone as well as the dialog, so that the next close
    // starts a new check.
    EXPECT_FALSE(app.model->terminals().closeCheck().has_value());

    // Keeping the terminal open is no lasting answer: the same button has to ask again.
    page.closeButton("term-2")->click();
    ASSERT_TRUE(waitUntil(
        [&] {
            settlePages(5);
            return page.closeDialog() != nullptr;
        },
        20000));
    page.closeDialog()->findChild<QPushButton*>("confirmCloseTerminal")->click();
    ASSERT_TRUE(waitUntil(
        [&] {
            settlePages(5);
            return page.terminalCards().size() == 1;
        },
        20000));
    EXPECT_EQ(rows(), QStringList{"terminal-term-1"});
    // The process may outlive its row for a moment, so this polls. One that has ended but is not
    // yet reaped has an empty cmdline and no longer matches.
    EXPECT_TRUE(waitUntil([] { return !sleepRuns(); }, 5000)) << "the program ended with its terminal";
    EXPECT_FALSE(page.shownCard()->isVisibleTo(&page)) << "the closed terminal leaves the page";
    // Closing the shown terminal does not switch to the other one: with one left the page asks for
    // a choice, and the empty card is for when none is left.
    EXPECT_TRUE(page.selectCard()->isVisibleTo(&page));
    EXPECT_FALSE(page.errorLine()->isVisibleTo(&page));
    grabPage(&page, "e2e-terminal-closed-one");

    // An idle shell closes at once.
    page.closeButton("term-1")->click();
    ASSERT_TRUE(waitUntil(
        [&] {
            settlePages(5);
            return page.terminalCards().isEmpty();
        },
        20000));
    settlePages(20);
    // The row has gone without any confirmation being clicked, and no question is left open
    // afterwards.
    EXPECT_EQ(page.closeDialog(), nullptr);
    EXPECT_TRUE(page.emptyCard()->isVisibleTo(&page));
}

// A refused relay address says its real cause under the field on the Connections page, and
// the next good address clears it and reaches the host.
TEST(PagesEndToEnd, ARefusedRelayAddressSaysWhyUnderItsFieldUntilAGoodOneApplies) {
    // Takes the relay address through refusals, a good address, and one more refusal that a
    // working connection makes out of date. The host itself is asked which address it has, so the
    // test sees what was applied and not just what the page says.
    StandInApp app;
    app.make(true, QJsonObject{});
    ASSERT_TRUE(app.startReady());
    ConnectionsSettingsView page(&app.model->folders(), &app.model->relay(), &app.account(), &app.hub(),
                                 [](const QString&) {});
    page.resize(820, 1400);
    page.show();
    settlePages();
    // The cast is not checked at run time, so relayCard() has to return a RelayCard.
    auto* relay = static_cast<RelayCard*>(page.relayCard());
    // Opened first, since the field and the error line below it are checked for being visible.
    relay->disclosure()->click();
    settlePages();

    // 6 + 300 + 8 = 314 characters, well under the length limit, but a part of a host name may
    // have at most 63, so the host is what fails.
    const QString longHost =
        QStringLiteral("wss://") + QString(300, QLatin1Char('a')) + QStringLiteral(".example");
    // 20 + 3000 = 3020 characters with a valid scheme and host, so the length limit of 2,048 is
    // the one thing broken.
    const QString tooLong = QStringLiteral("wss://relay.example/") + QString(3000, QLatin1Char('p'));
    struct Case {
        QString typed;
        QString said;
    };
    const QList<Case> refused{
        {QStringLiteral("http://relay.example"), QStringLiteral("Relay URL must use ws:// or wss://")},
        {QStringLiteral("not a url at all"), QStringLiteral("Relay URL must use ws:// or wss://")},
        {longHost, QStringLiteral("The relay address has no valid host name after wss://.")},
        {QStringLiteral("ws://"), QStringLiteral("The relay address has no valid host name after ws://.")},
        {tooLong, QStringLiteral("The relay address is too long: at most 2,048 characters.")},
    };
    for (const Case& c : refused) {
        // Emptied with keys, so that the last case's text leaves the field as a user's edit would
        // remove it.
        relay->endpointField()->selectAll();
        QTest::keyClick(relay->endpointField(), Qt::Key_Delete);
        // Pasted as a user would, so a long text arrives at once.
        app.model->relay().setCustomRelay(c.typed);
        relay->applyButton()->click();
        settlePages();
        // The failure text is cut to 40 characters, because one of the addresses is thousands
        // long.
        ASSERT_TRUE(relay->endpointError()->isVisibleTo(&page)) << c.typed.left(40).toStdString();
        EXPECT_EQ(relay->endpointError()->message(), c.said) << c.typed.left(40).toStdString();
        // The field carries the same message for screen readers, which would not connect the
        // separate line with it.
        EXPECT_EQ(relay->endpointField()->accessibleDescription(), c.said);
    }
    grabPage(&page, "connections-relay-refused");
    const CallResult before = app.command(QStringLiteral("standin.relay.settings"));
    ASSERT_TRUE(before.ok());
    // Reads as empty both when the host has no address and when the answer has no "url", so any of
    // the refused addresses would show up here.
    EXPECT_EQ(before.value.value_or(QJsonValue()).toObject().value("url").toString(), QString())
        << "nothing refused was applied";

    // A good address: the error goes at once, and the host restarts with it.
    relay->endpointField()->selectAll();
    // The first typed character replaces the selected text, so the field needs no separate
    // clearing.
    QTest::keyClicks(relay->endpointField(), QStringLiteral("wss://relay.example.org/ws"));
    relay->applyButton()->click();
    settlePages();
    EXPECT_FALSE(relay->endpointError()->isVisibleTo(&page));
    EXPECT_FALSE(app.model->relay().connectionError());
    ASSERT_TRUE(waitUntil(
        [&] {
            // The host may not answer while it restarts, so a failed call just means another try
            // until the new address comes back.
            const CallResult r = app.command(QStringLiteral("standin.relay.settings"));
            return r.ok() && r.value &&
                   r.value->toObject().value("url").toString() == "wss://relay.example.org/ws";
        },
        20000));

    // A refusal then a relay that connects: the old reason is no longer true.
    app.model->relay().setCustomRelay(QStringLiteral("https://nope.example"));
    relay->applyButton()->click();
    // Makes sure that there is an error to clear before the relay connects.
    ASSERT_TRUE(app.model->relay().relayError());
    // Tells the host to act as if the relay were connected; the model learns of it through its
    // status, which the next wait follows.
    ASSERT_TRUE(app.command(QStringLiteral("standin.phones.relay"), {true}).ok());
    ASSERT_TRUE(waitUntil([&] { return app.model->relay().relayStatus().startsWith("Connected"); }, 20000))
        << app.model->relay().relayStatus().toStdString();
    // The connection clears the reason in the model without another edit or Apply, and the page's
    // error line has to follow.
    EXPECT_FALSE(app.model->relay().relayError());
    EXPECT_FALSE(app.model->relay().connectionError());
    settlePages();
    EXPECT_FALSE(relay->endpointError()->isVisibleTo(&page));
}
