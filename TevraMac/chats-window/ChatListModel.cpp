/*
 * Stores the chats' rows in slots and tells views about changes in the narrowest way it finds. A
 * held position names a place in the whole list: order_ maps it to a slot once a row has moved,
 * and shown_, when set, picks the held positions that views see as rows. Whole lists arrive
 * through setRows, single chats through placeRow, and marks through updateRows and updateHeldRow.
 * Position lookups, the selected row and the lowered search texts are cached beside the rows, so
 * each change of the rows must carry these along or drop them.
 */
#include "ChatListModel.h"

#include <algorithm>
#include <numeric>
#include <string_view>

namespace tevra {

ChatListModel::ChatListModel(QObject* parent) : QAbstractListModel(parent) {}

int ChatListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(shown_ ? shown_->size() : size_t(slots_.size()));
}

QModelIndex ChatListModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column != 0 || parent.isValid() || row >= ChatListModel::rowCount())
        return {};
    return createIndex(row, 0);
}

QVariant ChatListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        // The title is read from the held row without a copy. The accessible text below goes
        // through row(), so that it is made from a row whose place is cleared while places are
        // hidden.
        return at(heldOf(index.row())).view.chat.displayTitle();
    case Qt::AccessibleTextRole:
        return row(index.row()).view.accessibleText();
    default:
        return {};
    }
}

// Clears the place in a copy: the held row keeps it, so showAllHeld can bring the places back
// without a new build.
ChatListModel::Row ChatListModel::shownRow(int held) const {
    Row r = at(held);
    if (placesHidden_)
        r.view.place.reset();
    return r;
}

ChatListModel::Row ChatListModel::row(int i) const {
    return shownRow(heldOf(i));
}

QList<ChatListModel::Row> ChatListModel::rows() const {
    // With no filter and no moved row, slots_ is the list itself, and returning it shares the data
    // instead of copying rows.
    if (showsAll() && order_.empty())
        return slots_;
    QList<Row> out;
    const int n = rowCount();
    out.reserve(n);
    for (int i = 0; i < n; ++i)
        out.append(row(i));
    return out;
}

// Halves shown_, which must therefore stay ascending. With shown_ {2, 5, 9}, held 5 is row 1,
// while held 6 is filtered out and gives -1.
int ChatListModel::shownOf(int held) const {
    if (!shown_)
        return held;
    const auto it = std::lower_bound(shown_->begin(), shown_->end(), held);
    return it != shown_->end() && *it == held ? int(it - shown_->begin()) : -1;
}

std::optional<int> ChatListModel::rowOf(const ChatKey& key) const {
    const auto held = heldRowOf(key);
    if (!held)
        return std::nullopt;
    const int at = shownOf(*held);
    return at >= 0 ? std::optional<int>(at) : std::nullopt;
}

std::optional<int> ChatListModel::selectedRow() const {
    // kNoneSelected is a known answer and spares the scan. Any other value is checked against the
    // row it names; if that row is not selected, the rows are scanned once and the result is kept.
    if (selectedHeld_ == kNoneSelected)
        return std::nullopt;
    if (selectedHeld_ < 0 || selectedHeld_ >= heldCount() || !at(selectedHeld_).view.selected) {
        selectedHeld_ = kNoneSelected;
        for (int i = 0; i < heldCount(); ++i) {
            if (at(i).view.selected) {
                selectedHeld_ = i;
                break;
            }
        }
    }
    // A selected chat that the filter leaves out has no row to report.
    const int at = selectedHeld_ >= 0 ? shownOf(selectedHeld_) : -1;
    return at >= 0 ? std::optional<int>(at) : std::nullopt;
}

void ChatListModel::noteSelected(int held) {
    // One row at most is selected: the row last seen selected and no longer is leaves none
    // to look for until another row is marked.
    if (at(held).view.selected)
        selectedHeld_ = held;
    else if (selectedHeld_ == held)
        selectedHeld_ = kNoneSelected;
}

