#include "ChatList.h"

#include "ChatHub.h"
#include "ChatListView.h"
#include "ConnectionHeaderView.h"
#include "TabOrder.h"
#include "ViewStyle.h"

#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tevra {

namespace {

namespace text {
const char* const noMatch = "No chat matches your search.";
const char* const noChats = "No chats yet. Start one with the pencil above, or from your phone.";
const char* const rename = "Rename\u2026";
const char* const remove = "Delete chat\u2026";
} // namespace text

// Case folded code point by code point, as a case-insensitive search compares them.
QString folded(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            const char32_t folded = QChar::toCaseFolded(QChar::surrogateToUcs4(c, text[i + 1]));
            out += QChar(QChar::highSurrogate(folded));
            out += QChar(QChar::lowSurrogate(folded));
            ++i;
        } else {
            out += QChar(QChar::toCaseFolded(c.unicode()));
        }
    }
    return out;
}

// The search text without the spaces and tabs around it, as the hub reads it.
QString queryOf(const QString& text) {
    qsizetype start = 0, end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

QString t(const char* s) {
    return QString::fromUtf8(s);
}

// The start of the minute that holds `at`.
QDateTime minuteOf(const QDateTime& at) {
    const qint64 ms = at.toMSecsSinceEpoch();
    return QDateTime::fromMSecsSinceEpoch(ms - (((ms % 60000) + 60000) % 60000), at.timeSpec());
}

} // namespace

ChatList::ChatList(ChatHub* hub, const ChatFilter& filter, bool foldersOnly, Actions actions, QWidget* parent)
    : QWidget(parent), hub_(hub), filter_(filter), foldersOnly_(foldersOnly), actions_(std::move(actions)) {
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(0);

    model_ = new ChatListModel(this);
    view_ = new ChatListView(model_, this);
    view_->setObjectName(QStringLiteral("chatList"));
    view_->setAccessibleName(QStringLiteral("Chats"));
    stack_->addWidget(view_, 1);

    empty_ = ViewStyle::wrapping(QString(), ViewStyle::caption(), this);
    QPalette pal = empty_->palette();
    pal.setColor(QPalette::WindowText, ViewStyle::secondary(pal));
    empty_->setPalette(pal);
    stack_->addWidget(empty_);
    stack_->addStretch(0);
    empty_->hide();

    coalesce_.setSingleShot(true);
    coalesce_.setInterval(0);
    connect(&coalesce_, &QTimer::timeout, this, [this] {
        // A change of marks in the same turn as a patch or a keystroke is shown with it.
        const bool marks = marksQueued_;
        const bool patched = !updated_.isEmpty();
        if (listDirty_ || (patched && !patchRows())) {
            rebuildNow();
        } else if (std::exchange(searchQueued_, false)) {
            // Marks hold drafts, which a search matches: earlier matches stand for other rows.
            if (marks) {
                markRows(true);
                dropUnsearched();
            }
            searchNow();
        } else if (!patched) {
            refreshMarks();
        } else if (marks) {
            markRows(true);
        }
    });

    connect(view_, &ChatListView::chosen, this, [this](const ChatKey& key) {
        if (hub_)
            hub_->select(key);
    });
    connect(view_, &ChatListView::moved, this, [this](const ChatKey& key) {
        if (hub_)
            hub_->select(key, false);
    });
    connect(view_, &ChatListView::menuRequested, this, &ChatList::showMenu);

    if (hub_) {
        connect(hub_, &ChatHub::chatUpdated, this, &ChatList::noteChatUpdated);
        connect(hub_, &ChatHub::connectionsChanged, this, &ChatList::connectionsChanged);
        connect(hub_, &ChatHub::selectionChanged, this, &ChatList::refreshMarksSoon);
        connect(hub_, &ChatHub::marksChanged, this, [this](const ChatKey& key) {
            if (marksKnown_)
                marksChanged_.insert(key);
        });
        connect(hub_, &ChatHub::unreadChanged, this, &ChatList::refreshMarksSoon);
        connect(hub_, &ChatHub::draftTextsChanged, this, &ChatList::refreshMarksSoon);
        connect(hub_, &ChatHub::searchTextChanged, this, [this] {
            scrollToTop_ = true;
            if (heldUnsearched_ && !listDirty_ && updated_.isEmpty()) {
                searchQueued_ = true;
                coalesce_.start();
            } else {
                rebuildSoon();
            }
        });
        now_ = minuteOf(hub_->scheduler().now());
        scheduleMinute();
    }
    rebuildNow();
}

