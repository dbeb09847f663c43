// The Agents and Terminals pages against the real application model, driving the stand-in
// host through the real supervisor: an agent installed and signed in, a terminal (a real
// shell) opened, typed into and closed.

#include "AgentCard.h"
#include "AgentLoginCard.h"
#include "AgentsView.h"
#include "Card.h"
#include "PagesTestSupport.h"
#include "StandInApp.h"
#include "SymbolLabel.h"
#include "TerminalsView.h"

#include <QLineEdit>
#include <QPlainTextEdit>

using namespace tevra;
using namespace tevra::test;

namespace {

// The stand-in's agents: Claude is not on the PATH here; codex signs in by a device code.
const QJsonObject kAgentControls{{"agents", QJsonObject{{"loginCode", "PASTE-42"}}}};

} // namespace

TEST(PagesEndToEnd, AnAgentIsInstalledAndSignedInThroughTheHost) {
    StandInApp app;
    app.make(true, kAgentControls);
    QList<QUrl> opened;
    AgentsView page(app.model.get(), {"claude", "codex", "copilot"},
                    [&](const QUrl& u) { opened.append(u); });
    page.resize(760, 1300);
    page.show();
    ASSERT_TRUE(app.startReady());
    AgentCard* claude = page.agentCard("claude");
    ASSERT_TRUE(waitUntil(
        [&] {
            settlePages(5);
            return claude->status()->text() != "Checking status\u2026" &&
                   claude->status()->text() != "Not checked yet";
        },
        20000));
    settlePages();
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
    ASSERT_TRUE(waitUntil(
        [&] {
            settlePages(5);
            return login->isVisibleTo(&page) && login->codeField()->isVisibleTo(&page);
        },
        20000));
    EXPECT_EQ(login->title()->text(), "Claude Code authorization");
    ASSERT_TRUE(login->openButton()->isVisibleTo(&page));
    login->openButton()->click();
    EXPECT_EQ(opened, (QList<QUrl>{QUrl("https://login.example.invalid/claude")}));
    grabPage(&page, "e2e-agents-sign-in");
    QTest::keyClicks(login->codeField(), " PASTE-42 ");
    QTest::keyClick(login->codeField(), Qt::Key_Return);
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
    EXPECT_EQ(login->title()->text(), "Codex CLI authorization");
}

TEST(PagesEndToEnd, ATerminalIsOpenedTypedIntoAndClosed) {
    StandInApp app;
    app.make(true, QJsonObject{{"terminals", QJsonObject{{"shell", true}}}});
    TerminalsView page(app.model.get());
    page.resize(760, 1100);
    page.show();
    ASSERT_TRUE(app.startReady());
    settlePages();
    ASSERT_TRUE(page.newTerminalButton()->isEnabled());
    page.newTerminalButton()->click();
    ASSERT_TRUE(waitUntil(
        [&] {
            settlePages(5);
            return page.shownCard()->isVisibleTo(&page) && page.terminalCards().size() == 1;
        },
        20000));
    EXPECT_TRUE(showsText(page.terminalCards()[0], "Terminal 1"));

    QTest::keyClicks(page.commandField(), "printf 'a\\033[31mred\\033[0m %s\\n' done; pwd");
    QTest::keyClick(page.commandField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil(
        [&] {
            settlePages(5);
            return page.output()->toPlainText().contains("ared done");
        },
        20000))
        << page.output()->toPlainText().toStdString();
    EXPECT_FALSE(page.output()->toPlainText().contains(QChar(0x1b)));
    EXPECT_TRUE(page.output()->toPlainText().contains("work space"));
    EXPECT_EQ(page.commandField()->text(), "");
    grabPage(&page, "e2e-terminal");

    QTest::keyClicks(page.commandField(), "exit");
    settlePages();
    ASSERT_TRUE(page.sendButton()->isEnabled());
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
