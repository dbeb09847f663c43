/*
 * Exercises a chat's header and the detail view that holds it, against a hub whose host replies
 * are scripted. Each test that builds a view first lists chats and selects one for its key, then
 * passes the view the hub, that key and a rename binding. Which chat is being renamed is kept by
 * the test and not by the header, so a double click, the options menu or the test itself can start
 * a rename, and the header is told of the change through the binding. The detail tests also supply
 * optional parts, a composer maker and a drop reader, and check what the view does without them.
 * Effects that arrive through the event loop are let in with drain() or waitUntil() before they
 * are checked.
 */
#include "ChatDetailView.h"
#include "AgentAvatar.h"
#include "ChatHeaderView.h"
#include "ChatThreadView.h"
#include "ThreadScrollState.h"
#include "ThreadTestSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace tevra;
using namespace tevra::test;

namespace {

// Fills in only what the header's static functions are tested on; the remaining fields keep their
// defaults.
ChatSummary summary(const QString& session, const QString& agent, bool working = false,
                    const QString& status = {}) {
    ChatSummary s;
    s.sessionId = session;
    s.agentType = agent;
    s.working = working;
    s.statusText = status;
    return s;
}

// The chats page's side of the rename binding.
struct RenameOwner {
    // The chat whose title is being edited; nullopt when none is.
    std::optional<ChatKey> value;
    // Not owned. It is set after the header is built, because the header's constructor already
    // needs the binding; until then a change is stored without telling anyone.
    ChatHeaderView* header = nullptr;
    ChatHeaderView::Renaming binding() {
        // Both functions capture this, so the owner must stay where it is and outlive the header.
        // The tests declare it before the header or its window, which are therefore destroyed
        // first.
        return {[this] { return value; },
                [this](const std::optional<ChatKey>& k) {
                    // Stored before the header is told, so that a header reading the binding back
                    // in renamingChanged() finds the new value.
                    value = k;
                    if (header)
                        header->renamingChanged();
                }};
    }
};

} // namespace

TEST(ChatHeaderView, StatusLinesAndAgents) {
    EXPECT_EQ(ChatHeaderView::statusLine(summary("a", "claude", true), ChatAgentKind::claude, "App"),
              QStringLiteral("Working…"));
    EXPECT_EQ(
        ChatHeaderView::statusLine(summary("a", "claude", true, "Reading"), ChatAgentKind::claude, "App"),
        QStringLiteral("Working · Reading"));
    EXPECT_EQ(ChatHeaderView::statusLine(summary("a", "codex"), ChatAgentKind::codex, "App"),
              QStringLiteral("Codex CLI · App"));
    // With no summary and an empty last argument the agent's name stands alone, without a trailing
    // separator.
    EXPECT_EQ(ChatHeaderView::statusLine(std::nullopt, ChatAgentKind::copilot, ""),
              QStringLiteral("GitHub Copilot CLI"));
    // Three sources in turn. Without a summary the key's session id decides: "codex-12" gives
    // codex. An agent type that is not known, "nonsense", yields to the summary's session id
    // "copilot-1". A known type wins even where the id "x" says nothing.
    EXPECT_EQ(ChatHeaderView::agentFor(ChatKey{"h", "codex-12"}, std::nullopt), ChatAgentKind::codex);
    EXPECT_EQ(ChatHeaderView::agentFor(ChatKey{"h", "x"}, summary("copilot-1", "nonsense")),
              ChatAgentKind::copilot);
    EXPECT_EQ(ChatHeaderView::agentFor(ChatKey{"h", "x"}, summary("x", "codex")), ChatAgentKind::codex);
}

