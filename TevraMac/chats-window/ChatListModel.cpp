#include "ChatListModel.h"

#include <algorithm>
#include <cstring>

namespace tevra {

ChatListModel::ChatListModel(QObject* parent) : QAbstractListModel(parent) {}

int ChatListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant ChatListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rows_.size())
        return {};
    const Row& r = rows_[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return r.view.chat.displayTitle();
    case Qt::AccessibleTextRole:
        return r.view.accessibleText();
    default:
        return {};
    }
}

std::optional<int> ChatListModel::rowOf(const ChatKey& key) const {
    if (indexed_) {
        if (auto it = index_.constFind(key); it != index_.constEnd())
            return *it;
        return std::nullopt;
    }
    // A row moved by placeRow shifts the rows between, which the position index cannot
    // follow cheaply; the activities do not change, so the row is found by halving.
    if (activityKnown_) {
        const auto it = activity_.constFind(key);
        if (it == activity_.constEnd())
            return std::nullopt;
        const int at = lowerBound(*it, key);
        if (at < rows_.size() && rows_[at].key == key)
            return at;
    }
    index_.clear();
    index_.reserve(rows_.size());
    activity_.clear();
    activity_.reserve(rows_.size());
    for (int i = 0; i < rows_.size(); ++i) {
        index_.insert(rows_[i].key, i);
        activity_.insert(rows_[i].key, rows_[i].view.chat.activityAt());
    }
    indexed_ = true;
    activityKnown_ = true;
    if (auto it = index_.constFind(key); it != index_.constEnd())
        return *it;
    return std::nullopt;
}

std::optional<int> ChatListModel::rowAt(double activity, const ChatKey& key) const {
    const int at = lowerBound(activity, key);
    if (at < rows_.size() && rows_[at].key == key)
        return at;
    return std::nullopt;
}

int ChatListModel::lowerBound(double activity, const ChatKey& key) const {
    int lo = 0;
    int hi = int(rows_.size());
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (before(rows_[mid].view.chat.activityAt(), rows_[mid].key, activity, key))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

void ChatListModel::dropIndex() {
    indexed_ = false;
    index_.clear();
}

void ChatListModel::reindex(int from, int to) {
    if (!indexed_)
        return;
    // Rebuilding most of it costs what rebuilding it later does: leave it for then.
    if (to - from > 256) {
        dropIndex();
        return;
    }
    for (int i = from; i < std::min<int>(to, int(rows_.size())); ++i)
        index_.insert(std::as_const(rows_)[i].key, i);
}

// One dataChanged per run of rows in [from, to) that differ from `before` at the same place.
void ChatListModel::emitChanged(const QList<Row>& before, int from, int to, int shift) {
    int start = -1;
    for (int i = from; i <= to; ++i) {
        const int old = i - shift;
        const bool changed = i < to && (old < 0 || old >= before.size() ||
                                        !(before[old].view == std::as_const(rows_)[i].view));
        if (changed && start < 0)
            start = i;
        if (!changed && start >= 0) {
            emit dataChanged(index(start), index(i - 1));
            start = -1;
        }
    }
}

void ChatListModel::updateRows(const std::function<bool(const ChatKey&, ChatRowView&)>& update) {
    int start = -1;
    const int n = int(rows_.size());
    for (int i = 0; i <= n; ++i) {
        const bool changed = i < n && update(rows_[i].key, rows_[i].view);
        if (changed && start < 0)
            start = i;
        if (!changed && start >= 0) {
            emit dataChanged(index(start), index(i - 1));
            start = -1;
        }
    }
}

void ChatListModel::updateRow(int row, const std::function<bool(const ChatKey&, ChatRowView&)>& update) {
    if (row < 0 || row >= rows_.size())
        return;
    if (update(rows_[row].key, rows_[row].view))
        emit dataChanged(index(row), index(row));
}

bool ChatListModel::before(double aAt, const ChatKey& a, double bAt, const ChatKey& b) {
    if (aAt != bAt)
        return aAt > bAt;
    if (a.hostId != b.hostId)
        return a.hostId < b.hostId;
    return a.sessionId < b.sessionId;
}

bool ChatListModel::before(const Row& a, const Row& b) {
    return before(a.view.chat.activityAt(), a.key, b.view.chat.activityAt(), b.key);
}

bool ChatListModel::placeRow(int from, Row next) {
    const int n = int(rows_.size());
    if (from < 0 || from >= n || !(rows_[from].key == next.key))
        return false;
    // The other rows are in order: the first of them that does not stand before `next`.
    const auto other = [&](int i) -> const Row& { return rows_[i < from ? i : i + 1]; };
    int lo = 0;
    int hi = n - 1;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (before(other(mid), next))
            lo = mid + 1;
        else
            hi = mid;
    }
    const int to = lo;
    if (to > 0 && !before(other(to - 1), next))
        return false;
    if (to < n - 1 && !before(next, other(to)))
        return false;

    if (activityKnown_)
        activity_.insert(next.key, next.view.chat.activityAt());
    if (to == from) {
        const bool changed = !(rows_[from].view == next.view);
        rows_[from] = std::move(next);
        if (changed)
            emit dataChanged(index(from), index(from));
        return true;
    }
    beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to);
    rows_[from] = std::move(next);
    // Rows are relocatable: the rows between shift as memory (QList::move would swap them
    // one by one, thousands when a chat deep in the list comes to the top).
    Row* const rows = rows_.data();
    alignas(Row) unsigned char held[sizeof(Row)];
    std::memcpy(held, static_cast<void*>(rows + from), sizeof(Row));
    if (to < from)
        std::memmove(static_cast<void*>(rows + to + 1), static_cast<void*>(rows + to),
                     size_t(from - to) * sizeof(Row));
    else
        std::memmove(static_cast<void*>(rows + from), static_cast<void*>(rows + from + 1),
                     size_t(to - from) * sizeof(Row));
    std::memcpy(static_cast<void*>(rows + to), held, sizeof(Row));
    reindex(std::min(from, to), std::max(from, to) + 1);
    endMoveRows();
    emit dataChanged(index(to), index(to));
    return true;
}

