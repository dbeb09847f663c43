#pragma once

#include "ChatSummary.h"

#include <QHash>
#include <QList>
#include <QString>

namespace tevra {

// Finds and moves the chats of one host's list, which is kept in activity order (greatest
// activityAt first, equal times by session id ascending: a total order while session ids
// are unique). It knows each listed chat's activity, so a chat is found by binary search
// and a changed chat moves straight to its place instead of the list being sorted again.
// Unusable while the list holds a session id twice; callers then take the slow way.
class ChatListIndex {
public:
    // The list order: true when (aAt, aId) stands before (bAt, bId).
    static bool before(double aAt, const QString& aId, double bAt, const QString& bId) {
        return aAt != bAt ? aAt > bAt : aId < bId;
    }

    // Indexes an ordered list; unusable when a session id repeats.
    void rebuild(const QList<ChatSummary>& chats);
    void clear();
    bool usable() const { return usable_; }
    bool contains(const QString& sessionId) const { return activity_.contains(sessionId); }

    // Where the chat stands in `chats`, or -1.
    qsizetype find(const QList<ChatSummary>& chats, const QString& sessionId) const;
    // chats[at] has changed: moves it to its place. Returns where it stands now.
    qsizetype settle(QList<ChatSummary>& chats, qsizetype at);
    // Puts a chat whose session id is not listed at its place. Returns where.
    qsizetype insert(QList<ChatSummary>& chats, ChatSummary chat);
    void removeAt(QList<ChatSummary>& chats, qsizetype at);

private:
    // The first place in [from, to) at which a chat with this key does not stand before.
    static qsizetype lowerBound(const QList<ChatSummary>& chats, qsizetype from, qsizetype to, double at,
                                const QString& sessionId);

    QHash<QString, double> activity_;
    bool usable_ = true;
};

} // namespace tevra
