#pragma once

#include "ChatKey.h"
#include "ChatRowView.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tevra {

// The rows of the chat list. The model holds rows and shows either all of them or some
// (another filter, a search), as positions into the ones it holds: showing others moves
// and copies no row. A new set of rows is compared with the one shown: unchanged rows send
// nothing, changed rows one dataChanged per run, and the common changes (a chat moving to
// the top, one chat coming or going) move, insert or remove rows; anything else resets
// the list.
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
    // The list view asks for every row's index at each layout: answered without the
    // checks through virtual calls that the base class makes.
    QModelIndex index(int row, int column = 0, const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // The rows shown, as they are drawn (a copy).
    QList<Row> rows() const;
    Row row(int i) const;
    const ChatKey& keyAt(int i) const { return at(heldOf(i)).key; }
    bool workingAt(int i) const { return at(heldOf(i)).view.chat.working; }
    std::optional<int> rowOf(const ChatKey& key) const;
    // The first row shown selected.
    std::optional<int> selectedRow() const;
    bool anyWorking() const;

    // The rows held: the ones shown and the ones another filter or a search leaves out,
    // in the list's order.
    int heldCount() const { return int(slots_.size()); }
    // Changes whenever a held row comes, goes or moves.
    quint64 heldVersion() const { return heldVersion_; }
    const Row& heldRow(int held) const { return at(held); }
    std::optional<int> heldRowOf(const ChatKey& key) const;
    // The held row of `key` found by halving, for rows in the list's order and the chat's activity.
    std::optional<int> heldRowAt(double activity, const ChatKey& key) const;
    // Whether heldRowOf answers from its index without building it.
    bool indexed() const { return indexed_; }
    // Whether every held row is shown, with its place.
    bool showsAll() const { return !shown_ && !placesHidden_; }
    // Holds and shows `rows`.
    void setRows(QList<Row> rows);
    // Shows the held rows at `held` (ascending), without their places where `hidePlaces`;
    // the list is reset unless it showed those already. True when it was reset.
    bool showHeld(std::vector<int> held, bool hidePlaces);
    bool showAllHeld();
    // Whether held row `held`'s title or preview holds `query`, case aside as
    // QString::contains compares; `ascii`: the query in lower case when it is ASCII alone.
    bool holds(int held, const QString& query, const std::optional<std::string>& ascii) const {
        return find(held, query, ascii).has_value();
    }
    // The same, with where the query starts: a place in the title, kInPreview and a place in
    // the preview, or -1 where Qt compared. `from`: where a query this one starts with was
    // found (none before it), to look from there.
    static constexpr int kInPreview = 1 << 24;
    std::optional<int> find(int held, const QString& query, const std::optional<std::string>& ascii,
                            int from = -1) const;
    // The query's form for holds().
    static std::optional<std::string> asciiQuery(const QString& query);
    // Changes held rows' marks in place, keeping their keys, order, titles and previews;
    // `update` reports whether it changed the row. One dataChanged per run of changed rows shown.
    void updateRows(const std::function<bool(const ChatKey&, ChatRowView&)>& update);
    // The same for one held row.
    void updateHeldRow(int held, const std::function<bool(const ChatKey&, ChatRowView&)>& update);
    // Held row `from` becomes `next` (the same chat) and moves to where the list's order puts
    // it: newest activity first, then by connection and session id. False, with nothing
    // changed, when the rows around that place are not in that order.
    bool placeRow(int from, Row next);
    static bool before(const Row& a, const Row& b);
    static bool before(double aAt, const ChatKey& a, double bAt, const ChatKey& b);

private:
    // A held row's title and preview for a search: made when the row is, kept in one
    // buffer for every row in lower case where they are ASCII alone, so a search reads them
    // in one sweep; a text with anything beyond ASCII is compared as Qt compares it.
    struct SearchKey {
        qsizetype title = 0, titleSize = -1; // -1: not ASCII
        qsizetype preview = 0, previewSize = -1;
    };
    SearchKey keyOf(const Row& row);
    void rekey();
    void replaceRows(QList<Row> rows);
    int heldOf(int shown) const { return shown_ ? (*shown_)[size_t(shown)] : shown; }
    int slotOf(int held) const { return order_.empty() ? held : order_[size_t(held)]; }
    const Row& at(int held) const { return slots_[slotOf(held)]; }
    Row& at(int held) { return slots_[slotOf(held)]; }
    // The rows in their slots in the list's order again.
    void unpermute();
    // Where held row `held` is shown, or -1.
    int shownOf(int held) const;
    // A held row as it is drawn.
    Row shownRow(int held) const;
    // dataChanged for the rows in [from, to) that differ from before[row - shift].
    void emitChanged(const QList<Row>& before, int from, int to, int shift = 0);
    // The index of the held rows in [from, to); all of them rebuild it from scratch.
    void reindex(int from, int to);
    // The index is made when a row is first looked up: a list that is replaced whole (a
    // search, another filter) hashes no key until then.
    void dropIndex();
    // The first held row that does not stand before (activity, key).
    int lowerBound(double activity, const ChatKey& key) const;

    // The held rows stay in their slots while they move: a chat coming to the top moves
    // positions, not rows. `order_` holds the slot of each held row; empty: the same place.
    QList<Row> slots_;
    std::vector<int> order_;
    quint64 heldVersion_ = 0;
    std::vector<SearchKey> keys_; // by slot
    std::string keyText_;
    size_t keyedSize_ = 0; // its size when made afresh
    // The held row last seen selected (-1: look for it): the list's selection is one chat.
    static constexpr int kNoneSelected = -2;
    mutable int selectedHeld_ = -1;
    // Held row `held`'s marks changed: notes whether it is the selected one.
    void noteSelected(int held);
    // The held rows shown, ascending; none: all of them.
    std::optional<std::vector<int>> shown_;
    bool placesHidden_ = false;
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
