#include "ChatListReply.h"

#include "LooseJson.h"

#include <QCborMap>
#include <QJsonObject>
#include <QSet>

namespace tevra {

namespace {

constexpr size_t kSeed = 0x7e5a2c91;

// The whole content of a chat's object (a JSON object is a CBOR map underneath; the view
// copies nothing).
size_t hashOf(const QJsonObject& chat) {
    return qHash(QCborMap::fromJsonObject(chat), kSeed);
}

} // namespace

QHash<QString, qsizetype> ChatListReply::places(const QList<Entry>& entries) {
    QHash<QString, qsizetype> places;
    places.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (!entries[i].sessionId.isEmpty() && !places.contains(entries[i].sessionId))
            places.insert(entries[i].sessionId, i);
    }
    return places;
}

qsizetype ChatListReply::indexOf(const QString& sessionId) const {
    if (!places_)
        places_ = places(last_);
    return places_->value(sessionId, -1);
}

ChatListReply::Snapshot ChatListReply::snapshot() const {
    Snapshot s;
    s.entries = last_;
    s.unique = unique_;
    s.generation = generation_;
    return s;
}

ChatListReply::Fresh ChatListReply::freshChat(qsizetype at, size_t hash, const QJsonObject& raw) {
    Fresh fresh{at, hash, ChatSummary::fromJson(raw), QString(), false};
    if (fresh.summary) {
        fresh.sessionId = fresh.summary->sessionId;
        fresh.listed = !fresh.summary->deletedAt;
    }
    return fresh;
}

ChatListReply::Read ChatListReply::readWhole(const Snapshot& base, const QJsonArray& array) {
    // Every chat read, in order: the first reply, or one that cannot be matched chat by chat.
    Read out;
    out.nonEmpty = !array.isEmpty();
    out.generation = base.generation;
    out.whole = true;
    QList<Item> order;
    order.reserve(array.size());
    QSet<QString> seen;
    qsizetype k = 0;
    for (const QJsonValue& value : array) {
        if (!value.isObject())
            continue;
        const QJsonObject raw = value.toObject();
        Fresh fresh = freshChat(k++, hashOf(raw), raw);
        if (fresh.summary) {
            out.anyReadable = true;
            if (seen.contains(fresh.sessionId))
                out.uniqueSessions = false;
            seen.insert(fresh.sessionId);
        }
        order.append(Item{fresh.sessionId, fresh.listed, out.fresh.size(), fresh.hash});
        out.fresh.append(std::move(fresh));
    }
    for (qsizetype j = 0; j < base.entries.size(); ++j)
        out.gone.append(j);
    out.order = std::move(order);
    return out;
}

// One reply read against the last one, chat by chat. Each step that finds the chats cannot
// be matched (a session twice) says so, and the reply is read whole instead.
struct ChatListReply::Pass {
    const QList<Entry>& last;
    Read& out;
    QList<bool> reused;
    // The session of that entry came again, read afresh.
    QList<bool> changed;
    QSet<QString> added;
    std::optional<QHash<QString, qsizetype>> placesOfBase;
    // While every chat stands where its session stood in the last reply, no order is built;
    // once one does not, the order so far is written out and kept from then on.
    bool sameSlots = true;
    QList<Item> order;

    Pass(const QList<Entry>& last, Read& out)
        : last(last), out(out), reused(last.size(), false), changed(last.size(), false) {}

    qsizetype indexOf(const QString& sessionId) {
        if (!placesOfBase)
            placesOfBase = places(last);
        return placesOfBase->value(sessionId, -1);
    }

    void leaveSlots(qsizetype upTo, qsizetype expected) {
        if (!sameSlots)
            return;
        sameSlots = false;
        order.reserve(expected);
        qsizetype f = 0;
        for (qsizetype i = 0; i < upTo; ++i) {
            if (f < out.fresh.size() && out.fresh[f].at == i) {
                const Fresh& fresh = out.fresh[f];
                order.append(Item{fresh.sessionId, fresh.listed, f, fresh.hash});
                ++f;
            } else {
                order.append(Item{last[i].sessionId, last[i].listed, -1, last[i].hash});
            }
        }
    }

    // The last reply's entry with the same object: in the same place, else found by its
    // session id (moved in the list); -1 when there is none.
    qsizetype unchanged(qsizetype k, const QJsonObject& raw, size_t hash) {
        if (k < last.size() && last[k].valid && !reused[k] && last[k].hash == hash)
            return k;
        const auto id = loose::nonEmptyText(raw, QStringLiteral("sessionId"));
        if (!id)
            return -1;
        const qsizetype j = k < last.size() && last[k].sessionId == *id ? k : indexOf(*id);
        return j >= 0 && last[j].valid && !reused[j] && last[j].hash == hash ? j : -1;
    }

