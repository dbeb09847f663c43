#pragma once

#include <QHashFunctions>
#include <QString>
#include <QStringView>

#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace tevra {

// A least-recently-used cache keyed by text, bounded both by its number of entries and by
// the total size of its entries (a caller-given cost, in characters), so that many long
// texts cannot pile up under the count limit. Looked up by a view of the text, so a hit
// copies nothing but the value. Safe for concurrent use.
template <typename Value> class BoundedCache {
public:
    BoundedCache(qsizetype countLimit, qsizetype costLimit)
        : m_countLimit(countLimit), m_costLimit(costLimit) {}

    std::optional<Value> find(QStringView key) {
        std::lock_guard lock(m_mutex);
        const auto it = m_index.find(key);
        if (it == m_index.end())
            return std::nullopt;
        m_order.splice(m_order.begin(), m_order, it->second);
        return it->second->value;
    }

    std::optional<Value> find(const QString& key) { return find(QStringView(key)); }

    // An entry costlier than the whole budget is not kept.
    void insert(QStringView key, const Value& value, qsizetype cost) {
        std::lock_guard lock(m_mutex);
        if (const auto it = m_index.find(key); it != m_index.end()) {
            m_cost -= it->second->cost;
            m_order.erase(it->second);
            m_index.erase(it);
        }
        if (cost > m_costLimit || m_countLimit <= 0)
            return;
        m_order.push_front(Entry{key.toString(), value, cost});
        m_index.emplace(m_order.front().key, m_order.begin());
        m_cost += cost;
        while (qsizetype(m_order.size()) > m_countLimit || m_cost > m_costLimit) {
            const Entry& last = m_order.back();
            m_cost -= last.cost;
            m_index.erase(QStringView(last.key));
            m_order.pop_back();
        }
    }
    void insert(const QString& key, const Value& value, qsizetype cost) {
        insert(QStringView(key), value, cost);
    }

    void clear() {
        std::lock_guard lock(m_mutex);
        m_index.clear();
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
        Value value;
        qsizetype cost;
    };
    using Order = std::list<Entry>;
    struct Hash {
        using is_transparent = void;
        size_t operator()(QStringView text) const { return qHash(text); }
    };
    struct Equal {
        using is_transparent = void;
        bool operator()(QStringView a, QStringView b) const { return a == b; }
    };

    const qsizetype m_countLimit;
    const qsizetype m_costLimit;
    mutable std::mutex m_mutex;
    Order m_order; // most recently used first
    // Keyed by views of the keys the entries hold.
    std::unordered_map<QStringView, typename Order::iterator, Hash, Equal> m_index;
    qsizetype m_cost = 0;
};

} // namespace tevra
