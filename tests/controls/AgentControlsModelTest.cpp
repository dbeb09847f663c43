/*
 * Drives a catalog and picks model whose clock and fetching are both supplied by the test.
 * Requests go into a list instead of running, so a test decides when each one is answered and can
 * look at the state in between. Time moves only when a test moves it, which makes the 10 s and 600
 * s limits exact. Picks are checked both in the model and in the store beneath it, because the two
 * must stay equal after a change, an arriving catalog or a removal.
 */
#include "AgentControlsModel.h"
#include "ChatControlsStore.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tevra;

namespace {

// Gives a set optional even for empty text, so s("") differs from std::nullopt.
std::optional<QString> s(const char* text) {
    return QString::fromUtf8(text);
}

// A literal that fails to parse becomes an empty object, so a typo here shows up as a reply of {}
// and not as a parse error.
QJsonValue json(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

const QString kHost = QStringLiteral("/w/App");
const ChatKey kClaudeChat{kHost, QStringLiteral("s1")};
const ChatKey kCodexChat{kHost, QStringLiteral("codex-s2")};

// The effort lists are chosen not to overlap: high fits big but not the default model, medium fits
// the default but not big, and small supports none. A pick that survives thus shows which list it
// was checked against.
const char* kCatalog = R"({"models":[
    {"id":"big","supportedReasoningEfforts":["low","high"]},
    {"id":"small","supportedReasoningEfforts":[]}
  ],"defaultModel":{"displayName":"Default","supportedReasoningEfforts":["medium"]}})";

class AgentControlsModelTest : public ::testing::Test {
protected:
    // A request held back until answer() calls its done. Nothing completes by itself, so a load
    // stays in the loading state for as long as a test needs.
    struct Fetch {
        QString hostId;
        ChatAgentKind agent;
        QString sessionId;
        bool flag;
        std::function<void(AgentControlsModel::FetchResult)> done;
    };

    void SetUp() override { make(std::nullopt); }

    // The old model goes first, since replacing the store destroys the one it was built on. The
    // clock function reads now at each call, so later() also affects a model that already exists.
    // Calling this again with the same path stands for a restart on the same file.
    void make(std::optional<QString> path) {
        model.reset();
        store = std::make_unique<ChatControlsStore>(path);
        model = std::make_unique<AgentControlsModel>(*store, [this] { return now; });
        model->setFetch([this](const QString& h, ChatAgentKind a, const QString& sid, bool flag,
                               std::function<void(AgentControlsModel::FetchResult)> done) {
            fetches.append(Fetch{h, a, sid, flag, std::move(done)});
        });
    }

    // Answers the oldest waiting request. It is taken off the list before done runs, so fetches
    // holds only what is still unanswered. Leaving both arguments unset is a case of its own:
    // neither a reply nor a failure text.
    void answer(const std::optional<QJsonValue>& reply,
                const std::optional<QString>& failure = std::nullopt) {
        ASSERT_FALSE(fetches.isEmpty());
        fetches.takeFirst().done(AgentControlsModel::FetchResult{reply, failure});
    }

    // Needs load() to start a request and no older one to be waiting; otherwise answer() would
    // hand this reply to the older request.
    void loadCatalog(const ChatKey& key, ChatAgentKind agent, const char* reply = kCatalog) {
        model->load(key.hostId, agent, key.sessionId);
        answer(json(reply));
    }

    // Seconds become whole milliseconds, so 6.9 moves the clock by 6900 ms. A negative value turns
    // it back.
    void later(double seconds) { now = now.addMSecs(qint64(seconds * 1000)); }

    // Members are destroyed in reverse order: the model before its store, and both before the
    // request list and the clock that the model's functions use.
    QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    QList<Fetch> fetches;
    std::unique_ptr<ChatControlsStore> store;
    std::unique_ptr<AgentControlsModel> model;
};

