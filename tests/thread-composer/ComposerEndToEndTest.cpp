// The composer bar against the real hub and the stand-in host: the user types, attaches a
// file and pastes a picture, and sends; the host receives the message with both files and
// its reply shows up in the thread.

#include "ComposerBar.h"
#include "ComposerGrab.h"
#include "ComposerTextView.h"
#include "StandInHub.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace tevra;
using namespace tevra::test;

// A shown composer bar is bound to the selected chat, and one message is followed from the
// keyboard to the host and back into the thread. The folder has to be started and seeded, and the
// thread loaded, before the bar is built on that chat. Text, file and picture all enter through
// the text view and collect in the hub's composer, which the click on Send empties. The host's
// record of the call is checked first and the hub's thread after it, since both fill in while the
// event loop runs.
TEST(ComposerEndToEnd, TypeAttachAndSendReachTheHostAndItsReplyArrives) {
    StandInHub hosts;
    StandInFolder& folder = hosts.attach(true);
    ASSERT_TRUE(hosts.start(folder));
    ASSERT_TRUE(hosts.seed(folder, "c1", 1, "Release notes"));
    ChatHub& hub = *hosts.hub;
    const ChatKey key{folder.id, "c1"};
    hub.select(key);
    ASSERT_TRUE(waitUntil([&] { return hub.thread() && !hub.thread()->loading; }, 10000));

    QWidget window;
    auto* bar = new ComposerBar(hub, key, nullptr, {}, &window);
    auto* layout = new QVBoxLayout(&window);
    layout->addStretch(1);
    layout->addWidget(bar);
    window.resize(640, 240);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QTemporaryDir files;
    const QString notes = files.path() + "/notes.txt";
    {
        // The inner scope closes the file, so its line is on disk before the path is pasted.
        QFile f(notes);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("build log\n");
    }
    QTest::keyClicks(bar->textView(), "Please look at these");
    // The clipboard takes ownership of the mime data, so it is made with new and not deleted here.
    // The picture below follows the same rule.
    auto* drop = new QMimeData;
    drop->setUrls({QUrl::fromLocalFile(notes)});
    QApplication::clipboard()->setMimeData(drop);
    bar->textView()->paste();
    QImage shot(40, 30, QImage::Format_RGB32);
    shot.fill(Qt::darkCyan);
    auto* picture = new QMimeData;
    picture->setImageData(shot);
    QApplication::clipboard()->setMimeData(picture);
    bar->textView()->paste();
    ASSERT_EQ(hub.composer()->attachments().size(), 2);
    // The picture was pasted second, so it is at index 1. Its path is kept now because the list is
    // empty after the send.
    const QString pasted = hub.composer()->attachments().at(1).path();
    ASSERT_TRUE(QFile::exists(pasted));
    saveGrab(window, "end-to-end-before-send");

    QTest::mouseClick(bar->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(
        waitUntil([&] { return !hosts.received(folder, "tevra.desktop.sendMessage").isEmpty(); }, 15000));
    const QJsonArray args = hosts.received(folder, "tevra.desktop.sendMessage").first();
    EXPECT_EQ(args.at(0).toString(), "c1");
    EXPECT_EQ(args.at(1).toString(), "Please look at these");
    const QJsonObject options = args.at(2).toObject();
    EXPECT_EQ(options.value("displayText").toString(), "Please look at these");
    EXPECT_EQ(options.value("agentType").toString(), "claude") << "the chat is listed";
    const QJsonArray sent = options.value("attachments").toArray();
    ASSERT_EQ(sent.size(), 2);
    // The file is compared as a whole object, so an extra key would fail. The picture is matched
    // by path alone.
    EXPECT_EQ(sent.at(0).toObject(), (QJsonObject{{"path", notes}, {"name", "notes.txt"}}));
    EXPECT_EQ(sent.at(1).toObject().value("path").toString(), pasted);

    auto replied = [&] {
        // The thread is looked up again on each poll, and a null one counts as no reply yet.
        if (!hub.thread())
            return false;
        for (const ChatMessage& m : hub.thread()->messages())
            if (m.role == "assistant" && m.text == "Stand-in host received: Please look at these")
                return true;
        return false;
    };
    ASSERT_TRUE(waitUntil(replied, 15000));
    // The host's copy of the user message carries both files; the bubble is no longer pending.
    bool settled = false;
    for (const ChatMessage& m : hub.thread()->messages()) {
        if (m.role == "user" && m.text == "Please look at these") {
            EXPECT_FALSE(m.isSending());
            EXPECT_EQ(m.attachments().size(), 2);
            settled = true;
        }
    }
    // Without this flag a missing user message would pass, as the checks in the loop would never
    // run.
    EXPECT_TRUE(settled);
    EXPECT_FALSE(QFile::exists(pasted)) << "the pasted picture goes once the host has it";
    EXPECT_TRUE(QFile::exists(notes)) << "the user's own file stays";
    EXPECT_EQ(bar->textView()->toPlainText(), "");
    EXPECT_TRUE(hub.composer()->attachments().isEmpty());
}
