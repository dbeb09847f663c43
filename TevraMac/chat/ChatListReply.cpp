#include "ChatListReply.h"

#include "LooseJson.h"

#include <QCborMap>
#include <QSet>

namespace tevra {

namespace {

// The same JSON content: compared as the CBOR the objects are held in, without reading
// them into strings (a JSON object is a CBOR map underneath; the view copies nothing).
bool sameObject(const QJsonObject& a, const QJsonObject& b) {
    return QCborMap::fromJsonObject(a) == QCborMap::fromJsonObject(b);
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
    std::optional<QHash<QString, qsizetype>> placesOfBase;
    auto indexOf = [&](const QString& sessionId) -> qsizetype {
        if (!placesOfBase)
            placesOfBase = places(last);
        return placesOfBase->value(sessionId, -1);
    };
    Read out;
    out.nonEmpty = !array.isEmpty();
    QList<bool> reused(last.size(), false);
    // The session of that entry came again, read afresh.
    QList<bool> changed(last.size(), false);
    // Without a last reply whose session ids were unique, every session id is checked.
    const bool checkAll = last.isEmpty() || !base.unique;
    QSet<QString> seen;
    auto noteNew = [&](const QString& sessionId) {
        if (seen.contains(sessionId))
            out.uniqueSessions = false;
        else
            seen.insert(sessionId);
    };

    // While every object stands where its session stood in the last reply, nothing is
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
                order.append(Item{fresh.sessionId, fresh.listed, fresh.raw, f});
                ++f;
            } else {
                order.append(Item{last[i].sessionId, last[i].listed, last[i].raw, -1});
            }
        }
    };

    qsizetype k = 0;
    for (const QJsonValue& value : array) {
        if (!value.isObject())
            continue;
        const QJsonObject raw = value.toObject();
        qsizetype match = -1;
        if (k < last.size() && last[k].valid && !reused[k] && sameObject(last[k].raw, raw)) {
            match = k;
        } else if (!last.isEmpty()) {
            // Moved in the list: found by its session id.
            if (const auto id = loose::nonEmptyText(raw, QStringLiteral("sessionId"))) {
                const qsizetype j = k < last.size() && last[k].sessionId == *id ? k : indexOf(*id);
                if (j >= 0 && last[j].valid && !reused[j] && sameObject(last[j].raw, raw))
                    match = j;
            }
        }
        if (match >= 0) {
            if (match != k)
                leaveSlots(k);
            if (changed[match])
                out.uniqueSessions = false;
            reused[match] = true;
            const Entry& held = last[match];
            if (checkAll && !held.sessionId.isEmpty())
                noteNew(held.sessionId);
            out.anyReadable = out.anyReadable || !held.sessionId.isEmpty();
            if (!sameSlots)
                order.append(Item{held.sessionId, held.listed, raw, -1});
        } else {
            Fresh fresh{k, raw, ChatSummary::fromJson(raw), QString(), false};
            if (fresh.summary) {
                fresh.sessionId = fresh.summary->sessionId;
                fresh.listed = !fresh.summary->deletedAt;
                out.anyReadable = true;
            }
            const bool sameSlot = k < last.size() && last[k].sessionId == fresh.sessionId;
            if (!sameSlot)
                leaveSlots(k);
            if (fresh.summary) {
                if (checkAll) {
                    noteNew(fresh.sessionId);
                } else {
                    const qsizetype j = sameSlot ? k : indexOf(fresh.sessionId);
                    if (j < 0) {
                        noteNew(fresh.sessionId);
                    } else {
                        if (reused[j] || changed[j])
                            out.uniqueSessions = false;
                        changed[j] = true;
                    }
                }
            }
            if (!sameSlots)
                order.append(Item{fresh.sessionId, fresh.listed, raw, out.fresh.size()});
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

QList<ChatListReply::Item> ChatListReply::items(const QList<Entry>& base, const Read& read) {
    if (read.order)
        return *read.order;
    QList<Item> out;
    out.reserve(base.size());
    qsizetype f = 0;
    for (qsizetype i = 0; i < base.size(); ++i) {
        if (f < read.fresh.size() && read.fresh[f].at == i) {
            out.append(Item{read.fresh[f].sessionId, read.fresh[f].listed, read.fresh[f].raw, f});
            ++f;
        } else {
            out.append(Item{base[i].sessionId, base[i].listed, base[i].raw, -1});
        }
    }
    return out;
}

ChatListReply::Read ChatListReply::rebase(const Snapshot& base, Read read) const {
    if (base.generation == generation_)
        return read;
    QJsonArray chats;
    for (const Item& item : items(base.entries, read))
        chats.append(item.raw);
    Read again = this->read(chats);
    again.nonEmpty = read.nonEmpty;
    return again;
}

void ChatListReply::keep(Read read) {
    unique_ = read.uniqueSessions;
    ++generation_;
    if (!read.order) {
        // Same places: only the objects read afresh change, and the places stay known.
        for (Fresh& fresh : read.fresh)
            last_[fresh.at] = Entry{std::move(fresh.raw), true, std::move(fresh.sessionId), fresh.listed};
        return;
    }
    QList<Entry> next;
    next.reserve(read.order->size());
    for (Item& item : *read.order)
        next.append(Entry{std::move(item.raw), true, std::move(item.sessionId), item.listed});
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