void ChatListModel::resetRows(const std::function<QList<Row>(QList<Row>&&)>& make) {
    beginResetModel();
    activityKnown_ = false;
    activity_.clear();
    dropIndex();
    rows_ = make(std::exchange(rows_, {}));
    endResetModel();
}

void ChatListModel::setRows(QList<Row> next) {
    activityKnown_ = false;
    activity_.clear();
    const int n = int(rows_.size());
    const int m = int(next.size());
    int prefix = 0;
    while (prefix < n && prefix < m && std::as_const(rows_)[prefix].key == next[prefix].key)
        ++prefix;
    int suffix = 0;
    while (suffix < n - prefix && suffix < m - prefix &&
           std::as_const(rows_)[n - 1 - suffix].key == next[m - 1 - suffix].key)
        ++suffix;
    const int oldMid = n - prefix - suffix;
    const int newMid = m - prefix - suffix;

    if (oldMid == 0 && newMid == 0) {
        const QList<Row> before = std::exchange(rows_, std::move(next));
        emitChanged(before, 0, m);
        return;
    }
    if (oldMid == 0) {
        // Rows came in between unchanged ones.
        QList<Row> before = rows_;
        beginInsertRows(QModelIndex(), prefix, prefix + newMid - 1);
        rows_ = std::move(next);
        reindex(prefix, m);
        endInsertRows();
        // The rows after the new ones compare with those newMid before them: no copy of
        // the old list with gaps (a copy of every row).
        emitChanged(before, 0, prefix);
        emitChanged(before, prefix + newMid, m, newMid);
        return;
    }
    if (newMid == 0) {
        QList<Row> before = rows_;
        beginRemoveRows(QModelIndex(), prefix, prefix + oldMid - 1);
        if (indexed_ && oldMid <= 256) {
            for (int i = prefix; i < prefix + oldMid; ++i)
                index_.remove(std::as_const(rows_)[i].key);
        } else {
            dropIndex();
        }
        rows_ = std::move(next);
        reindex(prefix, m);
        endRemoveRows();
        emitChanged(before, 0, prefix);
        emitChanged(before, prefix, m, -oldMid);
        return;
    }
    if (oldMid == newMid && oldMid >= 2) {
        // One chat moved from the end of the changed stretch to its start (new activity
        // lifts it up), or the other way round.
        const int first = prefix;
        const int last = prefix + oldMid - 1;
        bool up = std::as_const(rows_)[last].key == next[first].key;
        for (int i = 0; up && i < oldMid - 1; ++i)
            up = std::as_const(rows_)[first + i].key == next[first + 1 + i].key;
        bool down = !up && std::as_const(rows_)[first].key == next[last].key;
        for (int i = 0; down && i < oldMid - 1; ++i)
            down = std::as_const(rows_)[first + 1 + i].key == next[first + i].key;
        if (up || down) {
            QList<Row> before = rows_;
            if (up)
                beginMoveRows(QModelIndex(), last, last, QModelIndex(), first);
            else
                beginMoveRows(QModelIndex(), first, first, QModelIndex(), last + 1);
            rows_ = std::move(next);
            reindex(first, last + 1);
            endMoveRows();
            if (up)
                before.move(last, first);
            else
                before.move(first, last);
            emitChanged(before, 0, m);
            return;
        }
    }
    beginResetModel();
    rows_ = std::move(next);
    dropIndex();
    endResetModel();
}

} // namespace tevra
