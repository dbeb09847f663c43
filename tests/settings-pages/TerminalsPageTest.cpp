// The Terminals page over the real application model, its host events raised on a fake
// primary runtime.

#include "AppTestSupport.h"
#include "Card.h"
#include "FoldersModel.h"
#include "HostText.h"
#include "InlineError.h"
#include "NativeTerminalText.h"
#include "PagesTestSupport.h"
#include "PrimaryHost.h"
#include "TerminalsModel.h"
#include "TerminalsView.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPlainTextEdit>

using namespace tevra;
using namespace tevra::test;

namespace {

struct TerminalsFixture {
    explicit TerminalsFixture(bool withFolder = true) { h.startReady(withFolder); }
    std::unique_ptr<TerminalsView> show() {
        auto page = std::make_unique<TerminalsView>(&h.model->terminals(), &h.model->folders());
        page->resize(760, 1100);
        page->show();
        settlePages();
        return page;
    }
    void list(const QJsonArray& sessions) {
        h.primaryEvent("host.terminals", {{"sessions", sessions}});
        settlePages();
    }
    AppHarness h;
};

} // namespace

TEST(TerminalsPage, WithoutAFolderOnlyTheFolderCardShows) {
    TerminalsFixture f(false);
    auto page = f.show();
    EXPECT_TRUE(page->workspaceCard()->isVisibleTo(page.get()));
    EXPECT_TRUE(showsText(page.get(), "Choose a project folder to open a terminal in it."));
    EXPECT_FALSE(page->actionRow()->isVisibleTo(page.get()));
    EXPECT_FALSE(page->emptyCard()->isVisibleTo(page.get()));
    EXPECT_FALSE(visibleButton(page.get(), "New terminal"));
    grabPage(page.get(), "terminals-no-folder");
}

