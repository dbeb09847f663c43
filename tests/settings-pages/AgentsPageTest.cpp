// The Agents page over the real application model, its host events raised on a fake
// primary runtime.

#include "AgentCard.h"
#include "AgentLoginCard.h"
#include "AgentsModel.h"
#include "AgentsView.h"
#include "AppTestSupport.h"
#include "BusySpinner.h"
#include "HostText.h"
#include "InlineError.h"
#include "PagesTestSupport.h"
#include "PrimaryHost.h"
#include "SymbolLabel.h"
#include "TevraPalette.h"

#include <QLineEdit>
#include <QToolButton>

using namespace tevra;
using namespace tevra::test;

namespace {

// The ids of the cards to show, passed to the page by show(). They are also the ids found in the
// host's events and in the requests sent back to it.
const QStringList kProviders{"claude", "codex", "copilot"};

// The settings are written before make() builds the model, so the workspace is in place when it
// starts. The host is started but not yet ready: a test that needs it ready calls h.ready()
// itself. Links go to a list instead of a browser, through a function that captures this fixture,
// so the fixture has to outlive the page.
struct AgentsFixture {
    AgentsFixture() {
        NativeSettings s;
        s.workspacePath = h.folder("main");
        h.writeSettings(s);
        h.make();
        h.model->start();
    }
    std::unique_ptr<AgentsView> show() {
        auto page = std::make_unique<AgentsView>(&h.model->agents(), kProviders,
                                                 [this](const QUrl& url) { opened.append(url); });
        page->resize(760, 1300);
        page->show();
        settlePages();
        return page;
    }
    // Raises the host's list of agents as an event. A list may name just some of the agents, as
    // the tests do when they change a single one.
    void agents(const QJsonArray& list) {
        h.primaryEvent("agents.raw", {{"agents", list}});
        settlePages();
    }
    AppHarness h;
    QList<QUrl> opened;
};

} // namespace

TEST(AgentsPage, BeforeTheHostIsReadyEveryCardWaitsWithNoActions) {
    AgentsFixture f;
    auto page = f.show();
    // Makes sure the fixture really leaves the host unready; otherwise the expectations below
    // would be about another state.
    ASSERT_FALSE(f.h.model->host().runtimeState().isReady());
    ASSERT_EQ(page->agentCards().size(), 3);
    for (AgentCard* card : page->agentCards()) {
        SCOPED_TRACE(card->id().toStdString());
        EXPECT_EQ(card->status()->text(), "Not checked yet");
        EXPECT_EQ(card->status()->symbol(), "clock");
        EXPECT_FALSE(card->spinner()->isVisibleTo(page.get()));
        // The row is disabled and also empty, so nothing can be pressed that would need a host to
        // answer.
        EXPECT_FALSE(card->actionRow()->isEnabled());
        EXPECT_TRUE(visibleButtons(card->actionRow()).isEmpty());
    }
    EXPECT_TRUE(showsText(page.get(), "Claude Code"));
    EXPECT_TRUE(showsText(page.get(), "Codex CLI"));
    EXPECT_TRUE(showsText(page.get(), "GitHub Copilot CLI"));
    EXPECT_TRUE(showsText(page.get(), "Authorize each CLI agent you want to use on this computer."));
    EXPECT_FALSE(page->pathsContent()->isVisibleTo(page.get())) << "the paths start folded";
    grabPage(page.get(), "agents-not-ready");
}