TEST_F(AgentControlsModelTest, FetchesAreSpacedAndFreshCatalogsKept) {
    model->load(kHost, ChatAgentKind::claude, QStringLiteral("s1"));
    // The first request is still open, so this call must not start a second one.
    model->load(kHost, ChatAgentKind::claude, QStringLiteral("s1"));
    ASSERT_EQ(fetches.size(), 1);
    EXPECT_EQ(fetches[0].agent, ChatAgentKind::claude);
    EXPECT_EQ(fetches[0].sessionId, QStringLiteral("s1"));
    EXPECT_FALSE(fetches[0].flag);
    EXPECT_TRUE(model->state(kHost, ChatAgentKind::claude).loading);

    // The failure arrives at 3 s and the next try comes at 9.9 s. That is 6.9 s after the answer
    // but under 10 s after the start, and the start is what counts.
    later(3);
    answer(std::nullopt, s("Tevra is not connected."));
    EXPECT_FALSE(model->state(kHost, ChatAgentKind::claude).loading);
    later(6.9);
    model->load(kHost, ChatAgentKind::claude, QStringLiteral("s1"));
    EXPECT_TRUE(fetches.isEmpty()) << "less than 10 s after the last fetch started";
    // Exactly 10.0 s after the start is enough; the limit itself already allows a new request.
    later(0.1);
    model->load(kHost, ChatAgentKind::claude, QStringLiteral("s1"));
    ASSERT_EQ(fetches.size(), 1);
    answer(json(kCatalog));
    const auto ready = model->state(kHost, ChatAgentKind::claude);
    EXPECT_EQ(ready.catalog.models.size(), 2);
    EXPECT_FALSE(ready.error);
    EXPECT_EQ(ready.fetchedAt, now);

    // Freshness is tested on both sides of its edge: 599.9 s after the good answer nothing is
    // fetched, at 600.0 s a request goes out.
    later(599.9);
    model->load(kHost, ChatAgentKind::claude, QStringLiteral("s1"));
    EXPECT_TRUE(fetches.isEmpty()) << "fresh for 600 s";
    later(0.1);
    model->load(kHost, ChatAgentKind::claude, QStringLiteral("s1"));
    ASSERT_EQ(fetches.size(), 1);
    EXPECT_TRUE(model->state(kHost, ChatAgentKind::claude).loading);
    EXPECT_EQ(model->catalog(kHost, ChatAgentKind::claude).models.size(), 2) << "the old list stays visible";

    // A clock that went backwards counts as fresh.
    answer(json(kCatalog));
    // The list now lies 50 s in the future, an age of -50 s.
    later(-50);
    model->load(kHost, ChatAgentKind::claude, QStringLiteral("s1"));
    EXPECT_TRUE(fetches.isEmpty());
}

TEST_F(AgentControlsModelTest, FailedFetchesKeepTheLastGoodListAndSayWhy) {
    loadCatalog(kClaudeChat, ChatAgentKind::claude);
    const struct {
        std::optional<QJsonValue> reply;
        std::optional<QString> failure;
        // The state's error is optional, so comparing it with a plain text also demands that it is
        // set. The case with "" therefore expects an empty error, not a missing one.
        QString error;
    } cases[] = {
        {json(R"({"models":[],"error":"Sign in to Claude first."})"), std::nullopt,
         "Sign in to Claude first."},
        {json(R"({"models":[{"id":""}],"error":""})"), std::nullopt, ""},
        {json(R"({"error":5})"), std::nullopt, "No models were reported."},
        {json(R"({})"), std::nullopt, "No models were reported."},
        {std::nullopt, std::nullopt, "Update Tevra to choose from the agent's models."},
        {QJsonValue(QJsonArray{}), std::nullopt, "Update Tevra to choose from the agent's models."},
        {std::nullopt, s("That connection was removed."), "That connection was removed."},
    };
    // A text under "error" is passed on as it is, even when empty. An object without such a text
    // gives the general message, a missing reply or one that is no object asks for an update, and
    // a failure text is shown unchanged.
    for (const auto& c : cases) {
        // Exactly one request must be waiting after the two loads. In the first round the list is
        // 11 s old and still fresh, so the load at 611 s starts it. Should the first load of a
        // later round start one, it is still open at the second load, which must not add another.
        later(11);
        model->load(kHost, ChatAgentKind::claude, QStringLiteral("s1"));
        later(600);
        model->load(kHost, ChatAgentKind::claude, QStringLiteral("s1"));
        ASSERT_EQ(fetches.size(), 1);
        answer(c.reply, c.failure);
        const auto state = model->state(kHost, ChatAgentKind::claude);
        EXPECT_EQ(state.error, c.error);
        EXPECT_FALSE(state.loading);
        EXPECT_EQ(state.catalog.models.size(), 2) << c.error.toStdString();
    }
}

