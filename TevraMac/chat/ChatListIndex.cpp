/*
 * Keeps a chat list in order and finds a chat by session id with a binary search instead of a
 * scan. The index remembers the activity time under which each chat was sorted; that time and the
 * session id together give the position to search for. The list itself belongs to the caller, who
 * must pass the same one each time. After rebuild(), changes to the order must go through
 * settle(), insert() and removeAt(), or the remembered times no longer match the list.
 */
#include "ChatListIndex.h"

#include <algorithm>
#include <cstring>

namespace tevra {

namespace {

// chats[from] goes to `to`, the chats between shift by one: as std::rotate, moving memory
// instead of every summary in turn.
void moveOne(QList<ChatSummary>& chats, qsizetype from, qsizetype to) {
    static_assert(QTypeInfo<ChatSummary>::isRelocatable);
    if (from == to)
        return;
    // data() detaches a shared list first, so the raw moves below cannot alter another copy.
    ChatSummary* const b = chats.data();
    // Plain bytes, not a ChatSummary: no constructor or destructor runs, and after the last copy
    // each summary again exists exactly once.
    alignas(ChatSummary) unsigned char held[sizeof(ChatSummary)];
    std::memcpy(held, static_cast<void*>(b + from), sizeof(ChatSummary));
    // The ranges overlap, hence memmove. Going from 3 to 1, the chats at 1 and 2 shift to 2 and 3.
    if (to < from)
        std::memmove(static_cast<void*>(b + to + 1), static_cast<void*>(b + to),
                     size_t(from - to) * sizeof(ChatSummary));
    else
        std::memmove(static_cast<void*>(b + from), static_cast<void*>(b + from + 1),
                     size_t(to - from) * sizeof(ChatSummary));
    std::memcpy(static_cast<void*>(b + to), held, sizeof(ChatSummary));
}

} // namespace

// Records the times but does not sort, so the list must already be in order. A repeated session id
// makes the index unusable, and find() returns -1 until a rebuild without duplicates or a clear().
void ChatListIndex::rebuild(const QList<ChatSummary>& chats) {
    activity_.clear();
    activity_.reserve(chats.size());
    usable_ = true;
    for (const ChatSummary& s : chats) {
        if (activity_.contains(s.sessionId)) {
            activity_.clear();
            usable_ = false;
            return;
        }
        activity_.insert(s.sessionId, s.activityAt());
    }
}

void ChatListIndex::clear() {
    activity_.clear();
    usable_ = true;
}

// Searches the half-open range and returns the first position whose chat does not sort before the
// given time and id, or `to` if there is none.
qsizetype ChatListIndex::lowerBound(const QList<ChatSummary>& chats, qsizetype from, qsizetype to, double at,
                                    const QString& sessionId) {
    while (from < to) {
        const qsizetype mid = from + (to - from) / 2;
        const ChatSummary& s = chats[mid];
        if (before(s.activityAt(), s.sessionId, at, sessionId))
            from = mid + 1;
        else
            to = mid;
    }
    return from;
}

qsizetype ChatListIndex::find(const QList<ChatSummary>& chats, const QString& sessionId) const {
    if (!usable_)
        return -1;
    const auto it = activity_.constFind(sessionId);
    if (it == activity_.constEnd())
        return -1;
    // The id is compared at the end because the search yields only where the chat should be. If
    // its activity changed without settle(), this may be another row, and the result is -1.
    const qsizetype at = lowerBound(chats, 0, chats.size(), it.value(), sessionId);
    return at < chats.size() && chats[at].sessionId == sessionId ? at : -1;
}

// Call this after changing the chat at `at`; it restores the order and returns the new position.
qsizetype ChatListIndex::settle(QList<ChatSummary>& chats, qsizetype at) {
    // Reading through a const reference keeps operator[] from detaching the list.
    const QList<ChatSummary>& list = chats;
    const double activity = list[at].activityAt();
    const QString sessionId = list[at].sessionId;
    activity_.insert(sessionId, activity);
    // Every other chat is in order: the changed one moves up or down past its neighbours.
    if (at > 0 && !before(list[at - 1].activityAt(), list[at - 1].sessionId, activity, sessionId)) {
        // Searches only the rows above, which are still in order; the changed chat itself would
        // mislead the search.
        const qsizetype to = lowerBound(chats, 0, at, activity, sessionId);
        moveOne(chats, at, to);
        return to;
    }
    if (at + 1 < list.size() &&
        before(list[at + 1].activityAt(), list[at + 1].sessionId, activity, sessionId)) {
        // `end` is counted with the chat still in its old place, so its final position is one
        // lower: from 1 with end 4, it lands at 3.
        const qsizetype end = lowerBound(chats, at + 1, list.size(), activity, sessionId);
        moveOne(chats, at, end - 1);
        return end - 1;
    }
    return at;
}

qsizetype ChatListIndex::insert(QList<ChatSummary>& chats, ChatSummary chat) {
    const double activity = chat.activityAt();
    const qsizetype at = lowerBound(chats, 0, chats.size(), activity, chat.sessionId);
    activity_.insert(chat.sessionId, activity);
    chats.insert(at, std::move(chat));
    return at;
}

void ChatListIndex::removeAt(QList<ChatSummary>& chats, qsizetype at) {
    // Must come first, since the id is read from the row about to be removed.
    activity_.remove(chats[at].sessionId);
    chats.removeAt(at);
}

} // namespace tevra