    bool takeUnchanged(qsizetype match, qsizetype k, size_t hash, qsizetype expected) {
        // A session that came twice leaves the chats nothing to be matched by.
        if (changed[match])
            return false;
        if (match != k)
            leaveSlots(k, expected);
        reused[match] = true;
        const Entry& held = last[match];
        out.anyReadable = out.anyReadable || !held.sessionId.isEmpty();
        if (!sameSlots)
            order.append(Item{held.sessionId, held.listed, -1, hash});
        return true;
    }

    bool takeFresh(qsizetype k, size_t hash, const QJsonObject& raw, qsizetype expected) {
        Fresh fresh = freshChat(k, hash, raw);
        if (fresh.summary)
            out.anyReadable = true;
        const bool sameSlot = k < last.size() && last[k].sessionId == fresh.sessionId;
        if (!sameSlot)
            leaveSlots(k, expected);
        if (fresh.summary) {
            const qsizetype j = sameSlot ? k : indexOf(fresh.sessionId);
            if (j < 0) {
                if (added.contains(fresh.sessionId))
                    return false;
                added.insert(fresh.sessionId);
            } else {
                if (reused[j] || changed[j])
                    return false;
                changed[j] = true;
            }
        }
        if (!sameSlots)
            order.append(Item{fresh.sessionId, fresh.listed, out.fresh.size(), hash});
        out.fresh.append(std::move(fresh));
        return true;
    }

    // After the last chat (`count` objects): what the reply no longer brings, and the order.
    void finish(qsizetype count, qsizetype expected) {
        if (count != last.size())
            leaveSlots(count, expected);
        for (qsizetype j = 0; j < last.size(); ++j) {
            if (!reused[j] && !changed[j])
                out.gone.append(j);
        }
        if (!sameSlots)
            out.order = std::move(order);
    }
};

ChatListReply::Read ChatListReply::read(const Snapshot& base, const QJsonArray& array) {
    if (base.entries.isEmpty() || !base.unique)
        return readWhole(base, array);
    Read out;
    out.nonEmpty = !array.isEmpty();
    out.generation = base.generation;
    Pass pass(base.entries, out);
    qsizetype k = 0;
    for (const QJsonValue& value : array) {
        if (!value.isObject())
            continue;
        const QJsonObject raw = value.toObject();
        const size_t hash = hashOf(raw);
        const qsizetype match = pass.unchanged(k, raw, hash);
        const bool taken = match >= 0 ? pass.takeUnchanged(match, k, hash, array.size())
                                      : pass.takeFresh(k, hash, raw, array.size());
        if (!taken)
            return readWhole(base, array);
        ++k;
    }
    pass.finish(k, array.size());
    return out;
}

QList<ChatListReply::Item> ChatListReply::items(const Read& read) const {
    if (read.order)
        return *read.order;
    QList<Item> out;
    out.reserve(last_.size());
    qsizetype f = 0;
    for (qsizetype i = 0; i < last_.size(); ++i) {
        if (f < read.fresh.size() && read.fresh[f].at == i) {
            out.append(Item{read.fresh[f].sessionId, read.fresh[f].listed, f, read.fresh[f].hash});
            ++f;
        } else {
            out.append(Item{last_[i].sessionId, last_[i].listed, -1, last_[i].hash});
        }
    }
    return out;
}

void ChatListReply::keep(Read read) {
    unique_ = read.uniqueSessions;
    ++generation_;
    if (!read.order) {
        // Same places: only the chats read afresh change, and the places stay known.
        for (const Fresh& fresh : std::as_const(read.fresh))
            last_[fresh.at] = Entry{fresh.hash, fresh.sessionId, fresh.listed, true};
        return;
    }
    QList<Entry> next;
    next.reserve(read.order->size());
    for (const Item& item : std::as_const(*read.order))
        next.append(Entry{item.hash, item.sessionId, item.listed, true});
    last_ = std::move(next);
    places_.reset();
}

void ChatListReply::clear() {
    ++generation_;
    last_.clear();
    unique_ = true;
    places_.reset();
}

void ChatListReply::forget(const QString& sessionId) {
    const qsizetype at = indexOf(sessionId);
    if (at >= 0 && last_[at].valid) {
        last_[at].valid = false;
        ++generation_;
    }
}

} // namespace tevra