ChatList::~ChatList() {
    if (minute_)
        minute_->cancel();
}

void ChatList::setFilter(const ChatFilter& filter) {
    if (filter_ == filter)
        return;
    filter_ = filter;
    scrollToTop_ = true;
    dropUnsearched();
    // With nothing waiting to be built, the merged rows held are the list: another filter
    // shows others of them.
    if (hub_ && heldMerged_ && heldUnsearched_ && !listDirty_ && updated_.isEmpty() && !searchQueued_) {
        // Held rows keep their marks current, unless a change of marks waits to be shown.
        if (coalesce_.isActive())
            markRows(true);
        coalesce_.stop();
        updateHeader();
        if (hub_->isSearching()) {
            searchNow();
            return;
        }
        showForFilter();
        finishRows(true, 0);
        return;
    }
    rebuildNow();
}

bool ChatList::showForFilter() {
    if (filter_.kind != ChatFilter::Kind::connection)
        return model_->showAllHeld();
    // Found once for the rows held: switching back and forth picks the same positions.
    if (!own_ || own_->version != model_->heldVersion() || own_->hostId != filter_.hostId) {
        own_ = Own{filter_.hostId, model_->heldVersion(), {}};
        for (int i = 0; i < model_->heldCount(); ++i) {
            if (model_->heldRow(i).key.hostId == filter_.hostId)
                own_->rows.push_back(i);
        }
    }
    return model_->showHeld(own_->rows, true);
}

void ChatList::setFoldersOnly(bool foldersOnly) {
    if (foldersOnly_ == foldersOnly)
        return;
    foldersOnly_ = foldersOnly;
    updateHeader();
}

QString ChatList::emptyText() const {
    return empty_->isVisibleTo(this) ? empty_->text() : QString();
}

void ChatList::dropUnsearched() {
    searched_.clear();
}

void ChatList::rebuildSoon() {
    dropUnsearched();
    listDirty_ = true;
    updated_.clear();
    coalesce_.start();
}

void ChatList::noteChatUpdated(const ChatKey& key) {
    updateAnnounced_ = true;
    // The model's rows are patched to the change; a held search start is out of date.
    dropUnsearched();
    if (!listDirty_)
        updated_.insert(key);
}

void ChatList::connectionsChanged() {
    if (std::exchange(updateAnnounced_, false) && !listDirty_) {
        coalesce_.start();
        return;
    }
    rebuildSoon();
}

bool ChatList::patchRows() {
    const QSet<ChatKey> keys = std::exchange(updated_, {});
    // A search also matches what changed, so the rows it lists can come and go.
    if (!hub_ || hub_->isSearching())
        return false;
    // Held merged rows are all kept current, shown or not.
    const bool oneConnection = !heldMerged_ && filter_.kind == ChatFilter::Kind::connection;
    for (const ChatKey& key : keys) {
        if (oneConnection && key.hostId != filter_.hostId)
            continue;
        const std::optional<int> at = model_->heldRowOf(key);
        std::optional<ChatSummary> chat = hub_->summary(key);
        if (!at || !chat)
            return false;
        std::optional<QString> place = model_->heldRow(*at).view.place;
        if (!model_->placeRow(*at, makeRow(key, std::move(*chat), std::move(place))))
            return false;
    }
    return true;
}

void ChatList::refreshMarksSoon() {
    marksQueued_ = true;
    coalesce_.start();
}

// Which chats are listed, and in which order, depends on the connections and the search
// only; a search also matches drafts, which the selection hides, so while searching every
// change rebuilds the list.
void ChatList::refreshMarks() {
    if (!hub_)
        return;
    if (hub_->isSearching()) {
        // The held rows unsearched and current: marked, and searched again from the start.
        if (heldUnsearched_ && !listDirty_ && updated_.isEmpty()) {
            markRows();
            dropUnsearched();
            searchNow();
        } else {
            rebuildNow();
        }
        return;
    }
    markRows();
}