TEST(AgentsPage, EachStateOffersItsActions) {
    AgentsFixture f;
    f.h.ready();
    auto page = f.show();
    // Ready host, state still "checking": a spinner and no button.
    AgentCard* claude = page->agentCard("claude");
    EXPECT_EQ(claude->status()->text(), "Checking status\u2026");
    EXPECT_TRUE(claude->spinner()->isVisibleTo(page.get()));
    EXPECT_TRUE(visibleButtons(claude->actionRow()).isEmpty());

    // Three states in one event, one for each card. The empty detail of the first is replaced by a
    // standing text, while the path given for the second is shown as it is.
    f.agents(QJsonArray{
        QJsonObject{{"id", "claude"}, {"state", "not_installed"}, {"detail", ""}},
        QJsonObject{{"id", "codex"}, {"state", "signed_out"}, {"detail", "/usr/bin/codex"}},
        QJsonObject{{"id", "copilot"}, {"state", "ready"}, {"canSignOut", true}, {"detail", "Signed in"}},
    });
    // The lists are compared whole, so the order of the buttons counts and an extra one fails the
    // test.
    EXPECT_EQ(visibleButtons(claude->actionRow()), (QStringList{"Install Claude Code", "Check status"}));
    EXPECT_EQ(claude->detail()->text(), "Checking installation and authorization\u2026");
    AgentCard* codex = page->agentCard("codex");
    EXPECT_EQ(codex->status()->text(), "Installed \u00B7 sign in required");
    EXPECT_EQ(codex->status()->symbol(), "person.crop.circle.badge.exclamationmark");
    EXPECT_EQ(visibleButtons(codex->actionRow()), (QStringList{"Sign in", "Check status"}));
    EXPECT_EQ(codex->detail()->text(), "/usr/bin/codex");
    AgentCard* copilot = page->agentCard("copilot");
    EXPECT_EQ(copilot->status()->text(), "Installed \u00B7 signed in");
    EXPECT_EQ(copilot->status()->colour(), TevraPalette::success());
    // The visible text does not say which agent it belongs to, so the name read out by a screen
    // reader puts the agent in front.
    EXPECT_EQ(copilot->status()->accessibleName(), "GitHub Copilot CLI: Installed \u00B7 signed in");
    EXPECT_EQ(visibleButtons(copilot->actionRow()), (QStringList{"Check status", "Sign out"}));
    grabPage(page.get(), "agents-states");

    // Installing wins over the state; signing out empties the row.
    visibleButton(claude, "Install Claude Code")->click();
    settlePages();
    // The host has not answered yet. The request has gone out once, and "Installing…" comes from
    // the application's own note of the press, not from a new state.
    EXPECT_EQ(f.h.primary->requestsOf("agents.install"), (QList<QJsonObject>{{{"id", "claude"}}}));
    EXPECT_EQ(claude->status()->text(), "Installing\u2026");
    EXPECT_TRUE(claude->installingLine()->isVisibleTo(page.get()));
    EXPECT_TRUE(visibleButtons(claude->actionRow()).isEmpty());
    visibleButton(copilot, "Sign out")->click();
    settlePages();
    EXPECT_EQ(copilot->status()->text(), "Signing out\u2026");
    EXPECT_FALSE(copilot->status()->colour().has_value()) << "not green while signing out";
    EXPECT_TRUE(visibleButtons(copilot->actionRow()).isEmpty());
    grabPage(page.get(), "agents-installing-signing-out");

    // An error offers only the retry; a state nobody knows only the check.
    f.agents(QJsonArray{QJsonObject{{"id", "codex"}, {"state", "error"}, {"detail", "crashed"}}});
    EXPECT_EQ(visibleButtons(codex->actionRow()), (QStringList{"Retry status check"}));
    visibleButton(codex, "Retry status check")->click();
    // The request asks for a fresh check and names no agent. last() is used because earlier status
    // requests may be in the list as well.
    EXPECT_EQ(f.h.primary->requestsOf("agents.status").last(), (QJsonObject{{"fresh", true}}));

    // The host's detail is drawn as host text: its direction controls reorder nothing.
    const QString spoofed = QStringLiteral("abc\u202Eevil.exe\u202Cgpj.txt");
    f.agents(QJsonArray{QJsonObject{{"id", "codex"}, {"state", "error"}, {"detail", spoofed}}});
    EXPECT_EQ(codex->detail()->text(), HostText::shown(spoofed));
}

