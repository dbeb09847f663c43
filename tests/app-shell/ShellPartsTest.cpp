// The views as the shell puts them together: the chat detail gets the composer bar and the
// voice bubbles, the chats page the shell's sheets.

#include "ShellParts.h"
#include "AppTestSupport.h"
#include "ChatDetailView.h"
#include "ChatsPage.h"
#include "ComposerBar.h"
#include "ConnectComputerSheet.h"
#include "LogoutConfirmSheet.h"
#include "VoiceNoteBubble.h"
#include "VoiceNotePlayer.h"

#include <QTest>

using namespace tevra;
using namespace tevra::test;

// Takes the parts the shell supplies and builds the real widgets with them. The casts matter
// because a missing part does not fail by itself: the detail view would fall back to a
// placeholder.
TEST(ShellPartsTest, TheChatDetailGetsTheComposerBarDropsAndVoiceBubbles) {
    AppHarness h;
    AppModel& model = h.make();
    const ChatDetailView::Parts parts = ShellParts::chatDetail();
    // Stops here if one is empty, since calling an empty std::function below would throw.
    ASSERT_TRUE(parts.composer && parts.drop && parts.voiceNote);
    const ChatKey key{QStringLiteral("/h"), QStringLiteral("c1")};
    ChatDetailView detail(&model.voice(), &model.chats(), key, {}, {}, parts);
    EXPECT_TRUE(qobject_cast<ComposerBar*>(detail.composer())) << "the composer bar, not the placeholder";

    VoiceNote note;
    note.id = QStringLiteral("n");
    note.file = QStringLiteral("n.wav");
    VoiceNotePlayer player;
    QWidget parent;
    // The bubble has a parent and an owner here. It is declared after the parent, so it is
    // destroyed first and takes itself off the parent's list, which avoids a double delete.
    std::unique_ptr<QWidget> bubble(parts.voiceNote(note, QStringLiteral("/voice/n.wav"), &player, &parent));
    EXPECT_TRUE(qobject_cast<VoiceNoteBubble*>(bubble.get()));
}

TEST(ShellPartsTest, TheChatsPageShowsTheShellsSheets) {
    AppHarness h;
    AppModel& model = h.make();
    const ShellParts shell = ShellParts::standard();
    ASSERT_TRUE(shell.root.chatsPage);
    QWidget window;
    // The window owns the page, so the test does not delete it.
    ChatsPage* page = shell.root.chatsPage(&model, &model.chats(), &model.account(), &window);
    ASSERT_TRUE(page);
    page->setSheet(ChatSheet::connectComputer());
    EXPECT_TRUE(qobject_cast<ConnectComputerSheet*>(page->sheetDialog()));
    page->setSheet(ChatSheet::logout());
    EXPECT_TRUE(qobject_cast<LogoutConfirmSheet*>(page->sheetDialog()));
    // Rejecting the dialog must also clear the page's own record of the open sheet, or the page
    // would believe that it is still showing.
    page->sheetDialog()->reject();
    EXPECT_FALSE(page->sheet());
}