void ChatList::markRows(bool rowsChecked) {
    marksQueued_ = false;
    if (!hub_)
        return;
    const std::optional<ChatKey> selection = hub_->selection();
    const QHash<ChatKey, int>& unread = hub_->unread();
    const QHash<ChatKey, QString>& drafts = hub_->draftTexts();
    auto mark = [&](const ChatKey& key, ChatRowView& view) {
        const bool selected = selection == key;
        const int count = unread.value(key, 0);
        std::optional<QString> draft;
        if (view.chat.draft || drafts.contains(key))
            draft = hub_->draftPreview(key, view.chat);
        // The marked rows are kept as they change: no pass over every row.
        if (selected || count > 0 || draft)
            marked_.insert(key);
        else
            marked_.remove(key);
        const bool minute = view.now != now_;
        if (!minute && view.selected == selected && view.unread == count && view.draft == draft)
            return false;
        view.selected = selected;
        view.unread = count;
        view.draft = std::move(draft);
        view.now = now_;
        return true;
    };
    // Only rows that are marked, or are to be, can change; at a new minute every row does.
    // Between minutes only the chats whose marks changed since the rows were last marked
    // can: each pass costs what changed, not every unread chat and every draft kept.
    const bool everyRow = rowsNow_ != now_;
    QSet<ChatKey> candidates;
    if (everyRow || !marksKnown_) {
        candidates = marked_;
        for (auto it = unread.cbegin(); it != unread.cend(); ++it)
            candidates.insert(it.key());
        for (auto it = drafts.cbegin(); it != drafts.cend(); ++it)
            candidates.insert(it.key());
        if (selection)
            candidates.insert(*selection);
    } else {
        candidates = std::exchange(marksChanged_, {});
        if (markedSelection_ != selection) {
            if (markedSelection_)
                candidates.insert(*markedSelection_);
            if (selection)
                candidates.insert(*selection);
        }
    }
    noteHubMarks();
    if (everyRow) {
        rowsNow_ = now_;
        model_->updateRows([&](const ChatKey& key, ChatRowView& view) {
            if (candidates.contains(key))
                return mark(key, view);
            view.now = now_;
            return true;
        });
    } else {
        for (const ChatKey& key : std::as_const(candidates)) {
            if (const auto row = findRow(key, rowsChecked))
                model_->updateHeldRow(*row, mark);
            else
                marked_.remove(key);
        }
    }
}

std::optional<int> ChatList::findRow(const ChatKey& key, bool rowsChecked) const {
    if (!rowsChecked || model_->indexed())
        return model_->heldRowOf(key);
    // Rows just checked against the hub stand in its order: the chat is found by halving,
    // without hashing every row's key for one look-up.
    if (!heldMerged_ && filter_.kind == ChatFilter::Kind::connection && key.hostId != filter_.hostId)
        return std::nullopt;
    const std::optional<ChatSummary> chat = hub_->summary(key);
    return chat ? model_->heldRowAt(chat->activityAt(), key) : std::nullopt;
}

std::vector<int> ChatList::draftedRows() const {
    std::vector<int> out;
    const QHash<ChatKey, QString>& drafts = hub_->draftTexts();
    for (auto it = drafts.cbegin(); it != drafts.cend(); ++it) {
        // Every chat left keeps its composer's text, mostly none: an empty one shows no
        // draft, so no search matches it.
        if (it->isEmpty())
            continue;
        const ChatKey& key = it.key();
        std::optional<int> row = findRow(key, true);
        // A listed chat not found by halving is looked up by key.
        const bool listed =
            heldMerged_ || filter_.kind != ChatFilter::Kind::connection || key.hostId == filter_.hostId;
        if (!row && !model_->indexed() && listed && hub_->summary(key))
            row = model_->heldRowOf(key);
        if (row)
            out.push_back(*row);
    }
    std::sort(out.begin(), out.end());
    return out;
}

void ChatList::noteHubMarks() {
    marksChanged_.clear();
    marksKnown_ = bool(hub_);
    markedSelection_ = hub_ ? hub_->selection() : std::nullopt;
}

