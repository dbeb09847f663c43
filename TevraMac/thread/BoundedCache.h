#pragma once

#include <QRandomGenerator>
#include <QString>
#include <QStringView>

#include <cstring>
#include <iterator>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace tevra {

// A least-recently-used cache keyed by text, bounded both by its number of entries and by
// the total size of its entries (a caller-given cost, in characters), so that many long
// texts cannot pile up under the count limit. Looked up by a view of the text, so a hit
// copies nothing but the value; a key that shares its characters with a stored one (the
// same string handed in again) is found without reading them. Safe for concurrent use.
template <typename Value> class BoundedCache {
public:
    BoundedCache(qsizetype countLimit, qsizetype costLimit)
        : m_countLimit(countLimit), m_costLimit(costLimit) {}

    // A hash of the text, for the calls below that take one: a text is read once for a
    // lookup and the insertion after it. Seeded per process.
    static size_t hashOf(QStringView text);

    std::optional<Value> find(QStringView key) { return find(key, hashOf(key)); }
    std::optional<Value> find(QStringView key, size_t hash) {
        std::lock_guard lock(m_mutex);
        const auto it = m_index.find(Key{key, hash});
        if (it == m_index.end())
            return std::nullopt;
        return use(it->second);
    }

    // A key sharing its characters with a stored one (the same string handed in again) is
    // found without reading them.
    std::optional<Value> findShared(const QString& key) {
        if (!key.data_ptr().isMutable())
            return std::nullopt;
        std::lock_guard lock(m_mutex);
        // Characters shared with a stored key cannot change while the cache holds them.
        const auto same = m_byCharacters.find(key.constData());
        if (same == m_byCharacters.end() || same->second->key.size() != key.size())
            return std::nullopt;
        return use(same->second);
    }
    std::optional<Value> find(const QString& key) {
        if (auto hit = findShared(key))
            return hit;
        return find(QStringView(key));
    }

    // An entry costlier than the whole budget is not kept.
    void insert(QStringView key, const Value& value, qsizetype cost) {
        insert(key, hashOf(key), value, cost);
    }
    void insert(QStringView key, size_t hash, const Value& value, qsizetype cost) {
        store(Key{key, hash}, key.toString(), value, cost);
    }
    // The key is kept as it is, sharing its characters, unless they belong to someone else.
    void insert(const QString& key, const Value& value, qsizetype cost) {
        insert(key, hashOf(key), value, cost);
    }
    void insert(const QString& key, size_t hash, const Value& value, qsizetype cost) {
        store(Key{key, hash}, key.data_ptr().isMutable() ? key : QString(key.constData(), key.size()), value,
              cost);
    }

    void clear() {
        std::lock_guard lock(m_mutex);
        m_index.clear();
        m_byCharacters.clear();
        m_order.clear();
        m_cost = 0;
    }

    qsizetype count() const {
        std::lock_guard lock(m_mutex);
        return qsizetype(m_order.size());
    }
    qsizetype cost() const {
        std::lock_guard lock(m_mutex);
        return m_cost;
    }
    qsizetype countLimit() const { return m_countLimit; }
    qsizetype costLimit() const { return m_costLimit; }

private:
    struct Entry {
        QString key;
        size_t hash;
        Value value;
        qsizetype cost;
    };
    using Order = std::list<Entry>;
    struct Key {
        QStringView text;
        size_t hash;
        bool operator==(const Key& other) const { return hash == other.hash && text == other.text; }
    };
    struct KeyHash {
        size_t operator()(const Key& key) const { return key.hash; }
    };

    Value use(typename Order::iterator entry) {
        m_order.splice(m_order.begin(), m_order, entry);
        return entry->value;
    }

    void store(Key key, QString kept, const Value& value, qsizetype cost) {
        std::lock_guard lock(m_mutex);
        if (const auto it = m_index.find(key); it != m_index.end())
            erase(it->second);
        if (cost > m_costLimit || m_countLimit <= 0)
            return;
        m_order.push_front(Entry{std::move(kept), key.hash, value, cost});
        m_index.emplace(Key{m_order.front().key, key.hash}, m_order.begin());
        m_byCharacters.emplace(m_order.front().key.constData(), m_order.begin());
        m_cost += cost;
        while (qsizetype(m_order.size()) > m_countLimit || m_cost > m_costLimit)
            erase(std::prev(m_order.end()));
    }

    void erase(typename Order::iterator entry) {
        m_cost -= entry->cost;
        m_index.erase(Key{entry->key, entry->hash});
        m_byCharacters.erase(entry->key.constData());
        m_order.erase(entry);
    }

    const qsizetype m_countLimit;
    const qsizetype m_costLimit;
    mutable std::mutex m_mutex;
    Order m_order; // most recently used first
    // Keyed by views of the keys the entries hold, and by where those keys' characters are.
    std::unordered_map<Key, typename Order::iterator, KeyHash> m_index;
    std::unordered_map<const QChar*, typename Order::iterator> m_byCharacters;
    qsizetype m_cost = 0;
};

template <typename Value> size_t BoundedCache<Value>::hashOf(QStringView text) {
    // Four words at a time in four lanes of multiply and rotate, then mixed: a few
    // instructions per word where the general byte hash of the library takes several per
    // byte, and texts here run to hundreds of kilobytes.
    static const quint64 seed = QRandomGenerator::system()->generate64() | 1;
    constexpr quint64 k = 0x9E3779B97F4A7C15ull;
    const auto rotl = [](quint64 x, int r) { return (x << r) | (x >> (64 - r)); };
    const char* p = reinterpret_cast<const char*>(text.utf16());
    size_t bytes = size_t(text.size()) * sizeof(char16_t);
    quint64 lanes[4] = {seed, seed ^ k, seed + k, seed - k};
    for (; bytes >= 32; bytes -= 32, p += 32) {
        for (int l = 0; l < 4; ++l) {
            quint64 w;
            std::memcpy(&w, p + 8 * l, 8);
            lanes[l] = rotl((lanes[l] ^ w) * k, 29);
        }
    }
    quint64 h = rotl(lanes[0], 1) ^ rotl(lanes[1], 7) ^ rotl(lanes[2], 12) ^ rotl(lanes[3], 18);
    for (; bytes >= 8; bytes -= 8, p += 8) {
        quint64 w;
        std::memcpy(&w, p, 8);
        h = rotl((h ^ w) * k, 29);
    }
    quint64 tail = 0;
    if (bytes > 0)
        std::memcpy(&tail, p, bytes);
    h = (h ^ tail ^ quint64(text.size())) * k;
    // The finaliser of MurmurHash3: every input bit reaches every output bit.
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return size_t(h);
}

} // namespace tevra