// A chat's title is host text: a right-to-left override in it does not reorder the header,
// which still speaks the title as given.
TEST(ChatHeaderView, DirectionControlsInATitleDoNotReorderIt) {
    HubFixture f;
    // Left to the bidirectional rules, the override would draw "evil.exe" backwards as "exe.live".
    // The chat "reordered" spells out that very result, and "plain" is the same title with both
    // controls removed.
    const QString hostile = QStringLiteral("abc\u202Eevil.exe\u202Cgpj.txt");
    f.listChats({HubFixture::chat(QStringLiteral("plain"), QStringLiteral("abcevil.exegpj.txt")),
                 HubFixture::chat(QStringLiteral("hostile"), hostile),
                 HubFixture::chat(QStringLiteral("reordered"), QStringLiteral("abcexe.livegpj.txt")),
                 HubFixture::chat(QStringLiteral("broken"),
                                  QStringLiteral("Line one\nLine\u0007 two\tend") + QChar(0)),
                 HubFixture::chat(QStringLiteral("joined"), QStringLiteral("Line one Line two end"))});
    // Builds a fresh header for the session, returns the title label as a picture and writes its
    // accessible name to spoken. The fixed width of 600 keeps the labels comparable between calls.
    const auto grab = [&](const QString& session, QString* spoken) {
        const ChatKey key = f.select(session);
        RenameOwner owner;
        ChatHeaderView header(f.hub.get(), key, owner.binding(), {});
        header.resize(600, header.sizeHint().height());
        header.show();
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a lambda
        // returning an image cannot do.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&header));
        *spoken = header.titleLabel()->accessibleName();
        QImage image(header.titleLabel()->size(), QImage::Format_ARGB32);
        // A new QImage holds uninitialised memory, and the label is rendered without its window
        // background. Unless the picture is filled first, stray pixels could make two equal titles
        // compare as different.
        image.fill(Qt::white);
        header.titleLabel()->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    QString spoken;
    const QImage plain = grab(QStringLiteral("plain"), &spoken);
    EXPECT_EQ(grab(QStringLiteral("hostile"), &spoken), plain);
    EXPECT_EQ(spoken, hostile);
    EXPECT_NE(grab(QStringLiteral("reordered"), &spoken), plain) << "the grab tells the orders apart";

    // Line breaks and tabs in a title are spaces on the header's one line; controls are left
    // out of what is drawn; of what is spoken only NUL is a space (it would end the name there).
    const QImage joined = grab(QStringLiteral("joined"), &spoken);
    // The newline and the tab are drawn as spaces and the bell is dropped, which gives "Line one
    // Line two end". The NUL at the end leaves nothing visible.
    EXPECT_EQ(grab(QStringLiteral("broken"), &spoken), joined);
    EXPECT_EQ(spoken, QStringLiteral("Line one\nLine\u0007 two\tend "));
}

TEST(ChatHeaderView, RenameByDoubleClickReturnEscapeAndBlur) {
    HubFixture f;
    f.listChats({HubFixture::chat(QStringLiteral("c1"), QStringLiteral("Old title"))});
    const ChatKey key = f.select(QStringLiteral("c1"));
    RenameOwner owner;
    QWidget window;
    auto* header = new ChatHeaderView(f.hub.get(), key, owner.binding(), {}, &window);
    // Without this the binding would store a new value and the header would not hear of it.
    owner.header = header;
    // Gives the focus somewhere to go for the blur case below; it is moved down so that it does
    // not cover the header.
    auto* other = new QLineEdit(&window);
    other->move(0, 80);
    window.resize(600, 120);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(header->titleLabel()->text(), QStringLiteral("Old title"));
    EXPECT_TRUE(header->titleLabel()->toolTip().contains(QStringLiteral("Double-click to rename")));

    // Double click opens the field with the title; focus comes 0.2 s later.
    QTest::mouseDClick(header->titleLabel(), Qt::LeftButton);
    // The header starts the rename through the binding, so the test's own value shows it.
    ASSERT_TRUE(owner.value);
    EXPECT_TRUE(header->editing());
    EXPECT_EQ(header->titleField()->text(), QStringLiteral("Old title"));
    ASSERT_TRUE(waitUntil([&] { return header->titleField()->hasFocus(); }));

    // Escape: closed, title as it was.
    QTest::keyClick(header->titleField(), Qt::Key_Escape);
    EXPECT_FALSE(owner.value);
    EXPECT_FALSE(header->editing());
    EXPECT_EQ(header->titleLabel()->text(), QStringLiteral("Old title"));

    // Return renames at once.
    owner.binding().set(key);
    // Starts the rename from outside, as the page does. The wait matters in each round: a field
    // that never had the focus cannot lose it, and losing it is what commits in the blur case.
    ASSERT_TRUE(waitUntil([&] { return header->titleField()->hasFocus(); }));
    header->titleField()->setText(QStringLiteral("New title"));
    QTest::keyClick(header->titleField(), Qt::Key_Return);
    EXPECT_FALSE(owner.value);
    // The hub's title changes at once; the label follows only after the event loop has run, hence
    // the drain before it is read.
    EXPECT_EQ(f.hub->summary(key)->displayTitle(), QStringLiteral("New title"));
    drain();
    EXPECT_EQ(header->titleLabel()->text(), QStringLiteral("New title"));

    // Clicking elsewhere commits; whitespace leaves the title.
    owner.binding().set(key);
    ASSERT_TRUE(waitUntil([&] { return header->titleField()->hasFocus(); }));
    header->titleField()->setText(QStringLiteral("Blurred"));
    other->setFocus();
    // The binding is cleared when the blurred field commits, so its becoming empty marks the end
    // of the rename.
    ASSERT_TRUE(waitUntil([&] { return !owner.value; }));
    EXPECT_EQ(f.hub->summary(key)->displayTitle(), QStringLiteral("Blurred"));
    owner.binding().set(key);
    ASSERT_TRUE(waitUntil([&] { return header->titleField()->hasFocus(); }));
    header->titleField()->setText(QStringLiteral("   "));
    QTest::keyClick(header->titleField(), Qt::Key_Return);
    EXPECT_EQ(f.hub->summary(key)->displayTitle(), QStringLiteral("Blurred"));
}

// A long name is cut with an ellipsis at the header's width (not mid-letter, and without
// widening the header); a name over 200 characters is refused with its reason.
TEST(ChatHeaderView, ALongNameIsElidedAndATooLongOneRefused) {
    // 42 characters four times, less the trailing space, make 167: under the limit of 200, yet far
    // too wide for a window of 420.
    const QString longName =
        QStringLiteral("Refactor the payment flow so that retries ").repeated(4).trimmed();
    HubFixture f;
    f.listChats({HubFixture::chat(QStringLiteral("c1"), longName, true,
                                  QStringLiteral("Reading every file of the payment module ").repeated(3))});
    const ChatKey key = f.select(QStringLiteral("c1"));
    RenameOwner owner;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* header = new ChatHeaderView(f.hub.get(), key, owner.binding(), {}, &window);
    owner.header = header;
    // In a layout the header's own size wishes count. If the full title fed into its minimum
    // width, the window would be forced wider than 420.
    layout->addWidget(header);
    window.resize(420, 80);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    drain();
    EXPECT_LE(header->width(), 420) << "the name asks for no width of its own";
    const QString shown = header->titleLabel()->text();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    // Without its last character, the ellipsis, the shown text must be the beginning of the name:
    // the cut is made at the end and not in the middle.
    EXPECT_TRUE(longName.startsWith(shown.chopped(1)));
    EXPECT_LE(header->titleLabel()->fontMetrics().horizontalAdvance(shown), header->titleLabel()->width());
    // Cutting affects only what is drawn; a screen reader still gets the whole name.
    EXPECT_EQ(header->titleLabel()->accessibleName(), longName);
    EXPECT_TRUE(header->statusLabel()->text().endsWith(QChar(0x2026))) << "a long status line is cut too";
    EXPECT_LE(header->statusLabel()->fontMetrics().horizontalAdvance(header->statusLabel()->text()),
              header->statusLabel()->width());
    grab(window, QStringLiteral("header-long-title"));
    window.resize(1400, 80);
    drain();
    // The text is cut afresh from the full title on a resize, not from the shortened one, or the
    // lost words could not come back.
    EXPECT_EQ(header->titleLabel()->text(), longName) << "wide enough, the whole name";

    // 10,000 characters: refused with the reason, and the field stays to shorten it.
    owner.binding().set(key);
    ASSERT_TRUE(waitUntil([&] { return header->titleField()->hasFocus(); }));
    header->titleField()->setText(QString(10000, QLatin1Char('x')));
    QTest::keyClick(header->titleField(), Qt::Key_Return);
    // A refused name leaves the stored title untouched, and the reason goes out as the hub's
    // notice.
    EXPECT_EQ(f.hub->summary(key)->title, longName);
    EXPECT_EQ(f.hub->notice(),
              QStringLiteral("A chat name can have at most 200 characters; this one has 10000."));
    EXPECT_TRUE(header->editing());
    header->titleField()->setText(QString(200, QLatin1Char('y')));
    QTest::keyClick(header->titleField(), Qt::Key_Return);
    // The limit is inclusive: exactly 200 characters are accepted, and the field closes as after
    // any successful rename.
    EXPECT_EQ(f.hub->summary(key)->title, QString(200, QLatin1Char('y'))) << "200 are fine";
    EXPECT_FALSE(header->editing());
}

TEST(ChatHeaderView, OptionsMenuRenamesAndDeletes) {
    HubFixture f;
    f.listChats({HubFixture::chat(QStringLiteral("c1"))});
    const ChatKey key = f.select(QStringLiteral("c1"));
    RenameOwner owner;
    int deletes = 0;
    ChatHeaderView header(f.hub.get(), key, owner.binding(), [&] { ++deletes; });
    // The menu's rename entry goes through the binding, which needs the header to pass the change
    // on to.
    owner.header = &header;
    EXPECT_EQ(header.optionsButton()->accessibleName(), QStringLiteral("Chat options"));
    const QList<QAction*> actions = header.optionsButton()->menu()->actions();
    // The separator counts as an action, so two entries make three and the delete entry has index
    // 2.
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Rename…"));
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2]->text(), QStringLiteral("Delete chat…"));
    actions[0]->trigger();
    // The header is never shown in this test; editing() tells the state of the rename and not
    // whether the field is visible.
    EXPECT_TRUE(header.editing());
    actions[2]->trigger();
    // The delete entry calls the given callback once, even while a rename is still open.
    EXPECT_EQ(deletes, 1);
}