void ChatList::noteMarks() {
    noteHubMarks();
    marked_.clear();
    for (int i = 0; i < model_->heldCount(); ++i) {
        const ChatListModel::Row& r = model_->heldRow(i);
        if (r.view.selected || r.view.unread > 0 || r.view.draft)
            marked_.insert(r.key);
    }
}

// Every minute the rows get the new minute, so their time labels stay current.
void ChatList::scheduleMinute() {
    if (!hub_)
        return;
    const QDateTime at = hub_->scheduler().now();
    const double untilNext = std::max(
        0.05, double(minuteOf(at).addSecs(60).toMSecsSinceEpoch() - at.toMSecsSinceEpoch()) / 1000.0);
    QPointer<ChatList> guard(this);
    minute_ = hub_->scheduler().schedule(untilNext, [guard] {
        if (!guard || !guard->hub_)
            return;
        guard->now_ = minuteOf(guard->hub_->scheduler().now());
        guard->refreshMarks();
        guard->scheduleMinute();
    });
}

ChatListModel::Row ChatList::makeRow(ChatKey key, ChatSummary chat, std::optional<QString> place) const {
    const bool selected = hub_->selection() == key;
    const int count = hub_->unread().value(key, 0);
    std::optional<QString> draft;
    // Most chats have no draft: ask the hub only when one of its sources holds one.
    if (chat.draft || hub_->draftTexts().contains(key))
        draft = hub_->draftPreview(key, chat);
    return ChatListModel::Row{std::move(key), ChatRowView{std::move(chat), selected, count, std::move(draft),
                                                          now_, std::move(place)}};
}

QList<ChatListModel::Row> ChatList::rows() const {
    QList<ChatListModel::Row> out;
    if (!hub_)
        return out;
    if (filter_.kind == ChatFilter::Kind::connection) {
        const auto c = hub_->connection(filter_.hostId);
        if (!c)
            return out;
        QList<ChatSummary> chats = hub_->visibleChats(*c);
        out.reserve(chats.size());
        for (const ChatSummary& s : std::as_const(chats))
            out.append(makeRow(ChatKey{c->id, s.sessionId}, s, std::nullopt));
        return out;
    }
    // One copy of each chat, straight from the hub's lists into its row.
    const QList<ChatConnection>& connections = hub_->connections();
    const QList<ChatHub::ChatPlace> order = hub_->chatOrder();
    out.reserve(order.size());
    for (const ChatHub::ChatPlace& p : order) {
        const ChatConnection& c = connections[p.connection];
        const ChatSummary& s = c.chats[p.chat];
        out.append(makeRow(ChatKey{c.id, s.sessionId}, s, c.name));
    }
    return out;
}

bool ChatList::heldCurrent(bool merged) const {
    const int held = model_->heldCount();
    if (!hub_)
        return held == 0;
    // Summaries listed unchanged share their texts with the rows made of them, so most
    // comparisons end at the texts' addresses.
    const auto same = [this](qsizetype i, const ChatConnection& c, const ChatSummary& s, bool placed) {
        const ChatListModel::Row& r = model_->heldRow(int(i));
        return r.key.sessionId == s.sessionId && r.key.hostId == c.id &&
               (placed ? r.view.place == c.name : !r.view.place) && r.view.chat == s;
    };
    const QList<ChatConnection>& connections = hub_->connections();
    if (!merged && filter_.kind == ChatFilter::Kind::connection) {
        const auto c = std::find_if(connections.cbegin(), connections.cend(),
                                    [&](const ChatConnection& x) { return x.id == filter_.hostId; });
        if (c == connections.cend())
            return held == 0;
        const QList<ChatSummary> chats = hub_->visibleChats(*c);
        if (chats.size() != held)
            return false;
        for (qsizetype i = 0; i < chats.size(); ++i) {
            if (!same(i, *c, chats[i], false))
                return false;
        }
        return true;
    }
    const QList<ChatHub::ChatPlace> order = hub_->chatOrder();
    if (order.size() != held)
        return false;
    for (qsizetype i = 0; i < order.size(); ++i) {
        const ChatConnection& c = connections[order[i].connection];
        if (!same(i, c, c.chats[order[i].chat], true))
            return false;
    }
    return true;
}

