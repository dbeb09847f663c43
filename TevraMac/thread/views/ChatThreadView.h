#pragma once

#include "ChatAction.h"
#include "ChatKey.h"
#include "ChatMessage.h"
#include "MessageRow.h"
#include "MessageRowData.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <optional>
#include <vector>

namespace tevra {

class ChatHub;
class JumpToNewestButton;
class MessageRow;
class ThreadScrollState;
class VoiceNotePlayer;
class VoiceNoteStore;

// The messages of one chat, as a virtualised list: only the items on screen (and a margin)
// have widgets; every other message is a small record with its height, measured once per
// width or estimated until then. It keeps the reading position: at the bottom it follows
// new content, when earlier messages arrive it keeps the row the reader was looking at in
// place, and scrolled up it offers a jump back to the newest message.
class ChatThreadView : public QAbstractScrollArea {
    Q_OBJECT

public:
    static constexpr int spacing = 16;
    static constexpr int insetH = 28;
    static constexpr int insetV = 18;
    static constexpr int maxContentWidth = 900;
    // Built beyond the visible area, above and below.
    static constexpr int margin = 600;
    // The time a frame may spend making rows that are not on screen yet (a few rows: the
    // margin fills over a few frames well before a scroll reaches it).
    static constexpr qint64 buildBudgetMs = 1;

    // The message rows draw voice notes through voiceNote, when given.
    ChatThreadView(ChatHub* hub, VoiceNotePlayer* player, const ChatKey& key, ThreadScrollState* scroll,
                   QWidget* parent = nullptr, MessageRow::VoiceNoteViewFactory voiceNote = {});
    ~ChatThreadView() override;

    // For a remote chat: where files received from it are kept (absolute paths elsewhere
    // are another computer's).
    void setReceivedFolder(const std::optional<QString>& folder);

    // The string whose change a reader at the bottom follows.
    QString changeSignature() const { return signature_; }
    static QString signature(const QList<ChatMessage>& visible, bool working, const QString& statusText,
                             const std::optional<QString>& newestAnswerId, qsizetype actionsCount);
    static QString signature(qsizetype visibleCount, const ChatMessage* newest, bool working,
                             const QString& statusText, const std::optional<QString>& newestAnswerId,
                             qsizetype actionsCount);

    // Scrolls so that the bottom marker is at the bottom edge.
    void scrollToBottom(bool animated);
    // The hub sent a message: follow it to the bottom, animated.
    void followSubmitted();

    // What is on screen, for tests and the benchmark.
    qsizetype itemCount() const { return qsizetype(items_.size()); }
    qsizetype builtCount() const { return live_.size(); }
    qsizetype messageCount() const { return messageCount_; }
    MessageRow* row(const QString& rowKey) const;
    QWidget* itemWidget(const QString& itemKey) const;
    // Where a message's row lies in the viewport, or an empty rectangle.
    QRect rowRect(const QString& rowKey) const;
    std::optional<QString> firstRecorded() const { return firstId_; }
    int scrollY() const;
    int contentHeight() const;
    bool markerVisible() const;
    JumpToNewestButton* jumpButton() const { return jump_; }
    // Lays out now what a later turn would (tests, the benchmark's frames).
    void layOutNow();
    // Takes in now a change of the thread still waiting for the next frame (what a screen
    // reader asks for is the newest text). Nothing when none waits.
    void applyPending();
    // The view of the thread that shows `widget`, if any.
    static ChatThreadView* showing(const QWidget* widget);

    // How many rows were made anew since the view was built.
    qsizetype rowsMade() const { return rowsMade_; }

signals:
    // A next-step button was pressed: its prompt goes into the chat as a new message.
    void actionRequested(const ChatAction& action);
    // "Retry" of a failed message.
    void retryRequested(const ChatMessage& message);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void showEvent(QShowEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    enum class Kind { loadEarlier, error, spinner, hint, message, working, bottom };
    struct Item {
        Kind kind;
        QString key;
        MessageRowData data; // messages only
        int height = -1;     // measured at `measuredWidth_`, -1 when not yet
        int estimate = 0;
    };

    void refresh();
    void scheduleRefresh();
    // The time between two frames of the screen the view is on.
    int frameMs() const;
    QWidget* build(Item& item);
    int heightOf(const Item& item) const { return item.height >= 0 ? item.height : item.estimate; }
    int estimate(const Item& item) const;
    void recomputeTops();
    // Item i's height changed: the tops after it are to be added up again.
    void heightChanged(size_t i) { topsStaleFrom_ = std::min(topsStaleFrom_, i + 1); }
    void place();
    // A row's new data in place (see MessageRow::update); false when it must be made again.
    bool updateRow(MessageRow* row, const MessageRowData& data);
    void chainRows();
    void showFocused(QWidget* focused);
    void updateScrollBar();
    void setScrollY(int y);
    void rememberAnchor();
    void restoreAnchor();
    void checkMarker();
    void scheduleLayout();
    void firstRowRule(const std::optional<QString>& first);
    int contentWidth() const;
    int indexOf(const QString& key) const;

    QPointer<ChatHub> hub_;
    VoiceNotePlayer* player_;
    MessageRow::VoiceNoteViewFactory voiceNote_;
    ChatKey key_;
    ThreadScrollState* scroll_;
    std::optional<QString> receivedFolder_;

    std::vector<Item> items_;
    std::vector<int> tops_;
    // tops_ holds for the items before this index; a streamed answer or a scroll then adds up
    // only what follows the row that changed, not the whole thread.
    size_t topsStaleFrom_ = 0;
    QHash<QString, int> index_;
    QHash<QString, QWidget*> live_;
    qsizetype messageCount_ = 0;
    int measuredWidth_ = -1;
    int total_ = 0;
    int y_ = 0;
    bool settingScroll_ = false;
    bool chainStale_ = false;
    bool refreshQueued_ = false;
    bool refreshing_ = false;
    // Streamed changes that come faster than the screen draws are taken in once a frame:
    // when rows were last changed in place, and the timer that takes in the next change.
    QElapsedTimer lastRefresh_;
    QTimer frameTimer_;
    qint64 notesRevision_ = -1;
    // What the rows were last made with, shared by all of them.
    std::optional<QString> rowsFolder_;
    bool rowsRemote_ = false;
    std::optional<QString> rowsReceived_;
    // The thread's state the rows were last compared with, and the answer that showed its
    // actions then: a streamed chunk after it looks only at the message it grew.
    std::optional<quint64> rowsStamp_;
    std::optional<QString> rowsNewestAnswer_;
    // A live row changed inside: its layouts must settle before it is measured again.
    bool remeasure_ = false;

    // The reading position: an item and where its top stands in the viewport.
    QString anchorKey_;
    int anchorOffset_ = 0;
    bool followBottom_ = true;

    QString signature_;
    std::optional<QString> firstId_;
    bool firstShown_ = false;
    std::optional<bool> waiting_; // no thread shown, or loading
    bool markerWasVisible_ = false;
    bool loadingEarlier_ = false;
    qsizetype rowsMade_ = 0;

    QWidget* content_;
    int base_ = 0;
    JumpToNewestButton* jump_;
    QVariantAnimation animation_;
    QTimer layoutTimer_;
};

} // namespace tevra