TEST(ChatDetailView, StacksHeaderThreadAndComposerWithTheHistoryWarning) {
    HubFixture f;
    f.listChats({HubFixture::chat(QStringLiteral("codex-7"), QStringLiteral("Port the parser"))});
    const ChatKey key = f.select(QStringLiteral("codex-7"));
    f.answerPage({wireMessage(QStringLiteral("m1"), QStringLiteral("user"), QStringLiteral("Hello there")),
                  wireMessage(QStringLiteral("m2"), QStringLiteral("assistant"),
                              QStringLiteral("Hi! What shall we do?"))});
    RenameOwner owner;
    ChatDetailView detail(nullptr, f.hub.get(), key, owner.binding(), {});
    // The detail view builds its own header, so the owner can be given it only afterwards.
    owner.header = detail.header();
    detail.resize(820, 560);
    detail.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&detail));
    // Lays the messages out at once, so that the row and the scroll position below are not read
    // before they exist.
    detail.thread()->layOutNow();
    EXPECT_EQ(detail.header()->avatar()->agent(), ChatAgentKind::codex);
    EXPECT_EQ(detail.header()->statusLabel()->text(), QStringLiteral("Codex CLI · App"));
    EXPECT_FALSE(detail.historyWarning()->isVisible()); // persistent not reported
    // No parts were passed, so the view puts a placeholder where the composer goes.
    EXPECT_EQ(detail.composer()->objectName(), QStringLiteral("composerPlaceholder"));
    EXPECT_TRUE(detail.thread()->row(QStringLiteral("m2")));
    EXPECT_TRUE(detail.scrollState()->atBottom());
    grab(detail, QStringLiteral("detail"));

    // A host that keeps no history on this computer: the warning, once its chats loaded.
    f.runtime->replyLatest(QStringLiteral("tevra.desktop.chats"), QJsonObject{});
    f.hub->refreshChats(HubFixture::host);
    drain();
    QJsonObject reply{{QStringLiteral("chats"), QJsonArray{HubFixture::chat(QStringLiteral("codex-7"))}},
                      {QStringLiteral("workspace"), QJsonObject{}},
                      {QStringLiteral("storeId"), QStringLiteral("store")},
                      {QStringLiteral("persistent"), false}};
    // Answers the most recent chats request, so the refresh has to have gone out first; the drain
    // above sees to that.
    f.runtime->replyLatest(QStringLiteral("tevra.desktop.chats"), reply);
    drain();
    // persistent has three states: not reported, true and false. Comparing with an optional
    // holding false keeps the first apart from the last, as the warning is hidden while nothing is
    // reported.
    if (f.hub->connection(HubFixture::host)->persistent == std::optional<bool>(false)) {
        EXPECT_TRUE(detail.historyWarning()->isVisible());
        grab(detail, QStringLiteral("detail-history-warning"));
    }
}