TEST(AgentsPage, StatusTitlesAndSymbols) {
    struct Case {
        QString state;
        bool installing, signingOut, ready;
        QString title, symbol;
    };
    // Installing comes before signing out, and both come before the state. The symbol follows the
    // state alone, so an agent that is "ready" keeps its check mark while "Installing…" is shown.
    // Whether the host is ready decides between the two titles for "checking". States are compared
    // with their case: "Ready" is an unknown state, which shares its title with "error" but has
    // the clock as its symbol.
    const QList<Case> cases{
        {"checking", false, false, false, "Not checked yet", "clock"},
        {"checking", false, false, true, "Checking status\u2026", "clock"},
        {"not_installed", false, false, true, "Not installed", "arrow.down.circle"},
        {"signed_out", false, false, true, "Installed \u00B7 sign in required",
         "person.crop.circle.badge.exclamationmark"},
        {"ready", false, false, true, "Installed \u00B7 signed in", "checkmark.circle.fill"},
        {"error", false, false, true, "Could not verify status", "exclamationmark.triangle"},
        {"Ready", false, false, true, "Could not verify status", "clock"},
        {"ready", true, true, true, "Installing\u2026", "checkmark.circle.fill"},
        {"ready", false, true, true, "Signing out\u2026", "checkmark.circle.fill"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state.toStdString());
        EXPECT_EQ(AgentCard::statusTitle(c.state, c.installing, c.signingOut, c.ready), c.title);
        EXPECT_EQ(AgentCard::statusIcon(c.state), c.symbol);
    }
}

