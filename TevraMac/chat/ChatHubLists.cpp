// Chat lists, search and unread counts of ChatHub.
#include "ChatHub.h"

#include "ChatControlsStore.h"
#include "ChatHubError.h"
#include "LooseJson.h"
#include "VoiceNoteStore.h"

#include <QPointer>

#include <algorithm>
#include <vector>

namespace tevra {

namespace {

constexpr double kListDebounce = 0.3;
constexpr double kChatsTimeout = 30;
constexpr double kCreatedGrace = 15.0;
constexpr qsizetype kCountedLimit = 5000;
// Up to this many changed chats a reply is merged in place; more re-sort the whole list.
constexpr qsizetype kInPlaceChanges = 64;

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
    // The reply's chats are compared with the last reply's, and the changed ones read, where
    // the reply arrives; the main thread only merges what changed. The big array itself is
    // dropped there too.
    auto chats = std::make_shared<std::optional<ChatListReply::Read>>();
    auto arrived = [chats, base = entry(hostId)->lastReply.snapshot()](CallResult& r) {
        if (!r.value || !r.value->isObject())
            return;
        QJsonObject reply = r.value->toObject();
        const QJsonValue list = reply.value(QStringLiteral("chats"));
        if (!list.isArray())
            return;
        chats->emplace(ChatListReply::read(base, list.toArray()));
        reply.remove(QStringLiteral("chats"));
        r.value = reply;
    };
    call(hostId, QStringLiteral("tevra.desktop.chats"), {}, kChatsTimeout, std::move(arrived),
         [this, hostId, weak, chats](CallResult r) {
             auto e = weak.lock();
             // A reply for a host that was detached (or replaced) meanwhile changes nothing.
             if (!e || entry(hostId) != e)
                 return;
             std::optional<AppError> failure = r.error;
             if (!failure) {
                 const ListMerge merged = r.value && r.value->isObject()
                                              ? applyChats(hostId, r.value->toObject(), std::move(*chats))
                                              : ListMerge::notUnderstood;
                 if (merged == ListMerge::notUnderstood)
                     failure = ChatHubError::badReply(QStringLiteral("chats")).toAppError();
                 // Read against a list changed since it was asked for: asked for again.
                 if (merged == ListMerge::stale)
                     e->chatsAgain = true;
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

qsizetype ChatHub::connectionIndex(const QString& hostId) const {
    for (qsizetype i = 0; i < connections_.size(); ++i) {
        if (connections_[i].id == hostId)
            return i;
    }
    return -1;
}

qsizetype ChatHub::findChat(const HostEntry& e, const QList<ChatSummary>& chats,
                            const QString& sessionId) const {
    if (e.listIndex.usable())
        return e.listIndex.find(chats, sessionId);
    for (qsizetype i = 0; i < chats.size(); ++i) {
        if (chats[i].sessionId == sessionId)
            return i;
    }
    return -1;
}

ChatSummary& ChatHub::editChat(HostEntry& e, qsizetype connection, qsizetype at) {
    ChatSummary& chat = connections_[connection].chats[at];
    // The first change since the last merge keeps the chat as the reply gave it.
    if (!e.touched.contains(chat.sessionId))
        e.touched.insert(chat.sessionId, chat);
    return chat;
}

void ChatHub::chatChanged(HostEntry& e, qsizetype connection, qsizetype at) {
    QList<ChatSummary>& chats = connections_[connection].chats;
    if (e.listIndex.usable()) {
        const qsizetype now = e.listIndex.settle(chats, at);
        emit chatUpdated(ChatKey{connections_[connection].id, chats[now].sessionId});
    } else {
        chats = ChatSummary::sortedByActivity(std::move(chats));
    }
    emit connectionsChanged();
}

ChatHub::ListMerge ChatHub::applyChats(const QString& hostId, const QJsonObject& reply,
                                       std::optional<ChatListReply::Read> chats) {
    const auto e = entry(hostId);
    const qsizetype ci = connectionIndex(hostId);
    if (!e || ci < 0)
        return ListMerge::merged;
    if (!chats) {
        // A list without its chats would read as "every chat is gone" and forget every
        // chat with its local state: such a reply is not understood.
        const QJsonValue list = reply.value(QStringLiteral("chats"));
        if (!list.isArray())
            return ListMerge::notUnderstood;
        chats = e->lastReply.read(list.toArray());
    }
    if (!e->lastReply.current(*chats))
        return ListMerge::stale;
    // Only the chats whose objects differ from the last reply's were read.
    ChatListReply::Read read = std::move(*chats);
    chats.reset();
    // Chats of which not one reads are a list this app does not understand, not an empty one.
    if (!read.anyReadable && read.nonEmpty)
        return ListMerge::notUnderstood;

    const std::optional<QString> storeId = loose::text(reply, QStringLiteral("storeId"));
    const std::optional<QString> previousStore = connections_[ci].storeId;
    const bool sameStore = previousStore && storeId && *previousStore == *storeId;
    const bool createdHere = std::any_of(recentlyCreated_.keyBegin(), recentlyCreated_.keyEnd(),
                                         [&](const ChatKey& k) { return k.hostId == hostId; });

    MergeOutcome out;
    const qsizetype changes = read.fresh.size() + read.gone.size() + e->touched.size();
    if (!createdHere && !read.whole && e->listIndex.usable() && changes <= kInPlaceChanges)
        mergeInPlace(*e, ci, read, out);
    else
        mergeWhole(hostId, *e, ci, read, createdHere, sameStore, out);
    e->touched.clear();
    if (e->lastReply.current(read))
        e->lastReply.keep(std::move(read));

    const bool fieldsChanged = takeReplyFields(connections_[ci], reply, storeId);
    publishMerge(hostId, out, fieldsChanged);
    if (!sameStore)
        return ListMerge::merged;
    dropVanished(hostId, out.vanished);
    return ListMerge::merged;
}

void ChatHub::MergeOutcome::noteDraft(const ChatSummary& s) {
    if (s.draft && s.draft->origin != QStringLiteral("desktop"))
        remoteDrafts.append(s);
}

void ChatHub::mergeInPlace(HostEntry& e, qsizetype ci, ChatListReply::Read& read, MergeOutcome& out) {
    // Few changes: each changed chat is put right in place. The list stays what sorting the
    // reply's chats would give, since every other chat is as the last reply said.
    QList<ChatSummary>& chats = connections_[ci].chats;
    ChatListIndex& index = e.listIndex;
    QList<std::pair<double, QString>> removed;
    QSet<QString> done;
    auto place = [&](const QString& sessionId, std::optional<ChatSummary> wanted) {
        done.insert(sessionId);
        const qsizetype at = index.find(chats, sessionId);
        if (wanted) {
            if (at >= 0 && std::as_const(chats)[at] == *wanted)
                return;
            if (at >= 0) {
                chats[at] = std::move(*wanted);
                index.settle(chats, at);
                out.settled.append(sessionId);
            } else {
                index.insert(chats, std::move(*wanted));
                out.onlySettled = false;
            }
            out.listChanged = true;
        } else if (at >= 0) {
            removed.append({chats[at].activityAt(), sessionId});
            index.removeAt(chats, at);
            out.listChanged = true;
            out.onlySettled = false;
        }
    };
    for (ChatListReply::Fresh& fresh : read.fresh) {
        if (fresh.sessionId.isEmpty())
            continue;
        if (fresh.listed)
            out.noteDraft(*fresh.summary);
        place(fresh.sessionId, fresh.listed ? std::move(fresh.summary) : std::nullopt);
    }
    for (const qsizetype j : std::as_const(read.gone)) {
        const QString& sessionId = e.lastReply.sessionId(j);
        if (!sessionId.isEmpty() && !done.contains(sessionId))
            place(sessionId, std::nullopt);
    }
    // Changed by events since, and unchanged in the reply: back to what the reply says.
    for (auto it = e.touched.cbegin(); it != e.touched.cend(); ++it) {
        if (!done.contains(it.key()))
            place(it.key(), it.value());
    }
    std::sort(removed.begin(), removed.end(), [](const auto& a, const auto& b) {
        return ChatListIndex::before(a.first, a.second, b.first, b.second);
    });
    for (const auto& [at, sessionId] : std::as_const(removed))
        out.vanished.append(sessionId);
}

void ChatHub::mergeWhole(const QString& hostId, HostEntry& e, qsizetype ci, ChatListReply::Read& read,
                         bool createdHere, bool sameStore, MergeOutcome& out) {
    out.onlySettled = false;
    // The whole list, in reply order. A chat whose object is unchanged keeps the summary
    // already listed (unless events changed it since); the others are read.
    const QList<ChatSummary> before = connections_[ci].chats;
    QList<ChatSummary> list;
    const QList<ChatListReply::Item> items = e.lastReply.items(read);
    list.reserve(items.size());
    bool lost = false;
    for (const ChatListReply::Item& item : items) {
        if (!item.listed)
            continue;
        if (item.fresh >= 0) {
            ChatSummary& s = *read.fresh[item.fresh].summary;
            out.noteDraft(s);
            list.append(std::move(s));
            continue;
        }
        // Unchanged since the last reply: as listed then (the session ids were unique).
        if (auto it = e.touched.constFind(item.sessionId); it != e.touched.constEnd()) {
            list.append(it.value());
        } else if (const qsizetype at = e.listIndex.find(before, item.sessionId); at >= 0) {
            list.append(before[at]);
        } else {
            lost = true;
        }
    }
    if (lost) {
        // Not where it should be: the next reply is read whole, at once.
        e.lastReply.clear();
        e.chatsAgain = true;
    }
    if (createdHere)
        keepRecentlyCreated(hostId, list, out);
    list = ChatSummary::sortedByActivity(std::move(list));
    ChatListIndex index;
    index.rebuild(list);
    if (sameStore) {
        QSet<QString> listed;
        if (!index.usable()) {
            for (const ChatSummary& s : std::as_const(list))
                listed.insert(s.sessionId);
        }
        for (const ChatSummary& s : before) {
            if (index.usable() ? !index.contains(s.sessionId) : !listed.contains(s.sessionId))
                out.vanished.append(s.sessionId);
        }
    }
    if (list != before) {
        connections_[ci].chats = std::move(list);
        out.listChanged = true;
    }
    e.listIndex = std::move(index);
}

void ChatHub::keepRecentlyCreated(const QString& hostId, QList<ChatSummary>& list, MergeOutcome& out) {
    // Chats made here that the reply does not list yet stay for a grace period.
    const QDateTime now = scheduler_->now();
    const qsizetype fromReply = list.size();
    auto listedInReply = [&](const QString& sessionId) {
        for (qsizetype i = 0; i < fromReply; ++i) {
            if (list[i].sessionId == sessionId)
                return true;
        }
        return false;
    };
    for (auto it = recentlyCreated_.begin(); it != recentlyCreated_.end();) {
        if (it.key().hostId != hostId) {
            ++it;
        } else if (listedInReply(it.key().sessionId)) {
            it = recentlyCreated_.erase(it);
        } else if (double(it->at.msecsTo(now)) / 1000.0 > kCreatedGrace) {
            it = recentlyCreated_.erase(it);
        } else {
            out.noteDraft(it->summary);
            list.append(it->summary);
            ++it;
        }
    }
}

bool ChatHub::takeReplyFields(ChatConnection& c, const QJsonObject& reply,
                              const std::optional<QString>& storeId) {
    const std::optional<bool> persistent = loose::optionalBoolean(reply, QStringLiteral("persistent"));
    const bool hasWorkspace = loose::object(reply, QStringLiteral("workspace")).has_value();
    const std::optional<QString> workspaceName = loose::nestedName(reply, QStringLiteral("workspace"));
    const bool changed = c.storeId != storeId || c.persistent != persistent ||
                         c.hasWorkspace != hasWorkspace || (workspaceName && c.name != *workspaceName) ||
                         !c.chatsLoaded || c.loadError;
    if (changed) {
        c.storeId = storeId;
        c.persistent = persistent;
        c.hasWorkspace = hasWorkspace;
        if (workspaceName)
            c.name = *workspaceName;
        c.chatsLoaded = true;
        c.loadError.reset();
    }
    return changed;
}

void ChatHub::publishMerge(const QString& hostId, const MergeOutcome& out, bool fieldsChanged) {
    if (out.listChanged && out.onlySettled && !fieldsChanged) {
        for (const QString& id : std::as_const(out.settled))
            emit chatUpdated(ChatKey{hostId, id});
    }
    if (out.listChanged || fieldsChanged)
        emit connectionsChanged();
    // Listed chats read afresh whose draft was written elsewhere are taken over. A chat whose
    // object is unchanged had its draft taken over when it was read.
    for (const ChatSummary& s : std::as_const(out.remoteDrafts))
        applyRemoteDraft(ChatKey{hostId, s.sessionId}, s.draft->text, s.draft->updatedAt, s.draft->origin,
                         true);
}

void ChatHub::dropVanished(const QString& hostId, const QStringList& vanished) {
    if (selection_ && selection_->hostId == hostId && !summary(*selection_)) {
        select(std::nullopt);
        setNotice(QStringLiteral("That chat was deleted on another device."));
    }
    for (const QString& id : vanished)
        forgetChat(ChatKey{hostId, id});
}

void ChatHub::forgetChat(const ChatKey& key) {
    if (selection_ == key)
        select(std::nullopt);
    if (const auto e = entry(key.hostId)) {
        const qsizetype ci = connectionIndex(key.hostId);
        if (ci >= 0) {
            QList<ChatSummary>& chats = connections_[ci].chats;
            bool removed = false;
            if (e->listIndex.usable()) {
                if (const qsizetype at = e->listIndex.find(chats, key.sessionId); at >= 0) {
                    e->listIndex.removeAt(chats, at);
                    removed = true;
                }
            } else {
                removed =
                    chats.removeIf([&](const ChatSummary& s) { return s.sessionId == key.sessionId; }) > 0;
            }
            if (removed)
                emit connectionsChanged();
        }
        // Listed again later, it is read afresh with its draft.
        e->lastReply.forget(key.sessionId);
        e->touched.remove(key.sessionId);
    }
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
    removePasted(waitingFiles_.take(key));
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
    // Most chats have no draft at all: no preview to make of one.
    if (!chat.draft && !draftTexts_.contains(key))
        return false;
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

QList<ChatHub::ChatPlace> ChatHub::chatOrder() const {
    const QString q = query();
    // The order is worked out on small records (activity once per chat, where the chat
    // lies); no summary is copied. The list can hold a hundred thousand.
    const auto earlier = [this](const ChatPlace& a, const ChatPlace& b) {
        if (a.at != b.at)
            return a.at > b.at;
        const QString& ha = connections_[a.connection].id;
        const QString& hb = connections_[b.connection].id;
        if (ha != hb)
            return ha < hb;
        return connections_[a.connection].chats[a.chat].sessionId <
               connections_[b.connection].chats[b.chat].sessionId;
    };
    qsizetype total = 0;
    for (const ChatConnection& c : connections_)
        total += c.chats.size();
    QList<ChatPlace> order;
    order.reserve(total);
    // Each folder's list is kept in this order already, so the lists are merged rather
    // than sorted; a list found out of order has everything sorted instead.
    std::vector<qsizetype> runs;
    runs.reserve(size_t(connections_.size()) + 1);
    bool inOrder = true;
    for (qsizetype ci = 0; ci < connections_.size(); ++ci) {
        const ChatConnection& c = connections_[ci];
        const qsizetype runStart = order.size();
        runs.push_back(runStart);
        for (qsizetype si = 0; si < c.chats.size(); ++si) {
            const ChatSummary& s = c.chats[si];
            if (!q.isEmpty() && !matches(ChatKey{c.id, s.sessionId}, s, q))
                continue;
            const ChatPlace p{s.activityAt(), ci, si};
            if (inOrder && order.size() > runStart && earlier(p, order.constLast()))
                inOrder = false;
            order.append(p);
        }
    }
    runs.push_back(order.size());
    if (!inOrder) {
        std::stable_sort(order.begin(), order.end(), earlier);
    } else {
        // Neighbouring runs merged pairwise, round after round: n log k for k folders.
        while (runs.size() > 2) {
            std::vector<qsizetype> merged;
            merged.reserve(runs.size() / 2 + 2);
            size_t i = 0;
            for (; i + 2 < runs.size(); i += 2) {
                std::inplace_merge(order.begin() + runs[i], order.begin() + runs[i + 1],
                                   order.begin() + runs[i + 2], earlier);
                merged.push_back(runs[i]);
            }
            if (i + 1 < runs.size())
                merged.push_back(runs[i]);
            merged.push_back(runs.back());
            runs = std::move(merged);
        }
    }
    return order;
}

QList<ChatListEntry> ChatHub::allChats() const {
    const QList<ChatPlace> order = chatOrder();
    QList<ChatListEntry> entries;
    entries.reserve(order.size());
    for (const ChatPlace& p : order) {
        const ChatConnection& c = connections_[p.connection];
        const ChatSummary& s = c.chats[p.chat];
        entries.append(ChatListEntry{ChatKey{c.id, s.sessionId}, s, c.name});
    }
    return entries;
}

std::optional<ChatSummary> ChatHub::summary(const ChatKey& key) const {
    const auto e = entry(key.hostId);
    const qsizetype ci = connectionIndex(key.hostId);
    if (!e || ci < 0)
        return std::nullopt;
    const QList<ChatSummary>& chats = connections_[ci].chats;
    const qsizetype at = findChat(*e, chats, key.sessionId);
    return at >= 0 ? std::optional<ChatSummary>(chats[at]) : std::nullopt;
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
    const auto e = entry(hostId);
    const qsizetype ci = connectionIndex(hostId);
    const qsizetype at =
        e && ci >= 0 ? findChat(*e, std::as_const(connections_)[ci].chats, key.sessionId) : -1;
    if (at < 0) {
        scheduleChatsRefresh(hostId);
        return;
    }
    // In place: the one summary changes and moves to its new place, which is where sorting
    // the whole list would put it, the order being total.
    ChatSummary noted = std::as_const(connections_)[ci].chats[at];
    noted.note(message);
    if (noted == std::as_const(connections_)[ci].chats[at])
        return;
    editChat(*e, ci, at) = std::move(noted);
    chatChanged(*e, ci, at);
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
        setUnreadCount(key, unread_.value(key, 0) + 1);
    }
}

int ChatHub::totalUnread() const {
    return unreadTotal_;
}

int ChatHub::unreadCount(const QString& hostId) const {
    return unreadByHost_.value(hostId, 0);
}

} // namespace tevra