bool ChatListModel::anyWorking() const {
    const int n = rowCount();
    for (int i = 0; i < n; ++i) {
        if (at(heldOf(i)).view.chat.working)
            return true;
    }
    return false;
}

// `held` must be ascending, since shownOf and updateRows rely on it. Hiding places alone also
// resets, as it can change what every row shows; the result tells the caller whether views were
// reset.
bool ChatListModel::showHeld(std::vector<int> held, bool hidePlaces) {
    if (shown_ && *shown_ == held && placesHidden_ == hidePlaces)
        return false;
    beginResetModel();
    shown_ = std::move(held);
    placesHidden_ = hidePlaces;
    endResetModel();
    return true;
}

bool ChatListModel::showAllHeld() {
    if (showsAll())
        return false;
    beginResetModel();
    shown_.reset();
    placesHidden_ = false;
    endResetModel();
    return true;
}

std::optional<int> ChatListModel::heldRowOf(const ChatKey& key) const {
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
        // Halving works only while the held rows follow `before` and activity_ has each row's
        // present activity. If it misses, both maps are made again below from the rows themselves.
        const int at = lowerBound(*it, key);
        if (at < heldCount() && this->at(at).key == key)
            return at;
    }
    index_.clear();
    index_.reserve(heldCount());
    activity_.clear();
    activity_.reserve(heldCount());
    for (int i = 0; i < heldCount(); ++i) {
        index_.insert(at(i).key, i);
        activity_.insert(at(i).key, at(i).view.chat.activityAt());
    }
    indexed_ = true;
    activityKnown_ = true;
    if (auto it = index_.constFind(key); it != index_.constEnd())
        return *it;
    return std::nullopt;
}

// Needs neither map, so it never sets off a scan. An empty result means only that the key does not
// stand where this activity would put it, not that the chat is not held.
std::optional<int> ChatListModel::heldRowAt(double activity, const ChatKey& key) const {
    const int at = lowerBound(activity, key);
    if (at < heldCount() && this->at(at).key == key)
        return at;
    return std::nullopt;
}