void ChatList::updateHeader() {
    std::optional<ChatConnection> connection;
    if (hub_ && filter_.kind == ChatFilter::Kind::connection)
        connection = hub_->connection(filter_.hostId);
    // The header shows no chat; holding the hub's list would make its next change copy it.
    if (connection)
        connection->chats.clear();
    if (!connection) {
        // Kept hidden for a switch back to the same connection: making one is most of a switch.
        if (header_) {
            header_->hide();
            if (spareHeader_)
                spareHeader_->deleteLater();
            spareHeader_ = std::exchange(header_, nullptr);
        }
        return;
    }
    if (header_ && header_->connection().id != connection->id) {
        header_->hide();
        header_->deleteLater();
        header_ = nullptr;
    }
    if (!header_ && spareHeader_ && spareHeader_->connection().id == connection->id) {
        header_ = std::exchange(spareHeader_, nullptr);
        header_->setConnection(*connection, foldersOnly_);
        header_->show();
        return;
    }
    if (header_) {
        header_->setConnection(*connection, foldersOnly_);
        return;
    }
    const QString id = connection->id;
    ConnectionHeaderView::Actions a;
    QPointer<ChatList> guard(this);
    a.onNewChat = [guard, id](ChatAgentKind kind) {
        if (guard && guard->hub_)
            guard->hub_->createChat(id, kind);
    };
    a.onPhones = [guard, id] {
        if (guard && guard->actions_.sheet)
            guard->actions_.sheet(ChatSheet::phones(id));
    };
    a.onLink = [guard, id] {
        if (guard && guard->actions_.sheet)
            guard->actions_.sheet(ChatSheet::link(id));
    };
    a.onRestart = [guard, id] {
        if (guard && guard->actions_.restart)
            guard->actions_.restart(id);
    };
    a.onRemove = [guard, id] {
        if (guard && guard->actions_.removing)
            guard->actions_.removing(id);
    };
    a.onRecheck = [guard, id] {
        const QString prefix = QStringLiteral("remote:");
        if (guard && guard->actions_.recheck && id.startsWith(prefix))
            guard->actions_.recheck(id.mid(prefix.size()));
    };
    header_ = new ConnectionHeaderView(*connection, foldersOnly_, std::move(a), this);
    stack_->insertWidget(0, header_);
    TabOrder::followLayout(this);
}

void ChatList::rebuildNow() {
    coalesce_.stop();
    marksQueued_ = false;
    listDirty_ = false;
    searchQueued_ = false;
    updated_.clear();
    updateHeader();
    dropUnsearched();
    const bool searching = hub_ && hub_->isSearching();
    // Most rebuilds find the same chats held: then only marks and the minute can change.
    // Merged rows held stand for every filter.
    const bool merged = !searching && heldMerged_ && heldUnsearched_;
    if ((merged || heldUnsearched_ == !searching) && heldCurrent(merged)) {
        markRows(true);
        const int scroll = view_->verticalScrollBar()->value();
        const bool reset = merged ? showForFilter() : model_->showAllHeld();
        finishRows(reset, scroll);
    } else {
        showRows(rows());
        heldMerged_ = !searching && filter_.kind != ChatFilter::Kind::connection;
    }
    heldUnsearched_ = !searching;
}