TEST(TerminalsPage, ListShowAndTypeIntoATerminal) {
    TerminalsFixture f;
    auto page = f.show();
    EXPECT_FALSE(page->workspaceCard()->isVisibleTo(page.get()));
    EXPECT_TRUE(page->emptyCard()->isVisibleTo(page.get()));
    EXPECT_TRUE(showsText(page->emptyCard(), "No terminals yet"));
    EXPECT_TRUE(
        showsText(page->emptyCard(),
                  "Create a terminal here or from your phone. Its output will appear in this window."));
    grabPage(page.get(), "terminals-none");

    visibleButton(page.get(), "New terminal")->click();
    EXPECT_EQ(f.h.primary->requestsOf("terminal.create").size(), 1);

    f.list(QJsonArray{QJsonObject{{"sessionId", "t1"}, {"name", "<i>build</i>"}, {"cwd", "/w/main"}},
                      QJsonObject{{"sessionId", "t2"}, {"name", "Server"}, {"cwd", "/w/main/srv"}}});
    ASSERT_EQ(page->terminalCards().size(), 2);
    EXPECT_TRUE(showsText(page->terminalCards()[0], "<i>build</i>")) << "names stay plain text";
    EXPECT_TRUE(page->selectCard()->isVisibleTo(page.get()));
    EXPECT_FALSE(page->emptyCard()->isVisibleTo(page.get()));
    grabPage(page.get(), "terminals-listed");

    visibleButton(page->terminalCards()[1], "Show")->click();
    EXPECT_EQ(f.h.primary->requestsOf("terminal.present"), (QList<QJsonObject>{{{"id", "t2"}}}));

    // The shown terminal: an empty output reads "Terminal ready.".
    f.h.primaryEvent("host.terminal_present",
                     {{"sessionId", "t2"}, {"name", "Server"}, {"cwd", "/w/main/srv"}, {"replay", ""}});
    settlePages();
    ASSERT_TRUE(page->shownCard()->isVisibleTo(page.get()));
    EXPECT_FALSE(page->selectCard()->isVisibleTo(page.get()));
    EXPECT_EQ(page->output()->toPlainText(), "Terminal ready.");
    {
        // Tab goes down the page as it shows: the listed terminals' buttons, then the shown one.
        QList<QWidget*> chain;
        for (QWidget* w = page->newTerminalButton()->nextInFocusChain(); w && w != page->newTerminalButton();
             w = w->nextInFocusChain())
            chain.append(w);
        const auto at = [&](QWidget* w) { return chain.indexOf(w); };
        QWidget* close = page->terminalCards()[1]->findChild<QPushButton*>("closeTerminal-t2");
        ASSERT_GE(at(close), 0);
        EXPECT_LT(at(close), at(page->output()));
        EXPECT_LT(at(page->output()), at(page->commandField()));
    }
    {
        // The host's name and folder are drawn as host text: direction controls do not reorder
        // them, and a huge one is cut.
        const QString spoofed = QStringLiteral("abc\u202Eevil.exe\u202Cgpj.txt");
        const QString deep = QStringLiteral("/deep").repeated(5000);
        f.h.primaryEvent("host.terminal_present",
                         {{"sessionId", "t2"}, {"name", spoofed}, {"cwd", deep}, {"replay", ""}});
        settlePages();
        auto* name = page->findChild<QLabel*>("terminalName");
        auto* cwd = page->findChild<QLabel*>("terminalCwd");
        ASSERT_TRUE(name && cwd);
        EXPECT_EQ(name->text(), HostText::shown(spoofed));
        EXPECT_EQ(cwd->text(), HostText::shortened(deep));
        f.h.primaryEvent("host.terminal_present",
                         {{"sessionId", "t2"}, {"name", "Server"}, {"cwd", "/w/main/srv"}, {"replay", ""}});
        settlePages();
        EXPECT_EQ(name->text(), "Server");
    }
    const QFontMetrics metrics(page->output()->font());
    EXPECT_EQ(metrics.horizontalAdvance("iiiiiiii"), metrics.horizontalAdvance("WWWWWWWW"))
        << "terminal text is fixed-width: " << QFontInfo(page->output()->font()).family().toStdString();

    // Output arrives raw and is shown normalised: colours gone, a redrawn line as last drawn.
    const QString raw = QStringLiteral("$ make\r\n\x1b[32mok\x1b[0m\r\nprogress 10%\rprogress 100%\r\n");
    f.h.primaryEvent("host.terminal_raw_data", {{"sessionId", "t2"}, {"data", raw}});
    settlePages();
    EXPECT_EQ(page->output()->toPlainText(), NativeTerminalText::normalize(raw));
    EXPECT_FALSE(page->output()->toPlainText().contains(QChar(0x1b)));
    EXPECT_TRUE(page->output()->toPlainText().contains("progress 100%"));
    EXPECT_FALSE(page->output()->toPlainText().contains("progress 10%\n"));
    // More output: what grew is added; a line drawn over is drawn again.
    const QString more = QStringLiteral("next line\r\n");
    f.h.primaryEvent("host.terminal_raw_data", {{"sessionId", "t2"}, {"data", more}});
    settlePages();
    EXPECT_EQ(page->output()->toPlainText(), NativeTerminalText::normalize(raw + more));
    const QString redraw = QStringLiteral("50%\r75%\r\x1b[2K100%");
    f.h.primaryEvent("host.terminal_raw_data", {{"sessionId", "t2"}, {"data", redraw}});
    settlePages();
    EXPECT_EQ(page->output()->toPlainText(), NativeTerminalText::normalize(raw + more + redraw));

    // Send waits for text (blanks count); Return and Send submit it with a carriage return.
    EXPECT_FALSE(page->sendButton()->isEnabled());
    QTest::keyClicks(page->commandField(), " ");
    settlePages();
    EXPECT_TRUE(page->sendButton()->isEnabled());
    page->commandField()->clear();
    f.h.model->terminals().setInput(QString());
    QTest::keyClicks(page->commandField(), "ls -la");
    settlePages();
    EXPECT_EQ(f.h.model->terminals().input(), "ls -la");
    grabPage(page.get(), "terminals-shown");
    QTest::keyClick(page->commandField(), Qt::Key_Return);
    settlePages();
    const auto inputs = f.h.primary->requestsOf("terminal.input");
    ASSERT_EQ(inputs.size(), 1);
    EXPECT_EQ(inputs[0].value("id").toString(), "t2");
    EXPECT_EQ(QByteArray::fromBase64(inputs[0].value("data").toString().toLatin1()), QByteArray("ls -la\r"));
    EXPECT_EQ(page->commandField()->text(), "") << "the field empties once sent";

    // A host that is not ready disables everything that talks to it; what is shown stays.
    f.h.model->prepareForSleep();
    settlePages();
    ASSERT_TRUE(f.h.model->host().runtimeState().isSleeping());
    ASSERT_EQ(page->terminalCards().size(), 2);
    EXPECT_TRUE(page->shownCard()->isVisibleTo(page.get()));
    EXPECT_FALSE(page->newTerminalButton()->isEnabled());
    EXPECT_FALSE(page->refreshButton()->isEnabled());
    EXPECT_FALSE(visibleButton(page->terminalCards()[0], "Show")->isEnabled());
    EXPECT_FALSE(visibleButton(page->terminalCards()[0], "Close")->isEnabled());
    EXPECT_FALSE(page->commandField()->isEnabled());
    EXPECT_FALSE(page->sendButton()->isEnabled());
}