// The first held position that does not stand before the given pair, or heldCount() when all do.
// With activities 9, 7, 3 and 5 sought, 7 stands before it and 3 does not, so the result is 2.
int ChatListModel::lowerBound(double activity, const ChatKey& key) const {
    int lo = 0;
    int hi = heldCount();
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (before(at(mid).view.chat.activityAt(), at(mid).key, activity, key))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// activity_ is kept, so heldRowOf can still find rows by halving.
void ChatListModel::dropIndex() {
    indexed_ = false;
    index_.clear();
}

// Covers [from, to). Inserting overwrites a key's old position but removes no key, so keys that
// left the list must be taken out by the caller. One chat added on top of 1000 shifts them all and
// so drops the index.
void ChatListModel::reindex(int from, int to) {
    if (!indexed_)
        return;
    // Rebuilding most of it costs what rebuilding it later does: leave it for then.
    if (to - from > 256) {
        dropIndex();
        return;
    }
    for (int i = from; i < std::min<int>(to, heldCount()); ++i)
        index_.insert(at(i).key, i);
}

// One dataChanged per run of rows in [from, to) that differ from `before` at the same place.
void ChatListModel::emitChanged(const QList<Row>& before, int from, int to, int shift) {
    // The row now at i stood at i - shift: after two rows came in, row 5 is compared with
    // before[3]; after two left, row 3 is compared with before[5]. The last turn, i == to, reads
    // no row and only closes an open run.
    int start = -1;
    for (int i = from; i <= to; ++i) {
        const int old = i - shift;
        const bool changed = i < to && (old < 0 || old >= before.size() || !(before[old].view == at(i).view));
        if (changed && start < 0)
            start = i;
        if (!changed && start >= 0) {
            emit dataChanged(index(start), index(i - 1));
            start = -1;
        }
    }
}

// `update` edits the held row in place and says whether it did. Rows are not placed again here and
// their search texts are not remade, so it must leave activity, title and preview alone.
void ChatListModel::updateRows(const std::function<bool(const ChatKey&, ChatRowView&)>& update) {
    int start = -1;
    int last = -1;
    const int n = heldCount();
    int next = 0; // the first shown position not yet passed
    const auto close = [&] {
        if (start >= 0)
            emit dataChanged(index(start), index(last));
        start = -1;
    };
    for (int i = 0; i < n; ++i) {
        Row& row = at(i);
        const bool changed = update(row.key, row.view);
        if (changed)
            noteSelected(i);
        int at = i;
        // Held and shown positions both ascend, so one walk pairs them without a search for each
        // row.
        if (shown_) {
            while (next < int(shown_->size()) && (*shown_)[size_t(next)] < i)
                ++next;
            at = next < int(shown_->size()) && (*shown_)[size_t(next)] == i ? next : -1;
        }
        // A row that is filtered out is updated but not announced, and it does not end a run: with
        // shown_ {1, 4} and both changed, rows 0 and 1 go out in one signal.
        if (at < 0)
            continue;
        if (!changed || (start >= 0 && at != last + 1))
            close();
        if (changed) {
            if (start < 0)
                start = at;
            last = at;
        }
    }
    close();
}

// For a caller that knows the position already; one that is out of range is ignored.
void ChatListModel::updateHeldRow(int held, const std::function<bool(const ChatKey&, ChatRowView&)>& update) {
    if (held < 0 || held >= heldCount())
        return;
    Row& row = at(held);
    if (update(row.key, row.view)) {
        noteSelected(held);
        if (const int at = shownOf(held); at >= 0)
            emit dataChanged(index(at), index(at));
    }
}

// Newest activity first, then host id, then session id. The ids break ties, so two different chats
// never count as equal and each has one place that halving can find.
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

// Replaces one chat's row and moves it where its activity belongs. It returns false, with nothing
// changed, when `from` does not hold that chat or the rows around the new place are out of order;
// the caller must then set the whole list.
bool ChatListModel::placeRow(int from, Row next) {
    const int n = heldCount();
    if (from < 0 || from >= n || !(at(from).key == next.key))
        return false;
    // The other rows are in order: the first of them that does not stand before `next`.
    const auto other = [&](int i) -> const Row& { return std::as_const(*this).at(i < from ? i : i + 1); };
    // Halves over the n - 1 other rows, so the result is also the final position. With activities
    // 9, 7, 5, 3 and the last raised to 8, only 9 stands before it, and `to` is 1.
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
    // Only the two neighbours are compared: this catches a wrong order at the landing place
    // without reading the whole list.
    if (to > 0 && !before(other(to - 1), next))
        return false;
    if (to < n - 1 && !before(next, other(to)))
        return false;

    if (activityKnown_)
        activity_.insert(next.key, next.view.chat.activityAt());
    // Where the row is shown before and after; the held rows between shift by one
    // towards `from`.
    const int shownFrom = shownOf(from);
    // With from 3 and to 1, held 1 and 2 become 2 and 3. The moved row itself comes back unchanged
    // and is handled apart.
    const auto shifted = [from, to](int h) {
        if (from < to && h > from && h <= to)
            return h - 1;
        if (to < from && h >= to && h < from)
            return h + 1;
        return h;
    };
    // Without a filter, shown and held positions are the same. With one, the other shown rows that
    // end up above `to` are counted: for shown_ {0, 2, 5} and a move from 5 to 1, only 0 does, so
    // the row goes from 2 to 1. A row that is not shown keeps -1.
    int shownTo = shown_ ? shownFrom : to;
    if (shown_ && shownFrom >= 0 && to != from) {
        shownTo = 0;
        for (size_t j = 0; j < shown_->size(); ++j)
            shownTo += int(j) != shownFrom && shifted((*shown_)[j]) < to;
    }
    // The moved row's key is made again at the end of the keys' text; the text is made
    // afresh once most of it stands for rows that changed since.
    const int slot = slotOf(from);
    SearchKey key = keyOf(next);
    if (keyText_.size() > 2 * keyedSize_ + 65536) {
        slots_[slot] = next;
        rekey();
        key = keys_[size_t(slot)];
    }
    keys_[size_t(slot)] = key;
    if (to == from) {
        const bool changed = !(slots_[slot].view == next.view);
        slots_[slot] = std::move(next);
        if (slots_[slot].view.selected)
            selectedHeld_ = from;
        if (changed && shownFrom >= 0)
            emit dataChanged(index(shownFrom), index(shownFrom));
        return true;
    }
    // The noted position follows its row; left behind, it would name a row that is not selected
    // and cost selectedRow a scan.
    if (selectedHeld_ == from || next.view.selected)
        selectedHeld_ = to;
    else if (selectedHeld_ >= 0)
        selectedHeld_ = shifted(selectedHeld_);
    // A move among held rows can leave the shown order as it was. No move may be announced then,
    // since Qt refuses one onto the row's own place. Going down, Qt counts the target before the
    // row is taken out: from 1 to 3 is passed as 4.
    const bool moves = shownFrom >= 0 && shownTo != shownFrom;
    if (moves)
        beginMoveRows(QModelIndex(), shownFrom, shownFrom, QModelIndex(),
                      shownTo > shownFrom ? shownTo + 1 : shownTo);
    slots_[slot] = std::move(next);
    // Raised only where held positions shift. A row replaced in its place has returned above, so
    // positions noted under the present version still hold.
    ++heldVersion_;
    // The row stays in its slot; the positions between shift by one.
    if (order_.empty()) {
        // Made at the first move, when each position still equals its slot. From then on a move
        // shifts numbers, while rows and their search keys stay put.
        order_.resize(size_t(n));
        std::iota(order_.begin(), order_.end(), 0);
    }
    // The ranges overlap, so the direction of copying matters. From 3 to 1, {0, 1, 2, 3} becomes
    // {0, 1, 1, 2}, and the line after puts slot 3 at position 1: {0, 3, 1, 2}.
    if (to < from)
        std::move_backward(order_.begin() + to, order_.begin() + from, order_.begin() + from + 1);
    else
        std::move(order_.begin() + from + 1, order_.begin() + to + 1, order_.begin() + from);
    order_[size_t(to)] = slot;
    if (shown_) {
        std::vector<int>& shown = *shown_;
        // Keeps shown_ ascending. In the example of {0, 2, 5} and a move from 5 to 1, the others
        // become 0 and 3, the moved entry is taken out, and 1 goes in between: {0, 1, 3}.
        for (size_t j = 0; j < shown.size(); ++j) {
            if (int(j) != shownFrom)
                shown[j] = shifted(shown[j]);
        }
        if (shownFrom >= 0) {
            shown.erase(shown.begin() + shownFrom);
            shown.insert(shown.begin() + shownTo, to);
        }
    }
    // Done before the move is announced as finished, so a view that looks up a chat in response
    // gets its new position.
    reindex(std::min(from, to), std::max(from, to) + 1);
    if (moves)
        endMoveRows();
    if (shownTo >= 0)
        emit dataChanged(index(shownTo), index(shownTo));
    return true;
}

namespace {

// `text` in lower case, appended to `out`; false, with `out` as it was, where it is not
// ASCII alone.
bool appendLowered(QStringView text, std::string& out) {
    // One byte is kept for each character, so an offset found in the bytes is also the offset in
    // the text. The starting length is remembered to take back a half-written text.
    const qsizetype start = qsizetype(out.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x80) {
            out.resize(size_t(start));
            return false;
        }
        out.push_back(char(u >= u'A' && u <= u'Z' ? u + 32 : u));
    }
    return true;
}

} // namespace

