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

ChatListReply::Read ChatListReply::read(const Snapshot& base, const QJsonArray& array) {
    const QList<Entry>& last = base.entries;
    Read out;
    out.nonEmpty = !array.isEmpty();
    out.generation = base.generation;

    // Every chat read, in order: the first reply, or one that cannot be matched chat by chat.
    auto readWhole = [&] {
        out.whole = true;
        out.uniqueSessions = true;
        out.anyReadable = false;
        out.fresh.clear();
        out.gone.clear();
        QList<Item> order;
        order.reserve(array.size());
        QSet<QString> seen;
        qsizetype k = 0;
        for (const QJsonValue& value : array) {
            if (!value.isObject())
                continue;
            const QJsonObject raw = value.toObject();
            Fresh fresh{k++, hashOf(raw), ChatSummary::fromJson(raw), QString(), false};
            if (fresh.summary) {
                fresh.sessionId = fresh.summary->sessionId;
                fresh.listed = !fresh.summary->deletedAt;
                out.anyReadable = true;
                if (seen.contains(fresh.sessionId))
                    out.uniqueSessions = false;
                seen.insert(fresh.sessionId);
            }
            order.append(Item{fresh.sessionId, fresh.listed, out.fresh.size(), fresh.hash});
            out.fresh.append(std::move(fresh));
        }
        for (qsizetype j = 0; j < last.size(); ++j)
            out.gone.append(j);
        out.order = std::move(order);
        return out;
    };
    if (last.isEmpty() || !base.unique)
        return readWhole();

    QList<bool> reused(last.size(), false);
    // The session of that entry came again, read afresh.
    QList<bool> changed(last.size(), false);
    QSet<QString> added;
    std::optional<QHash<QString, qsizetype>> placesOfBase;
    auto indexOf = [&](const QString& sessionId) -> qsizetype {
        if (!placesOfBase)
            placesOfBase = places(last);
        return placesOfBase->value(sessionId, -1);
    };

    // While every chat stands where its session stood in the last reply, no order is
    // built; once one does not, the order so far is written out and kept from then on.
    bool sameSlots = true;
    QList<Item> order;
    auto leaveSlots = [&](qsizetype upTo) {
        if (!sameSlots)
            return;
        sameSlots = false;
        order.reserve(array.size());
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
    };

    qsizetype k = 0;
    for (const QJsonValue& value : array) {
        if (!value.isObject())
            continue;
        const QJsonObject raw = value.toObject();
        const size_t hash = hashOf(raw);
        qsizetype match = -1;
        if (k < last.size() && last[k].valid && !reused[k] && last[k].hash == hash) {
            match = k;
        } else if (const auto id = loose::nonEmptyText(raw, QStringLiteral("sessionId"))) {
            // Moved in the list: found by its session id.
            const qsizetype j = k < last.size() && last[k].sessionId == *id ? k : indexOf(*id);
            if (j >= 0 && last[j].valid && !reused[j] && last[j].hash == hash)
                match = j;
        }
        if (match >= 0) {
            // A session that came twice leaves the chats nothing to be matched by.
            if (changed[match])
                return readWhole();
            if (match != k)
                leaveSlots(k);
            reused[match] = true;
            const Entry& held = last[match];
            out.anyReadable = out.anyReadable || !held.sessionId.isEmpty();
            if (!sameSlots)
                order.append(Item{held.sessionId, held.listed, -1, hash});
        } else {
            Fresh fresh{k, hash, ChatSummary::fromJson(raw), QString(), false};
            if (fresh.summary) {
                fresh.sessionId = fresh.summary->sessionId;
                fresh.listed = !fresh.summary->deletedAt;
                out.anyReadable = true;
            }
            const bool sameSlot = k < last.size() && last[k].sessionId == fresh.sessionId;
            if (!sameSlot)
                leaveSlots(k);
            if (fresh.summary) {
                const qsizetype j = sameSlot ? k : indexOf(fresh.sessionId);
                if (j < 0) {
                    if (added.contains(fresh.sessionId))
                        return readWhole();
                    added.insert(fresh.sessionId);
                } else {
                    if (reused[j] || changed[j])
                        return readWhole();
                    changed[j] = true;
                }
            }
            if (!sameSlots)
                order.append(Item{fresh.sessionId, fresh.listed, out.fresh.size(), hash});
            out.fresh.append(std::move(fresh));
        }
        ++k;
    }
    if (k != last.size())
        leaveSlots(k);
    for (qsizetype j = 0; j < last.size(); ++j) {
        if (!reused[j] && !changed[j])
            out.gone.append(j);
    }
    if (!sameSlots)
        out.order = std::move(order);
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