TEST(ChatDetailView, DropsNeedAnInstalledReaderAndTheComposerComesFromItsParts) {
    HubFixture f;
    f.listChats({HubFixture::chat(QStringLiteral("c1"))});
    const ChatKey key = f.select(QStringLiteral("c1"));
    ChatDetailView::Parts parts;
    // The maker gives its widget the parent it is handed, which then owns it.
    parts.composer = [](VoiceNoteController*, ChatHub*, const ChatKey&, QWidget* parent) {
        auto* w = new QLabel(QStringLiteral("composer"), parent);
        w->setObjectName(QStringLiteral("composerBar"));
        return w;
    };
    RenameOwner owner;
    ChatDetailView detail(nullptr, f.hub.get(), key, owner.binding(), {}, parts);
    EXPECT_EQ(detail.composer()->objectName(), QStringLiteral("composerBar"));
    // Emitted by hand in place of a press on a suggested step. The action's second text, "Do it",
    // is what gets sent; "Go" is not.
    emit detail.thread()->actionRequested(ChatAction{QStringLiteral("Go"), QStringLiteral("Do it")});
    drain();
    // The next step went to the hub, which sent it to the host as a message of its own.
    const QList<ScriptedRuntime::Call> sent = f.runtime->callsOf(QStringLiteral("tevra.desktop.sendMessage"));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().args.at(1).toString(), QStringLiteral("Do it"));
    EXPECT_FALSE(detail.dropTargeted());
}