TEST(AgentsPage, OnlyHttpAndHttpsAuthorizationPagesAreOffered) {
    struct Case {
        QString url;
        bool offered;
    };
    const QList<Case> cases{
        {"https://login.example.org/device?x=1", true},
        {"HTTP://login.example.org/", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"vscode://open?x", false},
        {"smb://server/share", false},
        {"https://", false},
        {"not a url at all", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        EXPECT_EQ(AgentLoginCard::authorizationURL(c.url).has_value(), c.offered);
    }

    // On the page: a link an agent produced with another scheme is not shown, and nothing opens.
    AgentsFixture f;
    f.h.ready();
    auto page = f.show();
    // The event's name says which agent is meant; its data carries just the link and the code.
    f.h.primaryEvent("host.codex_login_prompt", {{"url", "file:///etc/passwd"}, {"userCode", "WXYZ-0002"}});
    settlePages();
    AgentLoginCard* card = page->loginCard();
    ASSERT_TRUE(card->isVisibleTo(page.get()));
    EXPECT_EQ(card->title()->text(), "Codex CLI authorization");
    // The refused link takes away the button alone: the device code and the way to cancel are
    // still offered, so the user is not left with an authorization that cannot be ended.
    EXPECT_FALSE(card->openButton()->isVisibleTo(page.get()));
    EXPECT_EQ(card->deviceCode()->text(), "Device code: WXYZ-0002");
    EXPECT_TRUE(card->deviceCode()->isVisibleTo(page.get()));
    EXPECT_TRUE(visibleButton(card, "Cancel authorization"));
    // click() also works on a hidden button, so this checks that the action itself opens nothing,
    // and not merely that the button is out of sight.
    card->openButton()->click();
    EXPECT_TRUE(f.opened.isEmpty());

    // A second prompt for the same agent is taken up by the same card, which now has a link that
    // may be opened.
    f.h.primaryEvent("host.codex_login_prompt", {{"url", "https://login.example.org/codex"}});
    settlePages();
    ASSERT_TRUE(card->openButton()->isVisibleTo(page.get()));
    card->openButton()->click();
    EXPECT_EQ(f.opened, (QList<QUrl>{QUrl("https://login.example.org/codex")}));
    visibleButton(card, "Cancel authorization")->click();
    EXPECT_EQ(f.h.primary->requestsOf("agents.cancelLogin"), (QList<QJsonObject>{{{"id", "codex"}}}));
}

TEST(AgentsPage, TheCodeFieldNamesTheAgentAndSendsToIt) {
    AgentsFixture f;
    f.h.ready();
    auto page = f.show();
    f.h.primaryEvent("host.claude_login_prompt", {{"url", "https://login.example.org/claude"}});
    settlePages();
    AgentLoginCard* card = page->loginCard();
    ASSERT_TRUE(card->codeField()->isVisibleTo(page.get()));
    EXPECT_EQ(card->codeField()->placeholderText(), "Paste Claude Code authorization code");
    EXPECT_EQ(AgentLoginCard::codePlaceholder("codex"), "Paste Codex CLI authorization code");
    EXPECT_FALSE(card->submitButton()->isEnabled());
    // Two blanks are a text but not a code, so the button stays disabled. They remain in the field
    // for the next step.
    QTest::keyClicks(card->codeField(), "  ");
    settlePages();
    EXPECT_FALSE(card->submitButton()->isEnabled()) << "blanks only";
    QTest::keyClicks(card->codeField(), "CODE-9");
    settlePages();
    // The model keeps the text exactly as typed, with the two blanks in front. They are removed
    // when the code is sent: "  CODE-9" goes to the host as "CODE-9", and the field is emptied
    // after that.
    EXPECT_EQ(f.h.model->agents().claudeLoginCode(), "  CODE-9");
    ASSERT_TRUE(card->submitButton()->isEnabled());
    grabPage(page.get(), "agents-sign-in-code");
    card->submitButton()->click();
    settlePages();
    EXPECT_EQ(f.h.primary->requestsOf("agents.loginInput"),
              (QList<QJsonObject>{{{"id", "claude"}, {"text", "CODE-9"}}}));
    EXPECT_EQ(card->codeField()->text(), "");

    // Failure: the error and the retry, which waits for a ready host.
    f.h.primaryEvent("host.claude_login_result",
                     {{"success", false}, {"error", "The code was not accepted."}});
    settlePages();
    EXPECT_TRUE(card->errorLine()->isVisibleTo(page.get()));
    EXPECT_EQ(card->errorLine()->message(), "The code was not accepted.");
    EXPECT_FALSE(card->codeField()->isVisibleTo(page.get()));
    ASSERT_TRUE(visibleButton(card, "Try sign-in again"));
    grabPage(page.get(), "agents-sign-in-failed");
    visibleButton(card, "Try sign-in again")->click();
    // Exactly one login request: the first prompt was raised as an event and not by a press of
    // "Sign in", so this one comes from the retry.
    EXPECT_EQ(f.h.primary->requestsOf("agents.login"), (QList<QJsonObject>{{{"id", "claude"}}}));

    // Success: only the title and the status.
    f.h.primaryEvent("host.claude_login_result", {{"success", true}});
    settlePages();
    EXPECT_EQ(card->status()->text(), "Signed in");
    EXPECT_TRUE(visibleButtons(card).isEmpty());
}

TEST(AgentsPage, PathsAreEditedAndARelativeOneIsRefused) {
    AgentsFixture f;
    f.h.ready();
    auto page = f.show();
    page->pathsToggle()->click();
    settlePages();
    ASSERT_TRUE(page->pathsContent()->isVisibleTo(page.get()));
    // Typing reaches the model with no save in between. A relative path is accepted at this point,
    // since a path being typed is incomplete for a while; it is refused on saving.
    QTest::keyClicks(page->pathField("codex"), "bin/codex");
    EXPECT_EQ(f.h.model->agents().codexCLIPath(), "bin/codex");
    page->savePathsButton()->click();
    settlePages();
    EXPECT_TRUE(page->errorLine()->isVisibleTo(page.get()));
    EXPECT_EQ(page->errorLine()->message(), "Configured CLI paths must be absolute.");
    grabPage(page.get(), "agents-paths-error");
}

TEST(AgentsPage, AnAgentTheHostDoesNotListWaitsAsChecking) {
    AgentsFixture f;
    f.h.ready();
    // This page gets its own list of providers, with one that the other tests do not use, and no
    // agents event is raised at all. The card must still exist and wait like one whose state is
    // "checking", instead of showing an error for the agent the host has not named.
    AgentsView page(&f.h.model->agents(), {"claude", "gemini"}, [](const QUrl&) {});
    page.show();
    settlePages();
    AgentCard* gemini = page.agentCard("gemini");
    ASSERT_TRUE(gemini);
    // The title is made presentable even for this agent: the id is "gemini" and the card shows
    // "Gemini".
    EXPECT_TRUE(showsText(gemini, "Gemini"));
    EXPECT_EQ(gemini->status()->text(), "Checking status\u2026");
    EXPECT_EQ(gemini->status()->symbol(), "clock");
    EXPECT_TRUE(gemini->spinner()->isVisibleTo(&page));
    EXPECT_EQ(gemini->detail()->text(), "Checking installation and authorization\u2026");
    EXPECT_TRUE(visibleButtons(gemini->actionRow()).isEmpty());
}