void ChatList::searchNow() {
    const QString query = hub_ ? queryOf(hub_->searchText()) : QString();
    if (query.isEmpty() || !heldUnsearched_) {
        rebuildNow();
        return;
    }
    coalesce_.stop();
    updateHeader();
    // The held rows with a draft text in the hub, found once: hashing every row's key to
    // ask would cost more than the rest of the search.
    const std::vector<int> drafted = draftedRows();
    // The hub's own rule: title, preview or draft holds the query, case aside.
    const std::optional<std::string> ascii = ChatListModel::asciiQuery(query);
    // Where row `i` matches (-1 for a draft, or where Qt compared); `from` as for find().
    const auto matches = [&](int i, int from) -> std::optional<int> {
        if (const auto at = model_->find(i, query, ascii, from))
            return at;
        const ChatListModel::Row& row = model_->heldRow(i);
        // Most chats have no draft at all: no preview to make of one.
        if (!row.view.chat.draft && !std::binary_search(drafted.begin(), drafted.end(), i))
            return std::nullopt;
        const auto draft = hub_->draftPreview(row.key, row.view.chat);
        return draft && draft->contains(query, Qt::CaseInsensitive) ? std::optional<int>(-1) : std::nullopt;
    };
    // Merged rows held for one connection's list: only that connection's are looked at.
    const bool one = heldMerged_ && filter_.kind == ChatFilter::Kind::connection;
    // A longer query matches only where a shorter one did, and a query typed before (a
    // Backspace) matches what it matched then: the queries searched since the rows were
    // held, each starting the next, with their matches.
    const QString q = folded(query);
    size_t start = searched_.size();
    while (start > 0 && !q.startsWith(searched_[start - 1].query))
        --start;
    std::vector<int> found;
    if (start > 0 && searched_[start - 1].query == q) {
        found = searched_[start - 1].matches;
    } else {
        // A longer query is looked for from where the shorter one stands in each row.
        std::vector<int> places;
        const auto add = [&](int i, int from) {
            if (const auto at = matches(i, from)) {
                found.push_back(i);
                places.push_back(*at);
            }
        };
        if (start > 0) {
            const Searched& shorter = searched_[start - 1];
            for (size_t j = 0; j < shorter.matches.size(); ++j)
                add(shorter.matches[j], shorter.places[j]);
        } else {
            for (int i = 0; i < model_->heldCount(); ++i) {
                if (!one || model_->heldRow(i).key.hostId == filter_.hostId)
                    add(i, -1);
            }
        }
        // The queries that do not start this one stand for another search.
        searched_.resize(std::min(start, kSearchesKept - 1));
        searched_.push_back(Searched{q, found, std::move(places)});
    }
    const int scroll = view_->verticalScrollBar()->value();
    const bool reset = model_->showHeld(std::move(found), one);
    finishRows(reset, scroll);
}

void ChatList::showRows(QList<ChatListModel::Row> next) {
    const int scroll = view_->verticalScrollBar()->value();
    bool reset = false;
    auto watch = connect(model_, &QAbstractItemModel::modelReset, this, [&reset] { reset = true; });
    model_->setRows(std::move(next));
    disconnect(watch);
    rowsNow_ = now_;
    noteMarks();
    finishRows(reset, scroll);
}

void ChatList::finishRows(bool reset, int scroll) {
    // Laying rows out costs the view nothing: the scroll range is made now, not after the
    // next paint, which would then be made again.
    if (reset)
        view_->doItemsLayout();
    if (std::exchange(scrollToTop_, false)) {
        view_->scrollToTop();
    } else if (reset) {
        // A changed list keeps the place the user scrolled to.
        view_->verticalScrollBar()->setValue(scroll);
    }

    QString line;
    const bool empty = model_->rowCount() == 0;
    const bool searching = hub_ && hub_->isSearching();
    if (empty && hub_) {
        if (filter_.kind == ChatFilter::Kind::connection) {
            if (const auto c = hub_->connection(filter_.hostId); c && c->chatsLoaded)
                line = searching ? t(text::noMatch) : c->emptyListLine();
        } else {
            line = searching ? t(text::noMatch) : t(text::noChats);
        }
    }
    ViewStyle::setText(empty_, line);
    const int vertical = filter_.kind == ChatFilter::Kind::connection ? 6 : 10;
    empty_->setContentsMargins(12 + 6, vertical, 12 + 6, vertical);
    empty_->setVisible(!line.isEmpty());
    view_->setVisible(!empty);
    stack_->setStretch(stack_->indexOf(view_), empty ? 0 : 1);
    stack_->setStretch(stack_->count() - 1, empty ? 1 : 0);
}

QMenu* ChatList::rowMenu(const ChatKey& key) {
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<ChatList> guard(this);
    connect(menu->addAction(t(text::rename)), &QAction::triggered, this, [guard, key] {
        if (!guard)
            return;
        if (guard->hub_)
            guard->hub_->select(key);
        if (guard->actions_.renaming)
            guard->actions_.renaming(key);
    });
    connect(menu->addAction(t(text::remove)), &QAction::triggered, this, [guard, key] {
        if (guard && guard->actions_.deleting)
            guard->actions_.deleting(key);
    });
    return menu;
}

void ChatList::showMenu(const ChatKey& key, const QPoint& globalPos) {
    rowMenu(key)->popup(globalPos);
}

} // namespace tevra