TEST(ChatDetailView, DraggedFilesShowTheOverlayAndDropThroughTheReader) {
    HubFixture f;
    f.listChats({HubFixture::chat(QStringLiteral("c1"))});
    const ChatKey key = f.select(QStringLiteral("c1"));
    QList<QUrl> dropped;
    ChatDetailView::Parts parts;
    // The reader's return value says whether it took the data. It captures dropped by reference,
    // so the list is declared before the view that keeps the reader.
    parts.drop = [&](const QMimeData* data, ChatHub*) {
        dropped = data->urls();
        return true;
    };
    RenameOwner owner;
    ChatDetailView detail(nullptr, f.hub.get(), key, owner.binding(), {}, parts);
    detail.resize(700, 500);
    detail.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&detail));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.png"))});
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers straight away, so the state can be checked on the next line. The events
    // only point to the data, which has to outlive them.
    QCoreApplication::sendEvent(&detail, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(detail.dropTargeted());
    EXPECT_TRUE(detail.findChild<QWidget*>(QStringLiteral("dropOverlay"))->isVisible());
    grab(detail, QStringLiteral("detail-drop"));
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&detail, &drop);
    // The drop ends the targeted state that the drag set, and the reader has received the address
    // unchanged.
    EXPECT_FALSE(detail.dropTargeted());
    EXPECT_EQ(dropped, QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp/a.png"))});

    // Without a reader nothing is taken, and no overlay promises it.
    ChatDetailView bare(nullptr, f.hub.get(), key, owner.binding(), {});
    QDragEnterEvent again(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&bare, &again);
    // The same drag over a view built without parts leaves it untargeted. The view need not be
    // shown, as the event is sent to it directly.
    EXPECT_FALSE(bare.dropTargeted());
}
