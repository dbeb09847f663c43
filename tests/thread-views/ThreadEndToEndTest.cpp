// The chats page showing a chat's detail against the real application model and chat hub,
// with the stand-in host behind the real supervisor: open a chat and read it, and see the
// host's answer to a message arrive in the thread.

#include "ChatDetailView.h"
#include "ChatHeaderView.h"
#include "ChatThreadView.h"
#include "ChatsPage.h"
#include "LayoutCheck.h"
#include "MarkdownView.h"
#include "MessageRow.h"
#include "ShellParts.h"
#include "StandInApp.h"
#include "TextBlockView.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace tevra;
using namespace tevra::test;

namespace {

ChatDetailView* detailOf(ChatsPage& page) {
    return qobject_cast<ChatDetailView*>(page.detailView());
}

} // namespace

TEST(ThreadEndToEnd, OpenAChatReadItAndSeeTheHostAnswer) {
    StandInApp app;
    app.make(true);
    auto page =
        std::make_unique<ChatsPage>(app.model.get(), &app.hub(), &app.account(), ShellParts::chatsPage({}));
    page->resize(1100, 760);
    page->show();
    ASSERT_TRUE(app.startReady());
    ASSERT_TRUE(app.seed(QStringLiteral("s1"), 6, QStringLiteral("Fix the login page")));
    const ChatKey key{app.mainId(), QStringLiteral("s1")};
    app.hub().select(key);
    ASSERT_TRUE(
        waitUntil([&] { return page->detailKind() == ChatsPage::Detail::chat && detailOf(*page); }, 20000));
    ChatDetailView* detail = detailOf(*page);
    EXPECT_EQ(detail->key(), key);
    EXPECT_EQ(detail->header()->titleLabel()->text(), QStringLiteral("Fix the login page"));
    ASSERT_TRUE(waitUntil([&] { return detail->thread()->messageCount() == 6; }, 20000));
    detail->thread()->layOutNow();
    EXPECT_TRUE(detail->thread()->markerVisible());

    // A message to the chat through the host command the composer uses; the stand-in
    // host takes it and answers.
    std::optional<bool> taken;
    app.hub().call(app.mainId(), QStringLiteral("tevra.desktop.sendMessage"),
                   {QStringLiteral("s1"), QStringLiteral("Please answer me"), QJsonObject{}}, 30,
                   [&](CallResult r) { taken = r.ok(); });
    ASSERT_TRUE(waitUntil([&] { return taken.has_value(); }, 20000));
    EXPECT_TRUE(*taken);
    ASSERT_TRUE(waitUntil([&] { return detail->thread()->messageCount() >= 8; }, 20000));
    const auto& thread = app.hub().thread();
    ASSERT_TRUE(thread);
    // A copy: the list visibleMessages() gives is gone after this line.
    const ChatMessage answer = thread->visibleMessages().last();
    EXPECT_NE(answer.role, QStringLiteral("user"));
    EXPECT_EQ(thread->visibleMessages()[thread->visibleMessages().size() - 2].text,
              QStringLiteral("Please answer me"));
    ASSERT_TRUE(waitUntil(
        [&] {
            detail->thread()->layOutNow();
            MessageRow* row = detail->thread()->row(answer.rowKey.isEmpty() ? answer.id : answer.rowKey);
            return row && row->markdown() && row->isVisible();
        },
        10000));
    EXPECT_TRUE(detail->thread()->markerVisible()) << "a reader at the bottom follows the answer";

    waitUntil([] { return false; }, 150);
    const QString dir = QStringLiteral(TEVRA_TEST_BUILD_DIR "/tests/thread-views/grabs");
    QDir().mkpath(dir);
    EXPECT_TRUE(page->grab().save(dir + QStringLiteral("/page-chat.png")));
    const QStringList faults = layoutFaults(page.get());
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
    page.reset();
}

// A picture sent with a message comes back from the host as a picture (with its size), so
// the thread shows it as one after the chat is read again, not as a plain file.
TEST(ThreadEndToEnd, ASentPictureStaysAPictureWhenTheChatIsReadAgain) {
    StandInApp app;
    app.make(true);
    ASSERT_TRUE(app.startReady());
    ASSERT_TRUE(app.seed(QStringLiteral("s1"), 0, QStringLiteral("Screens")));
    const ChatKey key{app.mainId(), QStringLiteral("s1")};
    app.hub().select(key);
    const QString picture = app.place.root.path() + QStringLiteral("/shot.PNG");
    {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        ASSERT_TRUE(image.save(picture, "PNG"));
    }
    const QString notes = app.folder(QStringLiteral("docs")) + QStringLiteral("/notes.txt");
    {
        QFile f(notes);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("hello");
    }
    app.hub().attach({QUrl::fromLocalFile(picture), QUrl::fromLocalFile(notes)});
    ASSERT_EQ(app.hub().composer()->attachments().size(), 2);
    app.hub().send();
    ASSERT_TRUE(waitUntil([&] { return app.hub().summary(key) && app.hub().summary(key)->messageCount == 2; },
                          10000));

    // Read afresh from the host, by the next start of the application.
    app.restart();
    ASSERT_TRUE(app.startReady());
    ASSERT_TRUE(waitUntil([&] { return app.hub().summary(key).has_value(); }, 20000));
    app.hub().select(key);
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto& t = app.hub().thread();
            return t && !t->loading && t->messages().size() == 2 &&
                   !t->messages()[0].id.startsWith(QStringLiteral("local:"));
        },
        10000));
    const QList<ChatAttachment> files = app.hub().thread()->messages()[0].attachments();
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files[0].kind, QStringLiteral("image"));
    EXPECT_EQ(files[0].size, QFileInfo(picture).size());
    EXPECT_EQ(files[1].kind, QStringLiteral("file"));
    EXPECT_EQ(files[1].size, 5);
}
