/*
 * Merges pages, live messages and pending bubbles into one list ordered by creation time, and
 * tracks what changed for views that redraw. A pending bubble enters through apply, and is later
 * replaced by the host's copy, settled under the host's id or marked failed; its rowKey passes to
 * whatever takes its place. Two caches, the hidden places and the index by id, are built on demand
 * and must be dropped or adjusted with the list. Changes therefore end in edited when a message
 * keeps its place and id, and in listChanged or placesChanged otherwise.
 */
#include "ChatThread.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <atomic>

namespace tevra {

namespace {

bool isDesktopUser(const ChatMessage& m) {
    return m.role == QStringLiteral("user") && m.origin == QStringLiteral("desktop");
}

bool isPendingLocal(const ChatMessage& m) {
    return m.isLocal() && m.isSending();
}

// The host's copy of a pending bubble: same text, and not written before the bubble was.
// An older message with the same text is an earlier send, not this one.
bool isCopyOf(const ChatMessage& copy, const ChatMessage& pending) {
    // Equal times count as a copy: for a bubble written at 1000, copies at 1000 and 1200 match and
    // one at 900 does not.
    return copy.text == pending.text && !(copy.createdAt < pending.createdAt);
}

// Shorter threads are scanned: an index pays off only past this.
constexpr qsizetype kIndexedFrom = 256;

bool isEmptyAnswer(const ChatMessage& m) {
    return m.role == QStringLiteral("assistant") && m.text.isEmpty() && m.fileChanges().isEmpty() &&
           m.attachments().isEmpty() && m.actions().isEmpty() && !m.isFailed();
}

std::atomic<quint64> lastStamp{0};

// fetch_add returns the value before the addition, so the first stamp is 1 and 0 is left to
// threads that never changed. Relaxed order is enough, because the stamps need to be unique and
// order no other data.
quint64 freshStamp() {
    return lastStamp.fetch_add(1, std::memory_order_relaxed) + 1;
}

// In-place changes remembered; a view further behind looks at the whole list again.
constexpr size_t kEditsKept = 64;

} // namespace

void ChatThread::listChanged() {
    hidden_.reset();
    stamp_ = listStamp_ = freshStamp();
    edits_.clear();
}

// Call this after the message was changed, with wasHidden taken before. A message that became
// shown or hidden shifts the visible places after it, so that counts as a change of the list.
void ChatThread::edited(qsizetype i, bool wasHidden) {
    if (isEmptyAnswer(messages_[i]) != wasHidden) {
        listChanged();
        return;
    }
    if (edits_.size() >= kEditsKept) {
        const size_t dropped = kEditsKept / 2;
        // The stamp of the last dropped edit becomes the new starting point. With edits stamped
        // 101 to 164, those up to 132 go: a view at 132 still gets the later places, while one at
        // 120 is no longer found and has to look at the whole list.
        listStamp_ = edits_[dropped - 1].first;
        edits_.erase(edits_.begin(), edits_.begin() + qsizetype(dropped));
    }
    stamp_ = freshStamp();
    edits_.emplace_back(stamp_, i);
}

std::optional<QList<qsizetype>> ChatThread::changedSince(quint64 stamp) const {
    if (stamp == stamp_)
        return QList<qsizetype>();
    auto from = edits_.cbegin();
    if (stamp != listStamp_) {
        from =
            std::find_if(edits_.cbegin(), edits_.cend(), [stamp](const auto& e) { return e.first == stamp; });
        if (from == edits_.cend())
            return std::nullopt;
        // The view has already seen the edit that carries its own stamp, so the answer starts with
        // the one after it.
        ++from;
    }
    QList<qsizetype> out;
    for (auto it = from; it != edits_.cend(); ++it)
        out.append(it->second);
    // A streamed answer is edited many times at one place; sorting brings the repeats together for
    // unique.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

const std::vector<qsizetype>& ChatThread::hidden() const {
    if (!hidden_) {
        std::vector<qsizetype> places;
        for (qsizetype i = 0; i < messages_.size(); ++i) {
            if (isEmptyAnswer(messages_[i]))
                places.push_back(i);
        }
        hidden_ = std::move(places);
    }
    return *hidden_;
}

qsizetype ChatThread::visibleCount() const {
    return messages_.size() - qsizetype(hidden().size());
}

qsizetype ChatThread::visibleIndex(qsizetype i) const {
    const std::vector<qsizetype>& h = hidden();
    // The distance to the bound is the number of hidden places before i. With places 2 and 5
    // hidden, 4 becomes 3, 5 gives -1 and 6 becomes 4.
    const auto at = std::lower_bound(h.cbegin(), h.cend(), i);
    if (at != h.cend() && *at == i)
        return -1;
    return i - qsizetype(at - h.cbegin());
}

const ChatMessage* ChatThread::firstVisible() const {
    const std::vector<qsizetype>& h = hidden();
    // The first place not in the ascending list of hidden ones.
    qsizetype i = 0;
    for (const qsizetype at : h) {
        if (at != i)
            break;
        ++i;
    }
    return i < messages_.size() ? &messages_[i] : nullptr;
}

const ChatMessage* ChatThread::lastVisible() const {
    const std::vector<qsizetype>& h = hidden();
    qsizetype i = messages_.size() - 1;
    // Steps back over hidden places at the very end. An empty or fully hidden list leaves i at -1,
    // hence the null result.
    for (auto it = h.crbegin(); it != h.crend() && *it == i; ++it)
        --i;
    return i >= 0 ? &messages_[i] : nullptr;
}

void ChatThread::setMessages(QList<ChatMessage> list) {
    messages_ = std::move(list);
    placesChanged();
}

qsizetype ChatThread::indexOf(const QString& id) const {
    if (messages_.size() < kIndexedFrom) {
        for (qsizetype i = 0; i < messages_.size(); ++i) {
            if (messages_[i].id == id)
                return i;
        }
        return -1;
    }
    if (!places_) {
        QHash<QString, qsizetype> places;
        places.reserve(messages_.size());
        for (qsizetype i = 0; i < messages_.size(); ++i) {
            // The first place wins, so that duplicate ids give the same answer here as in the scan
            // of short threads.
            if (!places.contains(messages_[i].id))
                places.insert(messages_[i].id, i);
        }
        places_ = std::move(places);
    }
    return places_->value(id, -1);
}

bool ChatThread::apply(const ChatMessage& message) {
    const qsizetype held = indexOf(message.id);
    if (held >= 0) {
        // An equal updatedAt passes on to the comparison below, since the content may still
        // differ.
        if (message.updatedAt < messages_[held].updatedAt)
            return false;
        ChatMessage next = message;
        // The row key is carried over before the comparison, so that a differing key alone does
        // not count as a change.
        next.rowKey = messages_[held].rowKey;
        if (next == messages_[held])
            return false;
        const bool wasHidden = isEmptyAnswer(messages_[held]);
        messages_[held] = std::move(next);
        edited(held, wasHidden);
        return true;
    }
    // Only the host's copy stands in for a pending bubble; a second local bubble with the
    // same text is its own message and must not take the first one's place.
    if (!message.isLocal() && isDesktopUser(message) && !messages_.isEmpty()) {
        for (ChatMessage& m : messages_) {
            if (isPendingLocal(m) && isCopyOf(message, m)) {
                ChatMessage next = message;
                next.rowKey = m.rowKey;
                m = std::move(next);
                // The place is the same but the id is new, so the index by id has to go too.
                placesChanged();
                return true;
            }
        }
    }
    insertInOrder(message);
    return true;
}

void ChatThread::insertInOrder(const ChatMessage& message) {
    if (messages_.isEmpty() || !(messages_.last().createdAt > message.createdAt)) {
        // The usual live message: the places known stay, and it is known by its own.
        if (places_ && !places_->contains(message.id))
            places_->insert(message.id, messages_.size());
        // The hidden places known stay too.
        std::optional<std::vector<qsizetype>> hidden = std::move(hidden_);
        // This clears hidden_, which is why the known places were taken out first and are put back
        // below. Until the append, the size of the list is the new message's place.
        listChanged();
        if (hidden && isEmptyAnswer(message))
            hidden->push_back(messages_.size());
        hidden_ = std::move(hidden);
        messages_.append(message);
        return;
    }
    placesChanged();
    for (qsizetype i = 0; i < messages_.size(); ++i) {
        // Goes before the first later message, hence after those of equal time: into times 10, 20,
        // 20, 30 another 20 is put at index 3.
        if (messages_[i].createdAt > message.createdAt) {
            messages_.insert(i, message);
            return;
        }
    }
    messages_.append(message);
}

void ChatThread::replaceNewest(const QList<ChatMessage>& page, bool more) {
    QSet<QString> pageIds;
    pageIds.reserve(page.size());
    for (const ChatMessage& m : page)
        pageIds.insert(m.id);
    // With an empty page this is 0, so host messages with a positive time are carried over rather
    // than lost.
    const double newest = page.isEmpty() ? 0 : page.last().createdAt;

    QList<ChatMessage> keptOlder;
    if (!page.isEmpty()) {
        // Older messages are kept just when the page's first message is already held, which shows
        // that the two join. Otherwise there could be a gap between them. Local bubbles are left
        // to the carrying step below.
        const qsizetype first = indexOf(page.first().id);
        if (first >= 0) {
            for (qsizetype i = 0; i < first; ++i) {
                const ChatMessage& m = messages_[i];
                if (!pageIds.contains(m.id) && !m.isLocal())
                    keptOlder.append(m);
            }
        }
    }

    QHash<QString, QString> rowKeys;
    rowKeys.reserve(messages_.size());
    for (const ChatMessage& m : messages_) {
        if (!rowKeys.contains(m.id))
            rowKeys.insert(m.id, m.rowKey);
    }

    // Pair each new host copy with at most one pending bubble of the same text, oldest first;
    // a page message already in the thread is no new copy and absorbs no bubble.
    QList<qsizetype> pending;
    for (qsizetype i = 0; i < messages_.size(); ++i) {
        if (isPendingLocal(messages_[i]))
            pending.append(i);
    }
    QSet<qsizetype> absorbed;
    QList<ChatMessage> mapped;
    mapped.reserve(keptOlder.size() + page.size());
    mapped += keptOlder;
    for (const ChatMessage& p : page) {
        ChatMessage m = p;
        const auto known = rowKeys.constFind(m.id);
        if (known != rowKeys.constEnd()) {
            m.rowKey = known.value();
        } else if (isDesktopUser(m)) {
            for (qsizetype i : pending) {
                if (!absorbed.contains(i) && isCopyOf(m, messages_[i])) {
                    absorbed.insert(i);
                    m.rowKey = messages_[i].rowKey;
                    break;
                }
            }
        }
        mapped.append(std::move(m));
    }

    QList<ChatMessage> carried;
    for (qsizetype i = 0; i < messages_.size(); ++i) {
        const ChatMessage& m = messages_[i];
        if (pageIds.contains(m.id))
            continue;
        // Local bubbles are carried whatever their time; host messages must be newer than the
        // page, so one the page should cover but lacks disappears.
        if (!m.isLocal() && !(m.createdAt > newest))
            continue;
        if (keptOlder.contains(m))
            continue;
        if (absorbed.contains(i))
            continue;
        carried.append(m);
    }

    ChatThread next;
    next.setMessages(std::move(mapped));
    for (const ChatMessage& m : carried) {
        // apply puts each one in by time, and lets a carried host copy take over a carried bubble
        // it matches.
        if (next.indexOf(m.id) < 0)
            next.apply(m);
    }
    setMessages(std::move(next.messages_));
    // more tells what lies before the page. When older messages are kept, that part is already
    // held and the earlier hasMore still describes the start of the list.
    if (keptOlder.isEmpty())
        hasMore = more;
    loading = false;
    error.reset();
}

void ChatThread::prepend(const QList<ChatMessage>& page, bool more) {
    QSet<QString> held;
    held.reserve(messages_.size());
    for (const ChatMessage& m : messages_)
        held.insert(m.id);
    QList<ChatMessage> front;
    for (const ChatMessage& m : page) {
        if (!held.contains(m.id))
            front.append(m);
    }
    // The new part goes in front in page order, without sorting. The flags below are set even when
    // the page brought nothing new.
    if (!front.isEmpty())
        setMessages(front + messages_);
    hasMore = more;
    loadingEarlier = false;
}

void ChatThread::settle(const QString& localId, const std::optional<QString>& clientMessageId) {
    const qsizetype i = indexOf(localId);
    if (i < 0)
        return;
    if (!clientMessageId || clientMessageId->isEmpty()) {
        const bool wasHidden = isEmptyAnswer(messages_[i]);
        messages_[i].setStatus(std::nullopt);
        edited(i, wasHidden);
        return;
    }
    const QString settledId = QStringLiteral("u:") + *clientMessageId;
    // The host's copy arrived before this answer, so the bubble would be a double.
    if (indexOf(settledId) >= 0) {
        messages_.removeAt(i);
        placesChanged();
        return;
    }
    placesChanged();
    ChatMessage& m = messages_[i];
    m.id = settledId;
    m.setClientMessageId(*clientMessageId);
    m.setStatus(std::nullopt);
    // With 0 here, a later host copy under this id is not turned away by apply as older. fail also
    // reads 0 as a bubble settled here, not a host copy.
    m.updatedAt = 0;
}

void ChatThread::fail(const QString& localId, const QString& errorText) {
    const qsizetype i = indexOf(localId);
    if (i >= 0) {
        const bool wasHidden = isEmptyAnswer(messages_[i]);
        messages_[i].setStatus(QStringLiteral("error"));
        messages_[i].setError(errorText);
        edited(i, wasHidden);
        return;
    }
    // A host copy of another send with the same text may have taken this bubble's row
    // before the host answered; the failure still has to show, so the bubble comes back.
    for (qsizetype j = 0; j < messages_.size(); ++j) {
        ChatMessage& holder = messages_[j];
        if (holder.rowKey != localId || holder.isLocal() || holder.updatedAt == 0)
            continue;
        ChatMessage failed = holder;
        failed.id = localId;
        failed.rowKey = localId;
        failed.setClientMessageId(std::nullopt);
        failed.setStatusText(std::nullopt);
        failed.setStatus(QStringLiteral("error"));
        failed.setError(errorText);
        // Gives the host copy a key of its own, or two rows would share localId. It must come
        // before the insertion, which can move the list's storage and leave holder dangling.
        holder.rowKey = holder.id;
        insertInOrder(failed);
        return;
    }
}

QList<ChatMessage> ChatThread::visibleMessages() const {
    // Mostly nothing is hidden: then the list itself is handed out, shared, rather than a
    // copy of every message each time the thread is shown again.
    const std::vector<qsizetype>& h = hidden();
    if (h.empty())
        return messages_;
    QList<ChatMessage> out;
    out.reserve(messages_.size() - qsizetype(h.size()));
    auto next = h.cbegin();
    for (qsizetype i = 0; i < messages_.size(); ++i) {
        // Both lists ascend, so one pass with a single cursor into the hidden places is enough.
        if (next != h.cend() && *next == i)
            ++next;
        else
            out.append(messages_[i]);
    }
    return out;
}

// Walks back past system messages and answers with nothing to show. An answer followed by a system
// message gives the answer's id; an answer followed by a user message gives nothing.
std::optional<QString> ChatThread::newestAnswerId() const {
    for (qsizetype i = messages_.size() - 1; i >= 0; --i) {
        const ChatMessage& m = messages_[i];
        if (m.role == QStringLiteral("system"))
            continue;
        if (m.role == QStringLiteral("assistant") && m.text.isEmpty() && m.fileChanges().isEmpty() &&
            m.actions().isEmpty() && !m.isFailed())
            continue;
        if (m.role == QStringLiteral("assistant"))
            return m.id;
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace tevra