ChatListModel::SearchKey ChatListModel::keyOf(const Row& row) {
    SearchKey k;
    // The title as displayTitle gives it, without making a string of it.
    const QStringView title = QStringView(row.view.chat.title).trimmed();
    // Offsets are kept, not pointers, because keyText_ may be reallocated as it grows. A size is
    // filled in only when the whole text was ASCII; find tests it before using the bytes.
    k.title = qsizetype(keyText_.size());
    if (title.isEmpty() ? appendLowered(row.view.chat.displayTitle(), keyText_)
                        : appendLowered(title, keyText_))
        k.titleSize = qsizetype(keyText_.size()) - k.title;
    k.preview = qsizetype(keyText_.size());
    if (appendLowered(row.view.chat.preview, keyText_))
        k.previewSize = qsizetype(keyText_.size()) - k.preview;
    return k;
}

// Goes through the slots, not the list's order, since keys_[slot] belongs to slots_[slot].
// keyedSize_ notes the length without leftovers, by which placeRow judges growth: at 100000, the
// text is remade beyond 265536.
void ChatListModel::rekey() {
    keyText_.clear();
    keys_.clear();
    keys_.reserve(size_t(slots_.size()));
    for (const Row& r : std::as_const(slots_))
        keys_.push_back(keyOf(r));
    keyedSize_ = keyText_.size();
}

