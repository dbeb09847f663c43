#pragma once

#include <QHash>
#include <QString>

#include <list>
#include <mutex>
#include <optional>

namespace tevra {

// A least-recently-used cache keyed by text, bounded both by its number of entries and by
// the total size of its entries (a caller-given cost, in characters), so that many long
// texts cannot pile up under the count limit. Safe for concurrent use.
template <typename Value> class BoundedCache {
public:
    BoundedCache(qsizetype countLimit, qsizetype costLimit)
        : m_countLimit(countLimit), m_costLimit(costLimit) {}

    std::optional<Value> find(const QString& key) {
        std::lock_guard lock(m_mutex);
        const auto it = m_index.constFind(key);
        if (it == m_index.constEnd())
            return std::nullopt;
        m_order.splice(m_order.begin(), m_order, *it);
        return (*it)->value;
    }

    // An entry costlier than the whole budget is not kept.
    void insert(const QString& key, const Value& value, qsizetype cost) {
        std::lock_guard lock(m_mutex);
        if (const auto it = m_index.constFind(key); it != m_index.constEnd()) {
            m_cost -= (*it)->cost;
            m_order.erase(*it);
            m_index.remove(key);
        }
        if (cost > m_costLimit || m_countLimit <= 0)
            return;
        m_order.push_front(Entry{key, value, cost});
        m_index.insert(key, m_order.begin());
        m_cost += cost;
        while (qsizetype(m_order.size()) > m_countLimit || m_cost > m_costLimit) {
            const Entry& last = m_order.back();
            m_cost -= last.cost;
            m_index.remove(last.key);
            m_order.pop_back();
        }
    }

    void clear() {
        std::lock_guard lock(m_mutex);
        m_order.clear();
        m_index.clear();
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

    const qsizetype m_countLimit;
    const qsizetype m_costLimit;
    mutable std::mutex m_mutex;
    std::list<Entry> m_order; // most recently used first
    QHash<QString, typename std::list<Entry>::iterator> m_index;
    qsizetype m_cost = 0;
};

} // namespace tevra
