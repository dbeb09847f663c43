// The composer in the chat detail: the bar at the bottom, drops on the whole view, next
// steps and retries reaching the hub. A picture of the whole detail goes to grabs/.

#include "ChatDetailView.h"
#include "ChatThreadView.h"
#include "ComposerBar.h"
#include "ComposerDetailParts.h"
#include "ComposerGrab.h"
#include "ComposerHubFixture.h"
#include "ComposerTextView.h"

#include <QMimeData>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace tevra;
using namespace tevra::testing;

TEST(ComposerDetail, TheDetailCarriesTheBarAndItsPartsReachTheHub) {
    ComposerHub c;
    c.hub.select(c.key);
    ComposerHub::settle();
    std::optional<ChatKey> renaming;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* detail =
        new ChatDetailView(nullptr, &c.hub, c.key,
                           {[&] { return renaming; }, [&](const std::optional<ChatKey>& k) { renaming = k; }},
                           {}, ComposerDetailParts::make(), &window);
    layout->addWidget(detail);
    window.resize(700, 520);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* bar = qobject_cast<ComposerBar*>(detail->composer());
    ASSERT_TRUE(bar) << "the composer bar, not the placeholder";

    const ChatDetailView::Parts parts = ComposerDetailParts::make();
    QMimeData dropped;
    dropped.setUrls({QUrl::fromLocalFile(c.file("dropped.txt"))});
    EXPECT_TRUE(parts.drop(&dropped, &c.hub));
    EXPECT_EQ(c.hub.composer()->attachments().size(), 1);

    // A next step goes as its own message; the composer keeps what it holds.
    QTest::keyClicks(bar->textView(), "my own words");
    emit detail->thread()->actionRequested(ChatAction{"Apply", "Apply the fix"});
    ASSERT_EQ(c.runtime->calls.size(), 1);
    EXPECT_EQ(c.runtime->calls.first().args.at(1).toString(), "Apply the fix");
    EXPECT_EQ(c.hub.composer()->text(), "my own words");
    c.runtime->calls.first().completion(
        CallResult::failure(AppError{"HostLinkError", 2, "", "The host did not answer."}));
    ComposerHub::settle();
    ASSERT_FALSE(c.messages().isEmpty());
    const ChatMessage failed = c.messages().last();
    ASSERT_TRUE(failed.isFailed());
    ComposerHub::settle();
    tevra::test::saveGrab(window, "detail-failed-bubble");

    emit detail->thread()->retryRequested(failed);
    ASSERT_EQ(c.runtime->calls.size(), 2);
    EXPECT_EQ(c.runtime->calls.at(1).args.at(1).toString(), "Apply the fix");
}
