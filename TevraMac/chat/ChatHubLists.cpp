// Chat lists, search and unread counts of ChatHub.
#include "ChatHub.h"

#include "ChatControlsStore.h"
#include "ChatHubError.h"
#include "LooseJson.h"
#include "VoiceNoteStore.h"

#include <QPointer>

#include <algorithm>

namespace tevra {

namespace {

constexpr double kListDebounce = 0.3;
constexpr double kChatsTimeout = 30;
constexpr double kCreatedGrace = 15.0;
constexpr qsizetype kCountedLimit = 5000;

} // namespace

void ChatHub::scheduleChatsRefresh(const QString& hostId) {
    auto e = entry(hostId);
    if (!e || e->chatsRefresh)
        return;
    QPointer<ChatHub> guard(this);
    std::weak_ptr<HostEntry> weak = e;
    e->chatsRefresh = scheduler_->schedule(kListDebounce, [guard, weak, hostId] {
        if (!guard)
            return;
        if (auto held = weak.lock())
            held->chatsRefresh.reset();
        guard->refreshChats(hostId);
    });
}

void ChatHub::refreshChats(const QString& hostId) {
    auto e = entry(hostId);
    if (!e)
        return;
    if (e->chatsRefresh) {
        e->chatsRefresh->cancel();
        e->chatsRefresh.reset();
    }
    if (e->chatsInFlight) {
        e->chatsAgain = true;
        return;
    }
    e->chatsInFlight = true;
    loadChats(hostId);
}

void ChatHub::loadChats(const QString& hostId) {
    std::weak_ptr<HostEntry> weak = entry(hostId);
    call(hostId, QStringLiteral("tevra.desktop.chats"), {}, kChatsTimeout,
         [this, hostId, weak](CallResult r) {
             auto e = weak.lock();
             // A reply for a host that was detached (or replaced) meanwhile changes nothing.
             if (!e || entry(hostId) != e)
                 return;
             std::optional<AppError> failure = r.error;
             if (!failure) {
                 if (!r.value || !r.value->isObject() || !applyChats(hostId, r.value->toObject()))
                     failure = ChatHubError::badReply(QStringLiteral("chats")).toAppError();
             }
             if (failure) {
                 const QString text = describe(*failure);
                 updateConnection(hostId, [&](ChatConnection& c) { c.loadError = text; });
             }
             e->chatsInFlight = false;
             if (e->chatsAgain) {
                 e->chatsAgain = false;
                 refreshChats(hostId);
             }
         });
}

bool ChatHub::applyChats(const QString& hostId, const QJsonObject& reply) {
    if (!entry(hostId))
        return true;
    // A list without its chats would read as "every chat is gone" and forget every chat
    // with its local state: such a reply is not understood.
    const QJsonValue chats = reply.value(QStringLiteral("chats"));
    if (!chats.isArray())
        return false;

    QList<ChatSummary> list;
    bool anyRead = false;
    for (const QJsonObject& o : loose::objects(chats)) {
        auto s = ChatSummary::fromJson(o);
        anyRead = anyRead || s.has_value();
        if (s && !s->deletedAt)
            list.append(std::move(*s));
    }
    // Chats of which not one reads are a list this app does not understand, not an empty one.
    if (!anyRead && !chats.toArray().isEmpty())
        return false;
    QSet<QString> listed;
    listed.reserve(list.size());
    for (const ChatSummary& s : std::as_const(list))
        listed.insert(s.sessionId);

    const QDateTime now = scheduler_->now();
    for (auto it = recentlyCreated_.begin(); it != recentlyCreated_.end();) {
        if (it.key().hostId != hostId) {
            ++it;
        } else if (listed.contains(it.key().sessionId)) {
            it = recentlyCreated_.erase(it);
        } else if (double(it->at.msecsTo(now)) / 1000.0 > kCreatedGrace) {
            it = recentlyCreated_.erase(it);
        } else {
            list.append(it->summary);
            listed.insert(it->summary.sessionId);
            ++it;
        }
    }
    list = ChatSummary::sortedByActivity(std::move(list));

    const auto previous = connection(hostId);
    const std::optional<QString> previousStore = previous ? previous->storeId : std::nullopt;
    QStringList previousIds;
    if (previous) {
        for (const ChatSummary& s : previous->chats)
            previousIds.append(s.sessionId);
    }
    const std::optional<QString> storeId = loose::text(reply, QStringLiteral("storeId"));
    const std::optional<bool> persistent = loose::optionalBoolean(reply, QStringLiteral("persistent"));
    const bool hasWorkspace = loose::object(reply, QStringLiteral("workspace")).has_value();
    const std::optional<QString> workspaceName = loose::nestedName(reply, QStringLiteral("workspace"));

    updateConnection(hostId, [&](ChatConnection& c) {
        c.chats = list;
        c.storeId = storeId;
        c.persistent = persistent;
        c.hasWorkspace = hasWorkspace;
        if (workspaceName)
            c.name = *workspaceName;
        c.chatsLoaded = true;
        c.loadError.reset();
    });

    for (const ChatSummary& s : std::as_const(list)) {
        if (s.draft && s.draft->origin != QStringLiteral("desktop"))
            applyRemoteDraft(ChatKey{hostId, s.sessionId}, s.draft->text, s.draft->updatedAt, s.draft->origin,
                             true);
    }

    const bool sameStore = previousStore && storeId && *previousStore == *storeId;
    if (!sameStore)
        return true;
    if (selection_ && selection_->hostId == hostId && !listed.contains(selection_->sessionId)) {
        select(std::nullopt);
        setNotice(QStringLiteral("That chat was deleted on another device."));
    }
    for (const QString& id : std::as_const(previousIds)) {
        if (!listed.contains(id))
            forgetChat(ChatKey{hostId, id});
    }
    return true;
}

void ChatHub::forgetChat(const ChatKey& key) {
    if (selection_ == key)
        select(std::nullopt);
    updateConnection(key.hostId, [&](ChatConnection& c) {
        c.chats.removeIf([&](const ChatSummary& s) { return s.sessionId == key.sessionId; });
    });
    if (auto it = drafts_.find(key); it != drafts_.end()) {
        if (it->timer)
            it->timer->cancel();
        drafts_.erase(it);
    }
    dropDraftText(key);
    if (auto it = waitingVoiceNotes_.find(key); it != waitingVoiceNotes_.end()) {
        const VoiceNote note = *it;
        waitingVoiceNotes_.erase(it);
        voiceNotes_->discard(note);
    }
    voiceNotes_->removeChat(key);
    if (agentControls_)
        agentControls_->removePicks(key);
    if (controls_->all().contains(key))
        controls_->remove(key);
    dropUnread(key);
    uncache(key);
    counted_.remove(key);
}

QString ChatHub::query() const {
    // Spaces and tabs only: line breaks stay part of the query.
    qsizetype start = 0;
    qsizetype end = searchText_.size();
    while (start < end && isSpaceOrTab(searchText_[start]))
        ++start;
    while (end > start && isSpaceOrTab(searchText_[end - 1]))
        --end;
    return searchText_.mid(start, end - start);
}

bool ChatHub::isSearching() const {
    return !query().isEmpty();
}

bool ChatHub::matches(const ChatKey& key, const ChatSummary& chat, const QString& q) const {
    if (chat.displayTitle().contains(q, Qt::CaseInsensitive))
        return true;
    if (chat.preview.contains(q, Qt::CaseInsensitive))
        return true;
    const auto draft = draftPreview(key, chat);
    return draft && draft->contains(q, Qt::CaseInsensitive);
}

QList<ChatSummary> ChatHub::visibleChats(const ChatConnection& connection) const {
    const QString q = query();
    if (q.isEmpty())
        return connection.chats;
    QList<ChatSummary> out;
    for (const ChatSummary& s : connection.chats) {
        if (matches(ChatKey{connection.id, s.sessionId}, s, q))
            out.append(s);
    }
    return out;
}

QList<ChatListEntry> ChatHub::allChats() const {
    const QString q = query();
    QList<ChatListEntry> entries;
    for (const ChatConnection& c : connections_) {
        for (const ChatSummary& s : c.chats) {
            const ChatKey key{c.id, s.sessionId};
            if (q.isEmpty() || matches(key, s, q))
                entries.append(ChatListEntry{key, s, c.name});
        }
    }
    std::stable_sort(entries.begin(), entries.end(), [](const ChatListEntry& a, const ChatListEntry& b) {
        const double ta = a.chat.activityAt();
        const double tb = b.chat.activityAt();
        if (ta != tb)
            return ta > tb;
        if (a.key.hostId != b.key.hostId)
            return a.key.hostId < b.key.hostId;
        return a.key.sessionId < b.key.sessionId;
    });
    return entries;
}

std::optional<ChatSummary> ChatHub::summary(const ChatKey& key) const {
    for (const ChatConnection& c : connections_) {
        if (c.id != key.hostId)
            continue;
        for (const ChatSummary& s : c.chats) {
            if (s.sessionId == key.sessionId)
                return s;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

ChatAgentKind ChatHub::agent(const ChatKey& key) const {
    const auto s = summary(key);
    if (s) {
        if (auto kind = chatAgentFromRawValue(s->agentType))
            return *kind;
        return chatAgentForSessionId(s->sessionId);
    }
    return chatAgentForSessionId(key.sessionId);
}

void ChatHub::noteInList(const QString& hostId, const ChatKey& key, const ChatMessage& message) {
    const auto c = connection(hostId);
    const bool listed = c && std::any_of(c->chats.begin(), c->chats.end(),
                                         [&](const ChatSummary& s) { return s.sessionId == key.sessionId; });
    if (!listed) {
        scheduleChatsRefresh(hostId);
        return;
    }
    updateConnection(hostId, [&](ChatConnection& conn) {
        for (ChatSummary& s : conn.chats) {
            if (s.sessionId == key.sessionId) {
                s.note(message);
                break;
            }
        }
        conn.chats = ChatSummary::sortedByActivity(std::move(conn.chats));
    });
}

void ChatHub::countUnread(const ChatKey& key, const ChatMessage& message) {
    QSet<QString>& seen = counted_[key];
    if (seen.contains(message.id))
        return;
    seen.insert(message.id);
    if (seen.size() > kCountedLimit)
        seen = QSet<QString>{message.id};
    if (selection_ != key && message.role == QStringLiteral("assistant") &&
        message.origin != QStringLiteral("sync")) {
        auto unread = unread_;
        unread[key] += 1;
        setUnread(std::move(unread));
    }
}

int ChatHub::totalUnread() const {
    int total = 0;
    for (int n : unread_)
        total += n;
    return total;
}

int ChatHub::unreadCount(const QString& hostId) const {
    int total = 0;
    for (auto it = unread_.cbegin(); it != unread_.cend(); ++it) {
        if (it.key().hostId == hostId)
            total += it.value();
    }
    return total;
}

} // namespace tevra
