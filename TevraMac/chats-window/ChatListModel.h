#pragma once

#include "ChatKey.h"
#include "ChatRowView.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>

#include <functional>
#include <optional>

namespace tevra {

// The rows of the chat list. A new set of rows is compared with the one shown: unchanged
// rows send nothing, changed rows one dataChanged per run, and the common changes (a chat
// moving to the top, one chat coming or going) move, insert or remove rows; anything else
// resets the list.
class ChatListModel : public QAbstractListModel {
    Q_OBJECT

public:
    struct Row {
        ChatKey key;
        ChatRowView view;
        friend bool operator==(const Row&, const Row&) = default;
    };

    explicit ChatListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const QList<Row>& rows() const { return rows_; }
    const Row& row(int i) const { return rows_[i]; }
    std::optional<int> rowOf(const ChatKey& key) const;
    // The row of `key` found by halving, for rows in the list's order and the chat's activity.
    std::optional<int> rowAt(double activity, const ChatKey& key) const;
    // Whether rowOf answers from its index without building it.
    bool indexed() const { return indexed_; }
    void setRows(QList<Row> rows);
    // The rows made again from the ones shown, which `make` is given to move from; the
    // list is reset.
    void resetRows(const std::function<QList<Row>(QList<Row>&&)>& make);
    // Changes rows in place, keeping their keys and order; `update` reports whether it
    // changed the row. One dataChanged per run of changed rows.
    void updateRows(const std::function<bool(const ChatKey&, ChatRowView&)>& update);
    // The same for one row.
    void updateRow(int row, const std::function<bool(const ChatKey&, ChatRowView&)>& update);
    // Row `from` becomes `next` (the same chat) and moves to where the list's order puts it:
    // newest activity first, then by connection and session id. False, with nothing
    // changed, when the rows around that place are not in that order.
    bool placeRow(int from, Row next);
    static bool before(const Row& a, const Row& b);
    static bool before(double aAt, const ChatKey& a, double bAt, const ChatKey& b);

private:
    // dataChanged for the rows in [from, to) that differ from before[row - shift].
    void emitChanged(const QList<Row>& before, int from, int to, int shift = 0);
    // The index of the rows in [from, to); all of them rebuild it from scratch.
    void reindex(int from, int to);
    // The index is made when a row is first looked up: a list that is replaced whole (a
    // search, another filter) hashes no key until then.
    void dropIndex();
    // The first row that does not stand before (activity, key).
    int lowerBound(double activity, const ChatKey& key) const;

    QList<Row> rows_;
    mutable QHash<ChatKey, int> index_;
    mutable bool indexed_ = false;
    // Each row's activity, made with the index; placeRow keeps it current when the
    // position index is given up.
    mutable QHash<ChatKey, double> activity_;
    mutable bool activityKnown_ = false;
};

} // namespace tevra

// Every member (strings, numbers, optionals of them, a date) can be moved as memory.
Q_DECLARE_TYPEINFO(tevra::ChatListModel::Row, Q_RELOCATABLE_TYPE);
