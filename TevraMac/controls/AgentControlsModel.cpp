/*
 * Holds two tables, catalogs per host and agent and picks per chat, and keeps the second in line
 * with the first. load starts a fetch through the injected function, received records its outcome,
 * and reconcile then drops picks the catalog does not offer. The three setters end in update. When
 * picks change, the table is altered first, then picksChanged is emitted, then the store is told,
 * so a slot reads the new picks from the model while the store may still hold the old ones.
 */
#include "AgentControlsModel.h"

#include "ChatControlsStore.h"

#include <QPointer>

namespace tevra {

namespace {

// A catalog with models is fresh this long; fetches of one key start at most this often.
constexpr double kFreshSeconds = 600;
constexpr double kRetrySeconds = 10;

double secondsBetween(const QDateTime& from, const QDateTime& to) {
    return double(from.msecsTo(to)) / 1000.0;
}

} // namespace

size_t qHash(const AgentControlsModel::CatalogKey& key, size_t seed) noexcept {
    // Covers the same two fields as the key's equality; a field added to one must be added to the
    // other.
    return qHashMulti(seed, key.hostId, int(key.agent));
}

AgentControlsModel::AgentControlsModel(ChatControlsStore& store, std::function<QDateTime()> now,
                                       QObject* parent)
    : QObject(parent), store_(store), now_(std::move(now)), picks_(store.all()) {
    if (!now_)
        now_ = [] { return QDateTime::currentDateTimeUtc(); };
}

AgentControlsModel::CatalogState AgentControlsModel::state(const QString& hostId, ChatAgentKind agent) const {
    return catalogs_.value(CatalogKey{hostId, agent});
}

AgentModelCatalog AgentControlsModel::catalog(const QString& hostId, ChatAgentKind agent) const {
    const auto it = catalogs_.constFind(CatalogKey{hostId, agent});
    return it == catalogs_.cend() ? AgentModelCatalog::empty() : it->catalog;
}

void AgentControlsModel::storeState(const CatalogKey& key, const CatalogState& state) {
    const auto it = catalogs_.constFind(key);
    // An equal state is not announced, but the first state of a key is, because no entry exists
    // yet.
    if (it != catalogs_.cend() && *it == state)
        return;
    catalogs_.insert(key, state);
    emit catalogsChanged();
}

void AgentControlsModel::load(const QString& hostId, ChatAgentKind agent, const QString& sessionId) {
    if (!fetch_)
        return;
    const CatalogKey key{hostId, agent};
    CatalogState state = catalogs_.value(key);
    // One fetch per key at a time. The flag is cleared in received, or goes away with the whole
    // entry in forgetLists and reset.
    if (state.loading)
        return;
    const QDateTime now = now_();
    // A clock that went backwards gives a negative age, which counts as fresh.
    if (state.fetchedAt && !state.catalog.models.isEmpty() &&
        secondsBetween(*state.fetchedAt, now) < kFreshSeconds)
        return;
    // Counted from the start of the last fetch, not its end: one started at 0 s that fails at 3 s
    // can be repeated from 10 s on.
    if (state.askedAt && secondsBetween(*state.askedAt, now) < kRetrySeconds)
        return;
    state.loading = true;
    state.askedAt = now;
    // Must come before the call to fetch_: received ignores an outcome whose key has no entry, and
    // a fetch that finished at once would otherwise have its result overwritten by the loading
    // state.
    storeState(key, state);
    // The outcome may come after the model is destroyed; the guard is null by then and the
    // callback does nothing.
    QPointer<AgentControlsModel> guard(this);
    fetch_(hostId, agent, sessionId, false, [guard, key](FetchResult result) {
        if (guard)
            guard->received(key, result);
    });
}

void AgentControlsModel::received(const CatalogKey& key, const FetchResult& result) {
    const auto it = catalogs_.constFind(key);
    // Its catalogs were dropped while the fetch ran: the outcome belongs to nobody.
    if (it == catalogs_.cend())
        return;
    CatalogState state = *it;
    state.loading = false;
    if (result.reply && result.reply->isObject()) {
        const QJsonObject reply = result.reply->toObject();
        AgentModelCatalog catalog = AgentModelCatalog::fromJson(reply);
        if (!catalog.models.isEmpty()) {
            // Only a catalog with models replaces the old one and renews fetchedAt, so a failed or
            // empty reply leaves the previous models usable.
            state.catalog = std::move(catalog);
            state.error.reset();
            state.fetchedAt = now_();
        } else {
            // The host answered without usable models: its own error text is preferred over the
            // general one.
            const QJsonValue error = reply.value(QStringLiteral("error"));
            state.error = error.isString() ? error.toString() : QStringLiteral("No models were reported.");
        }
    } else {
        // Reached with no reply or with one that is not an object; the fixed text applies when the
        // fetch gave no failure text.
        state.error =
            result.failure.value_or(QStringLiteral("Update Tevra to choose from the agent's models."));
    }
    storeState(key, state);
    // Also runs after a failed fetch, then against the catalog kept from an earlier one. Without
    // models nothing is known about the picks, so they stay.
    if (!state.catalog.models.isEmpty())
        reconcile(key.hostId, key.agent, state.catalog);
}

void AgentControlsModel::reconcile(const QString& hostId, ChatAgentKind agent,
                                   const AgentModelCatalog& catalog) {
    // Changes are gathered first, because inserting into or removing from picks_ inside the loop
    // would disturb its iteration.
    QList<QPair<ChatKey, ChatControls>> changed;
    for (auto it = picks_.cbegin(); it != picks_.cend(); ++it) {
        if (it.key().hostId != hostId || chatAgentForSessionId(it.key().sessionId) != agent)
            continue;
        ChatControls next = *it;
        bool modelKept = false;
        if (next.model && !catalog.models.isEmpty()) {
            modelKept = catalog.find(next.model).has_value();
            if (!modelKept)
                next.model.reset();
        } else if (next.model) {
            modelKept = true;
        }
        // The effort is judged by the model that will be in force. If the picked model was dropped
        // or none was picked, that is the default: effort "high" goes when the default offers only
        // "low", but stays when the catalog names no default.
        if (next.effort) {
            std::optional<QStringList> allowed;
            if (modelKept)
                allowed = catalog.efforts(next.model);
            else if (catalog.defaultModel)
                allowed = catalog.defaultModel->efforts;
            if (allowed && !allowed->contains(*next.effort))
                next.effort.reset();
        }
        if (next.model == it->model && next.effort == it->effort)
            continue;
        changed.append({it.key(), next});
    }
    if (changed.isEmpty())
        return;
    for (const auto& [key, controls] : std::as_const(changed)) {
        if (controls.hasPicks())
            picks_.insert(key, controls);
        else
            picks_.remove(key);
    }
    emit picksChanged();
    // One signal covers the whole batch, while the store is updated chat by chat from the local
    // list.
    for (const auto& [key, controls] : std::as_const(changed))
        store_.set(controls, key);
}

void AgentControlsModel::setModel(const std::optional<QString>& model, const ChatKey& key,
                                  ChatAgentKind agent) {
    const ChatControls current = picks_.value(key);
    std::optional<QString> effort = current.effort;
    if (effort) {
        // With no model this gives the default model's efforts. An absent answer means the catalog
        // cannot tell, so the effort is kept; an empty list drops it.
        const std::optional<QStringList> allowed = catalog(key.hostId, agent).efforts(model);
        if (allowed && !allowed->contains(*effort))
            effort.reset();
    }
    update(key, ChatControls{model, effort, current.mode});
}

void AgentControlsModel::setEffort(const std::optional<QString>& effort, const ChatKey& key) {
    ChatControls next = picks_.value(key);
    next.effort = effort;
    update(key, next);
}

void AgentControlsModel::setMode(const std::optional<QString>& mode, const ChatKey& key) {
    ChatControls next = picks_.value(key);
    next.mode = mode;
    update(key, next);
}

// A chat without picks has no entry, so a missing key compares as default controls and clearing it
// twice emits nothing.
void AgentControlsModel::update(const ChatKey& key, const ChatControls& controls) {
    if (controls == picks_.value(key))
        return;
    if (controls.hasPicks())
        picks_.insert(key, controls);
    else
        picks_.remove(key);
    emit picksChanged();
    store_.set(controls, key);
}

void AgentControlsModel::forgetLists(const QString& hostId) {
    if (catalogs_.removeIf([&](const auto& it) { return it.key().hostId == hostId; }) > 0)
        emit catalogsChanged();
}

void AgentControlsModel::removeHost(const QString& hostId) {
    forgetLists(hostId);
    if (picks_.removeIf([&](const auto& it) { return it.key().hostId == hostId; }) > 0)
        emit picksChanged();
    // Told even when picks_ held nothing for the host, since the store keeps its own table.
    store_.removeHost(hostId);
}

void AgentControlsModel::forget(const ChatKey& key) {
    if (picks_.remove(key))
        emit picksChanged();
    store_.remove(key);
}

void AgentControlsModel::reset() {
    // Noted before clearing. Both tables are emptied before either signal, so a slot never sees
    // one reset and the other still full.
    const bool hadCatalogs = !catalogs_.isEmpty();
    const bool hadPicks = !picks_.isEmpty();
    catalogs_.clear();
    picks_.clear();
    if (hadCatalogs)
        emit catalogsChanged();
    if (hadPicks)
        emit picksChanged();
    store_.wipe();
}

} // namespace tevra