// Lowered the same way as the keys, once for a whole search, so that find can compare plain bytes.
std::optional<std::string> ChatListModel::asciiQuery(const QString& query) {
    std::string out;
    if (!appendLowered(query, out))
        return std::nullopt;
    return out;
}

// Gives the place in the title, kInPreview plus the place in the preview, -1 for a match whose
// place is not known, or nothing. `from` is where a shorter query matched; a query that adds
// letters at its end cannot match earlier. In "chat chart", "cha" is at 0, and "char", sought from
// there, is at 5.
std::optional<int> ChatListModel::find(int held, const QString& query,
                                       const std::optional<std::string>& ascii, int from) const {
    const int slot = slotOf(held);
    const Row& row = slots_[slot];
    const SearchKey& k = keys_[size_t(slot)];
    const std::string_view text(keyText_);
    // A letter outside ASCII can fold to one inside (the Kelvin sign to k): such a query,
    // or such a text, is Qt's to compare.
    if (from < kInPreview) {
        if (ascii && k.titleSize >= 0) {
            const size_t at =
                text.substr(size_t(k.title), size_t(k.titleSize)).find(*ascii, size_t(std::max(0, from)));
            if (at != std::string_view::npos)
                return int(at);
        } else if (row.view.chat.displayTitle().contains(query, Qt::CaseInsensitive)) {
            return -1;
        }
    }
    if (ascii && k.previewSize >= 0) {
        // A place in the preview means the title did not match the shorter query, so it was
        // skipped above. Coming from the title, the preview is searched from its start.
        const size_t start = from >= kInPreview ? size_t(from - kInPreview) : 0;
        const size_t at = text.substr(size_t(k.preview), size_t(k.previewSize)).find(*ascii, start);
        return at != std::string_view::npos ? std::optional<int>(kInPreview + int(at)) : std::nullopt;
    }
    return row.view.chat.preview.contains(query, Qt::CaseInsensitive) ? std::optional<int>(-1) : std::nullopt;
}

// Puts rows and keys into list order, so slots equal held positions again. The positions
// themselves do not change, so heldVersion_ and the index stay valid, as do the keys' offsets into
// the text.
void ChatListModel::unpermute() {
    if (order_.empty())
        return;
    QList<Row> rows;
    rows.reserve(slots_.size());
    std::vector<SearchKey> keys;
    keys.reserve(keys_.size());
    for (const int slot : order_) {
        rows.append(std::move(slots_[slot]));
        keys.push_back(keys_[size_t(slot)]);
    }
    slots_ = std::move(rows);
    keys_ = std::move(keys);
    order_.clear();
}

void ChatListModel::setRows(QList<Row> next) {
    // Until rekey has run, keys_ still belongs to the old rows, so nothing that answers the
    // signals sent from here may call find.
    replaceRows(std::move(next));
    rekey();
}