TEST_F(AgentControlsModelTest, CatalogsAreKeptPerHostAndAgent) {
    loadCatalog(kClaudeChat, ChatAgentKind::claude);
    // Asking for a pair that was never loaded gives an empty catalog.
    EXPECT_TRUE(model->catalog(kHost, ChatAgentKind::codex).models.isEmpty());
    EXPECT_TRUE(model->catalog(QStringLiteral("/w/Other"), ChatAgentKind::claude).models.isEmpty());
    // No time has passed since the claude catalog arrived, so a freshness shared between hosts or
    // agents would hold these two requests back.
    model->load(kHost, ChatAgentKind::codex, QStringLiteral("codex-s2"));
    model->load(QStringLiteral("/w/Other"), ChatAgentKind::claude, QStringLiteral("s9"));
    EXPECT_EQ(fetches.size(), 2) << "neither is the claude catalog of this host";
}

TEST_F(AgentControlsModelTest, ArrivingCatalogDropsPicksItNoLongerOffers) {
    // These session ids have no agent prefix, which chatAgentForSessionId maps to claude. That
    // matters for modeOnly and effortOnly, because setMode and setEffort are given no agent.
    const ChatKey missingModel{kHost, QStringLiteral("a")};
    const ChatKey keptModel{kHost, QStringLiteral("b")};
    const ChatKey modeOnly{kHost, QStringLiteral("c")};
    const ChatKey effortOnly{kHost, QStringLiteral("d")};
    const ChatKey otherHost{QStringLiteral("/w/Other"), QStringLiteral("a")};
    // With no catalog loaded yet, unknown models and efforts are accepted. They are checked when
    // the list arrives.
    model->setModel(s("gone"), missingModel, ChatAgentKind::claude);
    model->setEffort(s("high"), missingModel);
    model->setModel(s("big"), keptModel, ChatAgentKind::claude);
    model->setEffort(s("medium"), keptModel);
    model->setMode(s("plan"), modeOnly);
    model->setEffort(s("medium"), effortOnly);
    model->setModel(s("gone"), kCodexChat, ChatAgentKind::codex);
    model->setModel(s("gone"), otherHost, ChatAgentKind::claude);

    // The spy starts after the picks are made, so it counts only the arrival. Two chats change,
    // yet one signal is expected for the whole batch.
    QSignalSpy picks(model.get(), &AgentControlsModel::picksChanged);
    loadCatalog(kClaudeChat, ChatAgentKind::claude);
    EXPECT_EQ(picks.count(), 1);
    EXPECT_FALSE(model->picks().contains(missingModel))
        << "model gone, and high is not among the default model's efforts";
    // Big is still offered, but its efforts are low and high, so only medium is dropped.
    EXPECT_EQ(model->picks().value(keptModel), (ChatControls{s("big"), std::nullopt, std::nullopt}));
    EXPECT_EQ(model->picks().value(modeOnly), (ChatControls{std::nullopt, std::nullopt, s("plan")}));
    // Without a model the effort is checked against the default model, which offers medium.
    EXPECT_EQ(model->picks().value(effortOnly), (ChatControls{std::nullopt, s("medium"), std::nullopt}));
    EXPECT_EQ(model->picks().value(kCodexChat).model, s("gone"))
        << "a claude catalog leaves codex chats alone";
    EXPECT_EQ(model->picks().value(otherHost).model, s("gone"));
    EXPECT_EQ(store->all(), model->picks());
}

TEST_F(AgentControlsModelTest, ModelChoiceChecksTheEffort) {
    loadCatalog(kClaudeChat, ChatAgentKind::claude);
    model->setModel(s("big"), kClaudeChat, ChatAgentKind::claude);
    model->setEffort(s("high"), kClaudeChat);
    // Small is listed with an empty effort list, which means it supports none, so high goes.
    model->setModel(s("small"), kClaudeChat, ChatAgentKind::claude);
    EXPECT_EQ(model->picks().value(kClaudeChat), (ChatControls{s("small"), std::nullopt, std::nullopt}));

    // setEffort does not check the catalog: high is stored although small offers no efforts. The
    // check belongs to setModel and to an arriving catalog.
    model->setEffort(s("high"), kClaudeChat);
    model->setModel(s("unknown"), kClaudeChat, ChatAgentKind::claude);
    EXPECT_EQ(model->picks().value(kClaudeChat).effort, s("high"))
        << "the catalog says nothing of that model";
    // Clearing the model makes the default's list apply. High is not in it, and with no pick left
    // the chat's whole entry disappears.
    model->setModel(std::nullopt, kClaudeChat, ChatAgentKind::claude);
    EXPECT_FALSE(model->picks().contains(kClaudeChat)) << "the default model offers only medium";

    // Without any catalog an effort always stays.
    const ChatKey elsewhere{QStringLiteral("/w/Other"), QStringLiteral("x")};
    model->setEffort(s("high"), elsewhere);
    model->setModel(std::nullopt, elsewhere, ChatAgentKind::claude);
    EXPECT_EQ(model->picks().value(elsewhere).effort, s("high"));
}