TEST(TerminalsPage, ATerminalErrorShowsAboveTheList) {
    TerminalsFixture f;
    auto page = f.show();
    f.h.primaryEvent("runtime.requestError",
                     {{"request", "terminal.present"}, {"message", "That terminal is closed."}});
    settlePages();
    ASSERT_TRUE(page->errorLine()->isVisibleTo(page.get()));
    EXPECT_EQ(page->errorLine()->message(), "That terminal is closed.");
    grabPage(page.get(), "terminals-error");
    visibleButton(page.get(), "New terminal")->click();
    settlePages();
    EXPECT_FALSE(page->errorLine()->isVisibleTo(page.get())) << "a new terminal clears the row";
}

// A terminal that keeps printing into a full scroll-back shows what the whole output gives:
// the oldest lines go from the top, a redrawn line (with letters of two units in it) is drawn
// again at the end, and showing the terminal anew makes the text again from the replay.
TEST(TerminalsPage, OutputPastTheScrollBackShowsTheNewestTextAndTheSameTerminalShownAnew) {
    TerminalsFixture f;
    auto page = f.show();
    f.list(QJsonArray{QJsonObject{{"sessionId", "t1"}, {"name", "Build"}, {"cwd", "/w/main"}}});
    f.h.primaryEvent("host.terminal_present",
                     {{"sessionId", "t1"}, {"name", "Build"}, {"cwd", "/w/main"}, {"replay", "$ "}});
    settlePages();
    EXPECT_EQ(page->output()->toPlainText(), "$ ");

    QString all = QStringLiteral("$ ");
    const auto write = [&](const QString& data) {
        all += data;
        f.h.primaryEvent("host.terminal_raw_data", {{"sessionId", "t1"}, {"data", data}});
    };
    // Past both the shown text's length and the model's: 2.5 million units in 40 writes.
    const QString chunk = [] {
        QString lines;
        for (int i = 0; lines.size() < 62000; ++i)
            lines += QStringLiteral("\U0001F528 step %1 \x1b[32mok\x1b[0m\r\n").arg(i);
        return lines;
    }();
    for (int i = 0; i < 40; ++i) {
        write(chunk);
        write(QStringLiteral("\U0001F4E6 %1%\r").arg(i));
        if (i % 10 == 9) {
            settlePages();
            const QString shown = page->output()->toPlainText();
            EXPECT_LE(shown.size(), NativeTerminalText::maxOutputLength);
            EXPECT_TRUE(shown.endsWith(QStringLiteral("\U0001F4E6 %1%").arg(i))) << "after write " << i;
        }
    }
    write(QStringLiteral("\x1b[2Kdone\r\n$ "));
    settlePages();
    EXPECT_EQ(page->output()->toPlainText(), NativeTerminalText::normalize(all));
    EXPECT_TRUE(page->output()->toPlainText().endsWith(QStringLiteral("done\n$ ")));

    // Shown anew: the replay's text, not the old text with the replay after it.
    f.h.primaryEvent("host.terminal_present",
                     {{"sessionId", "t1"}, {"name", "Build"}, {"cwd", "/w/main"}, {"replay", "fresh\r\n$ "}});
    settlePages();
    EXPECT_EQ(page->output()->toPlainText(), "fresh\n$ ");
}