void ChatListModel::replaceRows(QList<Row> next) {
    // Compared in the list's order; replaced rows start in their places.
    unpermute();
    // Positions, selection and activities noted for the old rows end here. The position index is
    // kept for now, as the branches below can often patch it.
    ++heldVersion_;
    selectedHeld_ = -1;
    activityKnown_ = false;
    activity_.clear();
    // The filter's positions mean nothing for the new rows, so the whole new list is shown after a
    // reset.
    if (!showsAll()) {
        beginResetModel();
        slots_ = std::move(next);
        shown_.reset();
        placesHidden_ = false;
        dropIndex();
        endResetModel();
        return;
    }
    // Rows are matched by key from both ends, and what is left in the middle decides the signal.
    // From A B C to A X B C, the prefix is 1 and the suffix 2, leaving nothing old and one new: an
    // insertion at 1. Bounding the suffix by the prefix keeps a row from being matched twice.
    const int n = int(slots_.size());
    const int m = int(next.size());
    int prefix = 0;
    while (prefix < n && prefix < m && std::as_const(slots_)[prefix].key == next[prefix].key)
        ++prefix;
    int suffix = 0;
    while (suffix < n - prefix && suffix < m - prefix &&
           std::as_const(slots_)[n - 1 - suffix].key == next[m - 1 - suffix].key)
        ++suffix;
    const int oldMid = n - prefix - suffix;
    const int newMid = m - prefix - suffix;

    // The same chats in the same order: only rows whose view differs are announced.
    if (oldMid == 0 && newMid == 0) {
        const QList<Row> before = std::exchange(slots_, std::move(next));
        emitChanged(before, 0, m);
        return;
    }
    if (oldMid == 0) {
        // Rows came in between unchanged ones.
        QList<Row> before = slots_;
        beginInsertRows(QModelIndex(), prefix, prefix + newMid - 1);
        slots_ = std::move(next);
        reindex(prefix, m);
        endInsertRows();
        // The rows after the new ones compare with those newMid before them: no copy of
        // the old list with gaps (a copy of every row).
        emitChanged(before, 0, prefix);
        emitChanged(before, prefix + newMid, m, newMid);
        return;
    }
    if (newMid == 0) {
        QList<Row> before = slots_;
        beginRemoveRows(QModelIndex(), prefix, prefix + oldMid - 1);
        // reindex only inserts, so the keys that leave are removed here, while slots_ still has
        // them. For a long stretch it is cheaper to drop the index.
        if (indexed_ && oldMid <= 256) {
            for (int i = prefix; i < prefix + oldMid; ++i)
                index_.remove(std::as_const(slots_)[i].key);
        } else {
            dropIndex();
        }
        slots_ = std::move(next);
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
        // From B C D to D B C, the last key leads and the others follow one place later. Two
        // swapped rows pass this test too and count as a move up.
        bool up = std::as_const(slots_)[last].key == next[first].key;
        for (int i = 0; up && i < oldMid - 1; ++i)
            up = std::as_const(slots_)[first + i].key == next[first + 1 + i].key;
        bool down = !up && std::as_const(slots_)[first].key == next[last].key;
        for (int i = 0; down && i < oldMid - 1; ++i)
            down = std::as_const(slots_)[first + 1 + i].key == next[first + i].key;
        if (up || down) {
            QList<Row> before = slots_;
            if (up)
                beginMoveRows(QModelIndex(), last, last, QModelIndex(), first);
            else
                beginMoveRows(QModelIndex(), first, first, QModelIndex(), last + 1);
            slots_ = std::move(next);
            reindex(first, last + 1);
            endMoveRows();
            // The old list gets the same move, so emitChanged compares each chat with itself and
            // announces only real differences.
            if (up)
                before.move(last, first);
            else
                before.move(first, last);
            emitChanged(before, 0, m);
            return;
        }
    }
    // What is left has no single signal: several moves, or rows leaving and coming at once, such
    // as A B turning into A C.
    beginResetModel();
    slots_ = std::move(next);
    dropIndex();
    endResetModel();
}

} // namespace tevra