TEST_F(AgentControlsModelTest, UnchangedPicksWriteNothingAndEmptyOnesLeaveTheFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("chat-controls.json"));
    make(path);
    QSignalSpy picks(model.get(), &AgentControlsModel::picksChanged);
    model->setMode(s("plan"), kClaudeChat);
    ASSERT_TRUE(QFileInfo::exists(path));
    // With the file deleted, any further write would show by bringing it back.
    ASSERT_TRUE(QFile::remove(path));
    model->setMode(s("plan"), kClaudeChat);
    // Clearing an effort that was never set is no change either.
    model->setEffort(std::nullopt, kClaudeChat);
    EXPECT_FALSE(QFileInfo::exists(path)) << "nothing changed";
    EXPECT_EQ(picks.count(), 1);

    // Mode was the last pick, so the entry is removed from model and store instead of staying
    // there empty.
    model->setMode(std::nullopt, kClaudeChat);
    EXPECT_TRUE(model->picks().isEmpty());
    EXPECT_TRUE(store->all().isEmpty());
    EXPECT_EQ(picks.count(), 2);

    // A model made on a store with picks starts with them.
    model->setModel(s("big"), kClaudeChat, ChatAgentKind::claude);
    // Builds a new store on the same path, so the pick has to come from the file.
    make(path);
    EXPECT_EQ(model->picks().value(kClaudeChat).model, s("big"));
}

TEST_F(AgentControlsModelTest, ForgettingListsHostsChatsAndEverything) {
    const ChatKey other{QStringLiteral("/w/Other"), QStringLiteral("o")};
    // Modes are used here because an arriving catalog leaves them alone, so the two loads below
    // cannot remove these picks.
    model->setMode(s("plan"), kClaudeChat);
    model->setMode(s("plan"), other);
    loadCatalog(kClaudeChat, ChatAgentKind::claude);
    loadCatalog(other, ChatAgentKind::claude);

    // This request stays open across forgetLists, so that its answer arrives for lists that are
    // already gone.
    model->load(kHost, ChatAgentKind::codex, QStringLiteral("codex-x"));
    model->forgetLists(kHost);
    EXPECT_TRUE(model->catalog(kHost, ChatAgentKind::claude).models.isEmpty());
    EXPECT_TRUE(model->picks().contains(kClaudeChat)) << "picks stay for a host that comes back";
    answer(json(kCatalog));
    EXPECT_FALSE(model->catalogs().contains(AgentControlsModel::CatalogKey{kHost, ChatAgentKind::codex}))
        << "an outcome for dropped lists is discarded";

    // Unlike forgetLists, this removes the host's picks too, from the model and the store. The
    // other host keeps both its picks and its list.
    model->removeHost(kHost);
    EXPECT_FALSE(model->picks().contains(kClaudeChat));
    EXPECT_FALSE(store->all().contains(kClaudeChat));
    EXPECT_TRUE(model->picks().contains(other));
    EXPECT_EQ(model->catalog(QStringLiteral("/w/Other"), ChatAgentKind::claude).models.size(), 2);

    model->forget(other);
    EXPECT_TRUE(model->picks().isEmpty());
    EXPECT_TRUE(store->all().isEmpty());

    model->setMode(s("plan"), other);
    model->reset();
    EXPECT_TRUE(model->picks().isEmpty());
    EXPECT_TRUE(model->catalogs().isEmpty());
    EXPECT_TRUE(store->all().isEmpty());
}

TEST_F(AgentControlsModelTest, NoFetchNoLoad) {
    // Calling an empty std::function throws, so load() has to notice it. It must also leave no
    // entry behind, which would otherwise wait for an answer that cannot come.
    model->setFetch(nullptr);
    model->load(kHost, ChatAgentKind::claude, QStringLiteral("s1"));
    EXPECT_TRUE(model->catalogs().isEmpty());
}

} // namespace
