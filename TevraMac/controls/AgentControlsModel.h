#pragma once

#include "AgentControlsLink.h"
#include "AgentModelCatalog.h"
#include "ChatAgentKind.h"
#include "ChatControls.h"
#include "ChatKey.h"

#include <QDateTime>
#include <QHash>
#include <QJsonValue>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace tevra {

class ChatControlsStore;

// The state behind every chat's Model, Effort and Mode pills: per host and agent the catalog
// the host reported and the progress of fetching it, and per chat the user's picks, mirrored
// into the chat controls store. Main thread only.
class AgentControlsModel : public QObject, public AgentControlsLink {
    Q_OBJECT

public:
    struct CatalogKey {
        QString hostId;
        ChatAgentKind agent = ChatAgentKind::claude;

        friend bool operator==(const CatalogKey&, const CatalogKey&) = default;
    };

    struct CatalogState {
        // The last catalog that arrived with at least one model.
        AgentModelCatalog catalog;
        bool loading = false;
        // The text of the last failed fetch; cleared only when a catalog with models arrives.
        std::optional<QString> error;
        // When `catalog` arrived, and when the last fetch started.
        std::optional<QDateTime> fetchedAt;
        std::optional<QDateTime> askedAt;

        friend bool operator==(const CatalogState&, const CatalogState&) = default;
    };

    // The outcome of a fetch: the host's raw reply (absent for null), or the user text of
    // the error that failed the call.
    struct FetchResult {
        std::optional<QJsonValue> reply;
        std::optional<QString> failure;
    };
    // (host id, agent, session id, flag, done): `done` runs once, on the main thread.
    using Fetch = std::function<void(const QString& hostId, ChatAgentKind agent, const QString& sessionId,
                                     bool flag, std::function<void(FetchResult)> done)>;

    // Picks start as the store's; no catalogs; no fetch until one is set.
    AgentControlsModel(ChatControlsStore& store, std::function<QDateTime()> now, QObject* parent = nullptr);

    const QHash<ChatKey, ChatControls>& picks() const { return picks_; }
    const QHash<CatalogKey, CatalogState>& catalogs() const { return catalogs_; }
    // The key's state, or the default state when it has no entry.
    CatalogState state(const QString& hostId, ChatAgentKind agent) const;
    AgentModelCatalog catalog(const QString& hostId, ChatAgentKind agent) const;
    ChatControlsStore& store() const { return store_; }

    void setFetch(Fetch fetch) { fetch_ = std::move(fetch); }

    // Starts a fetch of that catalog unless one runs, a catalog with models is younger than
    // 600 s, or the last fetch started less than 10 s ago.
    void load(const QString& hostId, ChatAgentKind agent, const QString& sessionId) override;
    // None means the default; a model change drops an effort the new model does not offer.
    void setModel(const std::optional<QString>& model, const ChatKey& key, ChatAgentKind agent);
    void setEffort(const std::optional<QString>& effort, const ChatKey& key);
    void setMode(const std::optional<QString>& mode, const ChatKey& key);

    void forgetLists(const QString& hostId) override;
    void removeHost(const QString& hostId) override;
    void forget(const ChatKey& key);
    void removePicks(const ChatKey& key) override { forget(key); }
    void reset() override;

signals:
    void picksChanged();
    void catalogsChanged();

private:
    void update(const ChatKey& key, const ChatControls& controls);
    void received(const CatalogKey& key, const FetchResult& result);
    void reconcile(const QString& hostId, ChatAgentKind agent, const AgentModelCatalog& catalog);
    void storeState(const CatalogKey& key, const CatalogState& state);

    ChatControlsStore& store_;
    std::function<QDateTime()> now_;
    Fetch fetch_;
    QHash<ChatKey, ChatControls> picks_;
    QHash<CatalogKey, CatalogState> catalogs_;
};

size_t qHash(const AgentControlsModel::CatalogKey& key, size_t seed = 0) noexcept;

} // namespace tevra
