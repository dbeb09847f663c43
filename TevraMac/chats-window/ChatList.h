#pragma once

#include "ChatFilter.h"
#include "ChatKey.h"
#include "ChatListModel.h"
#include "ChatScheduledWork.h"
#include "ChatSheet.h"

#include <QDateTime>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QMenu;
class QVBoxLayout;

namespace tevra {

class ChatHub;
class ChatListView;
class ConnectionHeaderView;

// The lower part of the chat list column while connections are attached: the merged list
// of every chat, or one connection's section with its pinned header. Rows are drawn only
// where they are on screen; their time labels are refreshed at every minute.
class ChatList : public QWidget {
    Q_OBJECT

public:
    // What the list asks of its page and the application model.
    struct Actions {
        std::function<void(const ChatSheet&)> sheet;
        std::function<void(const ChatKey&)> deleting;
        std::function<void(const QString&)> removing;
        std::function<void(const ChatKey&)> renaming;
        std::function<void(const QString&)> restart; // a connection's host id
        std::function<void(const QString&)> recheck; // a remote workspace's key
    };

    ChatList(ChatHub* hub, const ChatFilter& filter, bool foldersOnly, Actions actions,
             QWidget* parent = nullptr);
    ~ChatList() override;

    void setFilter(const ChatFilter& filter);
    void setFoldersOnly(bool foldersOnly);
    const ChatFilter& filter() const { return filter_; }

    ChatListView* listView() const { return view_; }
    ChatListModel* model() const { return model_; }
    // Shown above the rows for a connection filter whose connection is attached.
    ConnectionHeaderView* header() const { return header_; }
    // The line under the rows when there are none ("" while hidden).
    QString emptyText() const;
    QDateTime now() const { return now_; }

    // Builds the rows from the hub at once (normally coalesced to the next turn of the loop).
    void rebuildNow();
    // The context menu of a row, as the row's right click opens it.
    QMenu* rowMenu(const ChatKey& key);

private:
    // What changed since the rows were built: the list (connections, search, filter) or
    // only the rows' own marks (selection, unread counts, drafts, the minute).
    void rebuildSoon();
    // A chat changed in place: only its row is made again and moved, unless the list
    // changed otherwise too.
    void noteChatUpdated(const ChatKey& key);
    void connectionsChanged();
    // False when the rows could not be patched and must be built again.
    bool patchRows();
    void refreshMarksSoon();
    void refreshMarks();
    // Marks the rows that are, or are to be, selected, unread or with a draft, and gives every
    // row a new minute.
    // `rowsChecked`: the rows were just found to be what a build would list.
    void markRows(bool rowsChecked = false);
    std::optional<int> findRow(const ChatKey& key, bool rowsChecked) const;
    // The held rows whose chats have a draft text in the hub that is not empty, ascending.
    std::vector<int> draftedRows() const;
    // Notes the rows' marks, as they were just made from the hub.
    void noteMarks();
    // Notes the hub's marks the rows now show.
    void noteHubMarks();
    void scheduleMinute();
    void showMenu(const ChatKey& key, const QPoint& globalPos);
    QList<ChatListModel::Row> rows() const;
    // True when the model holds exactly the chats a build would hold now (`merged`: the
    // merged list of every connection, whatever the filter), in that order and with those
    // places: only their marks can be out of date. Compares, copies nothing.
    bool heldCurrent(bool merged) const;
    // Shows the merged rows held for the filter in force: all, or one connection's. True
    // when the list was reset.
    bool showForFilter();
    ChatListModel::Row makeRow(ChatKey key, ChatSummary chat, std::optional<QString> place) const;
    void updateHeader();
    // Shows the rows, with the line under them when there are none.
    void showRows(QList<ChatListModel::Row> rows);
    // The scroll place and the line under the rows, once they are shown.
    void finishRows(bool reset, int scroll);
    // A search over the held rows of the list without one, as the hub matches them; a
    // query that only grew looks only at the last one's matches.
    void searchNow();
    // The list changed: the held rows no longer stand for it.
    void dropUnsearched();

    QPointer<ChatHub> hub_;
    ChatFilter filter_;
    bool foldersOnly_;
    Actions actions_;

    QVBoxLayout* stack_ = nullptr;
    ConnectionHeaderView* header_ = nullptr;
    ConnectionHeaderView* spareHeader_ = nullptr; // hidden, while all chats are shown
    ChatListModel* model_ = nullptr;
    ChatListView* view_ = nullptr;
    QLabel* empty_ = nullptr;
    QTimer coalesce_;
    QDateTime now_;
    std::shared_ptr<ChatScheduledWork> minute_;
    bool scrollToTop_ = false;
    bool listDirty_ = false;
    // The chats changed in place since the rows were built, and whether the next
    // connectionsChanged is the one that goes with a chatUpdated.
    QSet<ChatKey> updated_;
    bool updateAnnounced_ = false;
    // The rows drawn selected, with unread chats or with a draft, and the minute they show.
    QSet<ChatKey> marked_;
    QDateTime rowsNow_;
    // Since the rows last showed the hub's marks: the chats whose unread count or kept text
    // changed, and the selection then. Not known: every marked chat is looked at.
    QSet<ChatKey> marksChanged_;
    std::optional<ChatKey> markedSelection_;
    bool marksKnown_ = false;
    // What the model holds: the merged list of every connection (shown whole or for one
    // connection); and a list without a search (which a search narrows).
    bool heldMerged_ = false;
    bool heldUnsearched_ = false;
    bool searchQueued_ = false;
    bool marksQueued_ = false; // the hub's marks changed since the rows were marked
    struct Searched {
        QString query;            // case folded
        std::vector<int> matches; // held rows that matched it
        std::vector<int> places;  // where, as ChatListModel::find gives it
    };
    static constexpr size_t kSearchesKept = 32;
    std::vector<Searched> searched_;
    // The held rows of the connection last filtered for, while the held rows stay.
    struct Own {
        QString hostId;
        quint64 version = 0;
        std::vector<int> rows;
    };
    std::optional<Own> own_;
};

} // namespace tevra
