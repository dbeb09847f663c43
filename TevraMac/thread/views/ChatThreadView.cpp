#include "ChatThreadView.h"

#include "BusySpinner.h"
#include "ChatHub.h"
#include "EmptyChatHint.h"
#include "JumpToNewestButton.h"
#include "MessageRow.h"
#include "SymbolIcons.h"
#include "ThreadScrollState.h"
#include "ViewStyle.h"
#include "VoiceNoteStore.h"
#include "WorkingRow.h"
#include "WrapLabel.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEasingCurve>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScopedValueRollback>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <utility>

namespace tevra {

namespace {

const QString kBottom = QStringLiteral("~bottom");
const QString kSpinner = QStringLiteral("~spinner");

// A widget of fixed height with one child centred in it.
QWidget* centredBox(QWidget* child, int top, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, top, 0, 0);
    row->addStretch(1);
    row->addWidget(child);
    row->addStretch(1);
    return box;
}

// A growing thread changes the scroll bar's range on every line, yet its slider mostly stays
// where it was drawn (at the bottom, at its smallest length): it is drawn again only when
// what it shows changed.
class ThreadScrollBar : public QScrollBar {
public:
    explicit ThreadScrollBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {}

    // Range, page and value at once, compared with what is drawn once they all hold (a taller
    // range alone takes the slider off the end it is drawn at, until the value follows).
    void settle(int maximum, int page, int value) {
        holding_ = true;
        setRange(0, maximum);
        setPageStep(page);
        setValue(value);
        holding_ = false;
        if (std::exchange(held_, std::nullopt))
            redraw(SliderValueChange);
    }

protected:
    struct Look {
        QRect slider;
        bool atStart = false;
        bool atEnd = false;
        QSize size;
        bool operator==(const Look&) const = default;
    };
    Look look() const {
        QStyleOptionSlider option;
        initStyleOption(&option);
        return {style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
                value() == minimum(), value() == maximum(), size()};
    }
    void sliderChange(SliderChange change) override {
        if (holding_ && change != SliderOrientationChange) {
            held_ = change;
            return;
        }
        redraw(change);
    }
    void redraw(SliderChange change) {
        if (!drawn_) {
            QScrollBar::sliderChange(change);
            return;
        }
        const Look now = look();
        if (*drawn_ == now)
            return;
        if (change == SliderOrientationChange || now.size != drawn_->size || now.atStart != drawn_->atStart ||
            now.atEnd != drawn_->atEnd || style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, this)) {
            QScrollBar::sliderChange(change);
            return;
        }
        // Only the slider moved or changed length, over a groove that looks the same: its old
        // and new places are drawn again, not every row of the bar.
        update((drawn_->slider | now.slider).adjusted(-2, -2, 2, 2));
    }
    void paintEvent(QPaintEvent* event) override {
        drawn_ = look();
        QScrollBar::paintEvent(event);
    }
    void changeEvent(QEvent* event) override {
        // A new style, palette or state draws anew, and the next change is compared afresh.
        drawn_.reset();
        QScrollBar::changeEvent(event);
    }

private:
    std::optional<Look> drawn_;
    bool holding_ = false;
    std::optional<SliderChange> held_;
};

} // namespace

ChatThreadView::ChatThreadView(ChatHub* hub, VoiceNotePlayer* player, const ChatKey& key,
                               ThreadScrollState* scroll, QWidget* parent,
                               MessageRow::VoiceNoteViewFactory voiceNote)
    : QAbstractScrollArea(parent), hub_(hub), player_(player), voiceNote_(std::move(voiceNote)), key_(key),
      scroll_(scroll) {
    setObjectName(QStringLiteral("chatThread"));
    setAccessibleName(QStringLiteral("Messages"));
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { showFocused(now); });
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBar(new ThreadScrollBar(this));
    verticalScrollBar()->setSingleStep(40);
    viewport()->setAutoFillBackground(false);
    // paintEvent fills the whole viewport, which lets a scroll move its pixels.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    content_ = new QWidget(viewport());
    content_->setObjectName(QStringLiteral("threadContent"));
    // It draws nothing itself: grown taller, only the new part is drawn.
    content_->setAttribute(Qt::WA_StaticContents);
    jump_ = new JumpToNewestButton(this);
    connect(jump_, &QAbstractButton::clicked, this, [this] { scrollToBottom(true); });
    frameTimer_.setSingleShot(true);
    frameTimer_.setTimerType(Qt::PreciseTimer);
    connect(&frameTimer_, &QTimer::timeout, this, &ChatThreadView::refresh);
    layoutTimer_.setSingleShot(true);
    layoutTimer_.setInterval(0);
    connect(&layoutTimer_, &QTimer::timeout, this, &ChatThreadView::place);
    animation_.setDuration(150);
    animation_.setEasingCurve(QEasingCurve::OutCubic);
    connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        followBottom_ = false;
        setScrollY(v.toInt());
        rememberAnchor();
        place();
    });
    connect(&animation_, &QVariantAnimation::finished, this, [this] {
        followBottom_ = true;
        place();
    });
    if (scroll_)
        connect(scroll_, &ThreadScrollState::atBottomChanged, this,
                [this](bool atBottom) { jump_->follow(atBottom, messageCount_ > 0); });
    if (hub_) {
        // One message often changes the thread and the chat list at once: one refresh.
        connect(hub_, &ChatHub::threadChanged, this, &ChatThreadView::scheduleRefresh);
        connect(hub_, &ChatHub::connectionsChanged, this, &ChatThreadView::scheduleRefresh);
        connect(&hub_->voiceNotes(), &VoiceNoteStore::revisionChanged, this,
                &ChatThreadView::scheduleRefresh);
    }
    refresh();
}

ChatThreadView::~ChatThreadView() = default;

void ChatThreadView::setReceivedFolder(const std::optional<QString>& folder) {
    receivedFolder_ = folder;
    scheduleRefresh();
}

QString ChatThreadView::signature(const QList<ChatMessage>& visible, bool working, const QString& statusText,
                                  const std::optional<QString>& newestAnswerId, qsizetype actionsCount) {
    return signature(visible.size(), visible.isEmpty() ? nullptr : &visible.last(), working, statusText,
                     newestAnswerId, actionsCount);
}

QString ChatThreadView::signature(qsizetype visibleCount, const ChatMessage* newest, bool working,
                                  const QString& statusText, const std::optional<QString>& newestAnswerId,
                                  qsizetype actionsCount) {
    const QString bar = QStringLiteral("|");
    return QString::number(visibleCount) + bar + (newest ? newest->id : QString()) + bar +
           // The length, not the letters: counting graphemes read a 10 MB answer on every change.
           QString::number(newest ? newest->text.size() : 0) + bar +
           (working ? QStringLiteral("true") : QStringLiteral("false")) + bar + statusText + bar +
           newestAnswerId.value_or(QString()) + bar + QString::number(actionsCount);
}

int ChatThreadView::indexOf(const QString& key) const {
    return index_.value(key, -1);
}

MessageRow* ChatThreadView::row(const QString& rowKey) const {
    return qobject_cast<MessageRow*>(live_.value(rowKey));
}

QWidget* ChatThreadView::itemWidget(const QString& itemKey) const {
    for (auto it = live_.begin(); it != live_.end(); ++it) {
        if (it.key() == itemKey || it.key().startsWith(itemKey + QLatin1Char('|')))
            return it.value();
    }
    return nullptr;
}

QRect ChatThreadView::rowRect(const QString& rowKey) const {
    QWidget* w = live_.value(rowKey);
    return w ? w->geometry().translated(content_->pos()) : QRect();
}

int ChatThreadView::scrollY() const {
    return y_;
}
int ChatThreadView::contentHeight() const {
    return total_;
}

int ChatThreadView::contentWidth() const {
    return std::max(1, std::min(maxContentWidth, viewport()->width() - 2 * insetH));
}

int ChatThreadView::estimate(const Item& item) const {
    switch (item.kind) {
    case Kind::bottom:
        return 1;
    case Kind::spinner:
        return 76;
    case Kind::hint:
        return 200;
    case Kind::message: {
        const ChatMessage& m = item.data.message;
        const int perLine = std::max(10, contentWidth() / 7);
        // Line breaks counted in the first 512 characters and scaled to the whole: an estimate
        // until the row is measured, and opening a long thread reads no text twice for it.
        constexpr qsizetype kCounted = 512;
        const qsizetype counted = std::min(m.text.size(), kCounted);
        qsizetype breaks = QStringView(m.text).left(counted).count(u'\n');
        if (counted > 0 && counted < m.text.size())
            breaks = breaks * m.text.size() / counted;
        const qsizetype lines = m.text.size() / perLine + breaks + 1;
        int h = int(std::min<qsizetype>(lines, 20000)) * 18 + 20;
        h += int(m.attachments().size()) * 60 + (m.fileChanges().isEmpty() ? 0 : 44);
        return h;
    }
    default:
        return 24;
    }
}

int ChatThreadView::frameMs() const {
    const QScreen* s = screen();
    const qreal rate = s ? s->refreshRate() : 60.0;
    return rate >= 20 && rate <= 500 ? int(1000.0 / rate) : 16;
}

void ChatThreadView::scheduleRefresh() {
    if (refreshQueued_)
        return;
    refreshQueued_ = true;
    // A streamed answer sends chunks faster than the screen draws: a change within a frame
    // of rows changed in place is taken in at the next frame, so each frame lays out and
    // draws the thread once; any other change, or one after a quiet frame, at once.
    const qint64 since = lastRefresh_.isValid() ? lastRefresh_.elapsed() : std::numeric_limits<qint64>::max();
    const int frame = frameMs();
    if (since >= frame)
        QMetaObject::invokeMethod(this, &ChatThreadView::refresh, Qt::QueuedConnection);
    else
        frameTimer_.start(int(frame - since));
}

void ChatThreadView::applyPending() {
    // Not from inside a refresh (a screen reader told of a row changing as it is made).
    if (refreshQueued_ && !refreshing_)
        refresh();
}

ChatThreadView* ChatThreadView::showing(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* view = qobject_cast<ChatThreadView*>(const_cast<QWidget*>(w)))
            return view;
    }
    return nullptr;
}

void ChatThreadView::refresh() {
    const QScopedValueRollback<bool> busy(refreshing_, true);
    refreshQueued_ = false;
    frameTimer_.stop();
    lastRefresh_.invalidate();
    if (!hub_)
        return;
    const auto& thread = hub_->thread();
    const bool shown = thread && thread->key == key_;
    // The whole visible list is made only when the rows are compared with all of it.
    const qsizetype visibleCount = shown ? thread->visibleCount() : 0;
    const std::optional<ChatSummary> summary = hub_->summary(key_);
    const bool working = summary && summary->working;
    const std::optional<QString> newestAnswer = shown && !working ? thread->newestAnswerId() : std::nullopt;
    const std::optional<ChatConnection> connection = hub_->connection(key_.hostId);
    const std::optional<QString> folder = connection ? connection->folder() : std::nullopt;
    const bool remote = connection && connection->isRemote();
    qsizetype actions = 0;
    if (newestAnswer) {
        const QList<ChatMessage>& all = thread->messages();
        for (qsizetype i = all.size() - 1; i >= 0; --i) {
            if (all[i].id == *newestAnswer && thread->visibleIndex(i) >= 0) {
                actions = all[i].actions().size();
                break;
            }
        }
    }

    rememberAnchor();
    std::vector<Item> next;
    next.reserve(4);
    if (shown && thread->hasMore) {
        loadingEarlier_ = thread->loadingEarlier;
        next.push_back({Kind::loadEarlier, QStringLiteral("~earlier|") + (loadingEarlier_ ? "1" : "0"), {}});
    }
    if (shown && thread->error)
        next.push_back({Kind::error, QStringLiteral("~error|") + *thread->error, {}});
    if (visibleCount == 0) {
        if (!shown || thread->loading) {
            next.push_back({Kind::spinner, kSpinner, {}});
        } else if (!working) {
            ChatAgentKind agent = ChatAgentKind::claude;
            if (summary)
                agent = chatAgentFromRawValue(summary->agentType)
                            .value_or(chatAgentForSessionId(summary->sessionId));
            next.push_back({Kind::hint,
                            QStringLiteral("~hint|") + chatAgentRawValue(agent) + QLatin1Char('|') +
                                (connection ? connection->name : QString()) + (remote ? "|r" : "|l"),
                            {}});
        }
    }
    const VoiceNoteStore& notes = hub_->voiceNotes();
    auto makeData = [&](const ChatMessage& m) {
        MessageRowData d;
        d.message = m;
        d.folder = folder;
        // Only an answer with next steps shows them: one without keeps its row as it is when
        // the agent stops working (a reader's selection in it stays).
        d.showActions = newestAnswer && *newestAnswer == m.id && !m.actions().isEmpty();
        d.keptOnThisMac = remote;
        d.receivedFolder = remote ? receivedFolder_ : std::nullopt;
        if (m.role == QStringLiteral("user")) {
            d.voiceNote = notes.note(key_, m.id);
            if (d.voiceNote)
                d.voiceNoteURL = QDir(notes.directory()).filePath(QFileInfo(d.voiceNote->file).fileName());
        }
        return d;
    };
    auto keyOf = [](const ChatMessage& m) { return m.rowKey.isEmpty() ? m.id : m.rowKey; };
    std::vector<Item> suffix;
    if (working)
        suffix.push_back(
            {Kind::working, QStringLiteral("~working|") + (summary ? summary->statusText : QString()), {}});
    suffix.push_back({Kind::bottom, kBottom, {}});

    // Most changes (a streamed answer, a status) leave every row where it was: then only
    // the messages that changed are looked at again, and nothing else is rebuilt.
    const size_t prefix = next.size();
    const size_t messagesAt = prefix, suffixAt = prefix + size_t(visibleCount);
    bool inPlace = items_.size() == suffixAt + suffix.size();
    for (size_t j = 0; inPlace && j < prefix; ++j)
        inPlace = items_[j].key == next[j].key;
    for (size_t j = 0; inPlace && j < suffix.size(); ++j)
        inPlace = items_[suffixAt + j].key == suffix[j].key;
    // Voice notes are looked up again only when the store changed since.
    const bool notesChanged = notes.revision() != notesRevision_;
    notesRevision_ = notes.revision();
    // What every row shares is compared once, not once per row.
    const std::optional<QString> received = remote ? receivedFolder_ : std::nullopt;
    const bool sharedSame = rowsFolder_ == folder && rowsRemote_ == remote && rowsReceived_ == received;
    rowsFolder_ = folder;
    rowsRemote_ = remote;
    rowsReceived_ = received;
    // Whether a row shows what its message now asks for.
    const auto differs = [&](const Item& item, const ChatMessage& m) {
        const bool actionsShown =
            newestAnswer && MessageRowData::sameString(*newestAnswer, m.id) && !m.actions().isEmpty();
        // A message the thread still shares with its row is the same; only the one that
        // changed (a streamed answer) is compared field by field.
        return !((MessageRowData::shared(m, item.data.message) ||
                  MessageRowData::sameMessage(m, item.data.message)) &&
                 item.data.showActions == actionsShown &&
                 (sharedSame || (item.data.folder == folder && item.data.keptOnThisMac == remote &&
                                 item.data.receivedFolder == received)) &&
                 (!notesChanged || m.role != QStringLiteral("user") ||
                  item.data.voiceNote == notes.note(key_, m.id)));
    };
    // The rows that changed, by place among the visible messages.
    std::vector<std::pair<qsizetype, const ChatMessage*>> changed;
    QList<ChatMessage> visible;
    // The thread says which messages changed since the rows were compared with it: when
    // only those changed, and nothing all rows share, a streamed chunk looks at its own row
    // alone, not at every message of a long thread.
    std::optional<QList<qsizetype>> edits;
    if (inPlace && shown && rowsStamp_ && rowsNewestAnswer_ == newestAnswer && sharedSame && !notesChanged)
        edits = thread->changedSince(*rowsStamp_);
    if (edits) {
        const QList<ChatMessage>& all = thread->messages();
        for (const qsizetype at : std::as_const(*edits)) {
            const qsizetype i = thread->visibleIndex(at);
            if (i < 0)
                continue; // hidden before and still
            const Item& item = items_[messagesAt + size_t(i)];
            const ChatMessage& m = all[at];
            if (!MessageRowData::sameString(item.key, keyOf(m))) {
                edits.reset();
                changed.clear();
                break;
            }
            if (differs(item, m))
                changed.emplace_back(i, &m);
        }
    }
    if (!edits) {
        visible = shown ? thread->visibleMessages() : QList<ChatMessage>();
        // One pass over the thread (it may hold thousands): whether every row is still in
        // its place, and which of them changed.
        for (qsizetype i = 0; inPlace && i < visible.size(); ++i) {
            const Item& item = items_[messagesAt + size_t(i)];
            const ChatMessage& m = visible[i];
            inPlace = MessageRowData::sameString(item.key, keyOf(m));
            if (inPlace && differs(item, m))
                changed.emplace_back(i, &m);
        }
    }
    if (inPlace) {
        // Rows changed in place (a streamed chunk): a change soon after waits for the next frame.
        if (!changed.empty())
            lastRefresh_.start();
        for (const auto& [i, message] : changed) {
            Item& item = items_[messagesAt + size_t(i)];
            MessageRowData d = makeData(*message);
            QWidget* widget = live_.value(item.key);
            // Updated in place, the row answers its new height at once (see MessageRow::update).
            auto* r = qobject_cast<MessageRow*>(widget);
            if (widget && !(r && updateRow(r, d))) {
                live_.remove(item.key);
                widget->hide();
                widget->deleteLater();
            }
            item.data = std::move(d);
            item.height = -1;
            item.estimate = estimate(item);
            heightChanged(messagesAt + size_t(i));
        }
    } else {
        next.reserve(next.size() + size_t(visible.size()) + suffix.size());
        for (const ChatMessage& m : visible) {
            Item item{Kind::message, keyOf(m), {}};
            item.data = makeData(m);
            next.push_back(std::move(item));
        }
        for (Item& item : suffix)
            next.push_back(std::move(item));

        // Carry over what the last list measured and built, by key.
        QHash<QString, QWidget*> stillLive;
        QHash<QString, int> nextIndex;
        nextIndex.reserve(qsizetype(next.size()));
        for (size_t i = 0; i < next.size(); ++i) {
            Item& item = next[i];
            nextIndex.insert(item.key, int(i));
            const int old = indexOf(item.key);
            QWidget* widget = live_.take(item.key);
            if (old >= 0) {
                const Item& before = items_[size_t(old)];
                if (item.kind != Kind::message || before.data == item.data) {
                    item.height = before.height;
                    item.estimate = before.estimate;
                } else if (auto* r = qobject_cast<MessageRow*>(widget); r && updateRow(r, item.data)) {
                    item.estimate = before.estimate;
                    remeasure_ = true;
                } else if (widget) {
                    widget->hide();
                    widget->deleteLater();
                    widget = nullptr;
                }
            }
            if (item.height < 0 && item.estimate == 0)
                item.estimate = estimate(item);
            if (widget)
                stillLive.insert(item.key, widget);
        }
        for (QWidget* gone : std::as_const(live_)) {
            gone->hide();
            gone->deleteLater();
        }
        live_ = std::move(stillLive);
        items_ = std::move(next);
        index_ = std::move(nextIndex);
        topsStaleFrom_ = 0;
    }
    messageCount_ = visibleCount;
    rowsStamp_ = shown ? std::optional<quint64>(thread->stamp()) : std::nullopt;
    rowsNewestAnswer_ = newestAnswer;

    // The reading-position rules.
    const bool waiting = !shown || thread->loading;
    const bool waitingEnded = waiting_ && *waiting_ && !waiting;
    waiting_ = waiting;
    const QString sig = signature(visibleCount, shown ? thread->lastVisible() : nullptr, working,
                                  summary ? summary->statusText : QString(), newestAnswer, actions);
    const bool sigChanged = sig != signature_;
    signature_ = sig;
    const ChatMessage* firstShown = shown ? thread->firstVisible() : nullptr;
    const std::optional<QString> first =
        firstShown ? std::optional<QString>(keyOf(*firstShown)) : std::nullopt;
    if (waitingEnded) {
        if (scroll_)
            scroll_->markerAppeared();
        followBottom_ = true;
    } else if (sigChanged && scroll_ && scroll_->atBottom()) {
        followBottom_ = true;
        QPointer<ChatThreadView> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self && self->scroll_ && self->scroll_->atBottom()) {
                self->followBottom_ = true;
                self->place();
            }
        });
    }
    if (first != firstId_)
        firstRowRule(first);
    jump_->follow(scroll_ ? scroll_->atBottom() : true, messageCount_ > 0);
    place();
}

void ChatThreadView::firstRowRule(const std::optional<QString>& first) {
    if (firstId_ && first != firstId_ && scroll_ && !scroll_->atBottom() && indexOf(*firstId_) >= 0) {
        // Earlier messages went in front: the row the reader looked at keeps its place.
        anchorKey_ = *firstId_;
        anchorOffset_ = 0;
        followBottom_ = false;
    }
    firstId_ = first;
}

void ChatThreadView::recomputeTops() {
    if (tops_.size() != items_.size()) {
        tops_.resize(items_.size());
        topsStaleFrom_ = 0;
    }
    const size_t n = items_.size();
    size_t i = std::min(topsStaleFrom_, n);
    int y = i == 0 ? insetV : tops_[i - 1] + heightOf(items_[i - 1]) + spacing;
    for (; i < n; ++i) {
        tops_[i] = y;
        y += heightOf(items_[i]) + spacing;
    }
    topsStaleFrom_ = n;
    total_ = n == 0 ? 2 * insetV : tops_[n - 1] + heightOf(items_[n - 1]) + insetV;
}

void ChatThreadView::rememberAnchor() {
    if (items_.empty() || tops_.size() != items_.size())
        return;
    // The first item whose bottom is below the top edge.
    auto it = std::upper_bound(tops_.begin(), tops_.end(), y_);
    size_t i = it == tops_.begin() ? 0 : size_t(it - tops_.begin() - 1);
    if (tops_[i] + heightOf(items_[i]) <= y_ && i + 1 < items_.size())
        ++i;
    anchorKey_ = items_[i].key;
    anchorOffset_ = tops_[i] - y_;
}

void ChatThreadView::restoreAnchor() {
    const int i = indexOf(anchorKey_);
    if (i >= 0)
        y_ = tops_[size_t(i)] - anchorOffset_;
}

void ChatThreadView::place() {
    if (items_.empty())
        return;
    const int cw = contentWidth();
    if (cw != measuredWidth_) {
        // Heights are per width: measured again as rows come on screen.
        measuredWidth_ = cw;
        for (Item& item : items_) {
            item.height = -1;
            item.estimate = estimate(item);
        }
        topsStaleFrom_ = 0;
    }
    const int vh = viewport()->height();
    const int x = (viewport()->width() - cw) / 2;
    // A row whose content changed size answers its new height only once the layouts inside
    // it took the change, which they do through posted requests, one level at a time.
    if (remeasure_) {
        remeasure_ = false;
        for (int i = 0; i < 6; ++i)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    // What is on screen is always built; rows in the margin around it only within a small
    // budget per frame, so a frame that brings several rich rows near stays short.
    QElapsedTimer clock;
    clock.start();
    bool marginLeft = false;
    for (int pass = 0; pass < 6; ++pass) {
        recomputeTops();
        if (followBottom_)
            y_ = total_ - vh;
        else
            restoreAnchor();
        y_ = std::clamp(y_, 0, std::max(0, total_ - vh));
        const int from = y_ - margin, to = y_ + vh + margin;
        auto first = std::upper_bound(tops_.begin(), tops_.end(), from);
        size_t i = first == tops_.begin() ? 0 : size_t(first - tops_.begin() - 1);
        bool changed = false;
        marginLeft = false;
        for (; i < items_.size() && tops_[i] < to; ++i) {
            Item& item = items_[i];
            QWidget* w = live_.value(item.key);
            if (!w) {
                const bool onScreen = tops_[i] < y_ + vh && tops_[i] + heightOf(item) > y_;
                if (!onScreen && clock.elapsed() >= buildBudgetMs) {
                    marginLeft = true;
                    continue;
                }
                w = build(item);
                live_.insert(item.key, w);
                chainStale_ = true;
            }
            if (item.height < 0) {
                item.height = w->hasHeightForWidth() ? w->heightForWidth(cw) : w->sizeHint().height();
                if (item.height != item.estimate)
                    changed = true;
                heightChanged(i);
            }
        }
        if (!changed)
            break;
    }
    // Drop what went out of reach; the rest sits in one content widget that moves as a whole
    // when the thread scrolls.
    const int from = y_ - margin, to = y_ + vh + margin;
    int base = -1, end = 0;
    for (auto it = live_.begin(); it != live_.end();) {
        const int i = indexOf(it.key());
        const bool keep =
            i >= 0 && tops_[size_t(i)] < to && tops_[size_t(i)] + heightOf(items_[size_t(i)]) > from;
        if (keep) {
            const int top = tops_[size_t(i)];
            base = base < 0 ? top : std::min(base, top);
            end = std::max(end, top + heightOf(items_[size_t(i)]));
            ++it;
        } else {
            it.value()->hide();
            it.value()->deleteLater();
            it = live_.erase(it);
            chainStale_ = true;
        }
    }
    base = std::max(base, 0);
    // The content widget keeps its top while the rows built stay below it and near, so the
    // rows keep their place inside it and following a growing answer moves only it.
    if (base < base_ || base - base_ > 4 * std::max(vh, 1))
        base_ = base;
    const QRect target(x, base_ - y_, cw, std::max(1, end - base_));
    const QRect was = content_->geometry();
    // A move of the content is a scroll: what stays on screen is moved, not drawn again.
    // Qt moves no pixels over a part still to be drawn, so what this turn changed (a
    // streamed line) is drawn first, where it stands before the move.
    if (target.x() == was.x() && target.y() != was.y() && std::abs(target.y() - was.y()) < vh &&
        viewport()->isVisible() && viewport()->updatesEnabled()) {
        QCoreApplication::sendPostedEvents(window(), QEvent::UpdateRequest);
        viewport()->scroll(0, target.y() - was.y());
    }
    content_->setGeometry(target);
    for (auto it = live_.begin(); it != live_.end(); ++it) {
        const int i = indexOf(it.key());
        it.value()->setGeometry(0, tops_[size_t(i)] - base_, cw, heightOf(items_[size_t(i)]));
        if (!it.value()->isVisibleTo(content_))
            it.value()->show();
    }
    rememberAnchor();
    updateScrollBar();
    checkMarker();
    if (chainStale_)
        chainRows();
    if (marginLeft)
        scheduleLayout();
}

bool ChatThreadView::updateRow(MessageRow* row, const MessageRowData& data) {
    const auto parts = std::pair(row->nextSteps(), row->fileChanges());
    if (!row->update(data))
        return false;
    // New buttons (next steps, changed files) join the Tab chain in their row's place.
    if (std::pair(row->nextSteps(), row->fileChanges()) != parts)
        chainStale_ = true;
    return true;
}

void ChatThreadView::chainRows() {
    chainStale_ = false;
    // Rows are made as they come near the screen, and a new widget joins the end of the
    // window's Tab chain (after the composer): Tab goes from the thread into its rows top
    // to bottom instead, then on to what follows the thread.
    // Only the built rows, in thread order: the thread may hold thousands of items.
    std::vector<std::pair<int, QWidget*>> built;
    built.reserve(size_t(live_.size()));
    for (auto it = live_.begin(); it != live_.end(); ++it)
        built.emplace_back(indexOf(it.key()), it.value());
    std::sort(built.begin(), built.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QWidget* last = this;
    for (const auto& [index, w] : built) {
        QList<QWidget*> stops;
        if (w->focusPolicy() & Qt::TabFocus)
            stops << w;
        for (QWidget* c : w->findChildren<QWidget*>())
            if ((c->focusPolicy() & Qt::TabFocus) && !c->focusProxy())
                stops << c;
        for (QWidget* stop : std::as_const(stops)) {
            QWidget::setTabOrder(last, stop);
            last = stop;
        }
    }
}

void ChatThreadView::showFocused(QWidget* focused) {
    if (!focused || !content_->isAncestorOf(focused))
        return;
    // A part of a row reached by the keyboard is scrolled into sight.
    const int top = focused->mapTo(content_, QPoint(0, 0)).y() + base_;
    const int bottom = top + focused->height();
    const int vh = viewport()->height();
    constexpr int gap = 8;
    int y = y_;
    if (top < y_ + gap)
        y = top - gap;
    else if (bottom > y_ + vh - gap)
        y = std::min(top - gap, bottom - vh + gap);
    if (y == y_)
        return;
    animation_.stop();
    setScrollY(y);
    followBottom_ = false;
    rememberAnchor();
    place();
}

QWidget* ChatThreadView::build(Item& item) {
    QWidget* parent = content_;
    switch (item.kind) {
    case Kind::message: {
        auto* row = new MessageRow(item.data, player_, parent, voiceNote_);
        ++rowsMade_;
        const QString key = item.key;
        connect(row, &MessageRow::actionPressed, this, &ChatThreadView::actionRequested);
        connect(row, &MessageRow::retryPressed, this, &ChatThreadView::retryRequested);
        connect(row, &MessageRow::contentChanged, this, [this, key] {
            const int i = indexOf(key);
            if (i >= 0) {
                items_[size_t(i)].height = -1;
                heightChanged(size_t(i));
                remeasure_ = true;
                scheduleLayout();
            }
        });
        return row;
    }
    case Kind::loadEarlier: {
        auto* button = new QPushButton(
            loadingEarlier_ ? QStringLiteral("Loading…") : QStringLiteral("Load earlier messages"), parent);
        button->setObjectName(QStringLiteral("loadEarlier"));
        button->setFlat(true);
        button->setEnabled(!loadingEarlier_);
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QPushButton::clicked, this, [this] {
            if (hub_)
                hub_->loadEarlier();
        });
        return button;
    }
    case Kind::error: {
        auto* box = new QWidget(parent);
        box->setObjectName(QStringLiteral("threadError"));
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        auto* icon = new QLabel(box);
        icon->setPixmap(SymbolIcons::pixmap(QStringLiteral("exclamationmark.triangle"), 14, ViewStyle::red(),
                                            devicePixelRatioF()));
        row->addWidget(icon, 0, Qt::AlignTop);
        auto* text = new WrapLabel(item.key.mid(QStringLiteral("~error|").size()), box);
        text->setTextFormat(Qt::PlainText);
        text->setFont(ViewStyle::font(12));
        QPalette pal = text->palette();
        pal.setColor(QPalette::WindowText, ViewStyle::red());
        text->setPalette(pal);
        row->addWidget(text, 1);
        return box;
    }
    case Kind::spinner: {
        auto* box = centredBox(new BusySpinner(20), 60, parent);
        box->setObjectName(QStringLiteral("threadSpinner"));
        return box;
    }
    case Kind::hint: {
        const QStringList parts = item.key.split(QLatin1Char('|'));
        const ChatAgentKind agent = chatAgentFromRawValue(parts.value(1)).value_or(ChatAgentKind::claude);
        const QString name = parts.mid(2, parts.size() - 3).join(QLatin1Char('|'));
        return new EmptyChatHint(agent, name, parts.last() == QStringLiteral("r"), parent);
    }
    case Kind::working:
        return new WorkingRow(item.key.mid(QStringLiteral("~working|").size()), parent);
    case Kind::bottom: {
        auto* marker = new QWidget(parent);
        marker->setObjectName(QStringLiteral("threadBottom"));
        return marker;
    }
    }
    return new QWidget(parent);
}

void ChatThreadView::scheduleLayout() {
    // One timer, not a queued call per request: a layout done in between (layOutNow) stops
    // it, and nothing piles up in the event queue.
    if (!layoutTimer_.isActive())
        layoutTimer_.start();
}

void ChatThreadView::layOutNow() {
    if (refreshQueued_) {
        refresh();
        return;
    }
    layoutTimer_.stop();
    place();
}

void ChatThreadView::updateScrollBar() {
    settingScroll_ = true;
    QScrollBar* bar = verticalScrollBar();
    if (auto* own = dynamic_cast<ThreadScrollBar*>(bar)) {
        own->settle(std::max(0, total_ - viewport()->height()), viewport()->height(), y_);
    } else {
        bar->setRange(0, std::max(0, total_ - viewport()->height()));
        bar->setPageStep(viewport()->height());
        bar->setValue(y_);
    }
    settingScroll_ = false;
}

void ChatThreadView::setScrollY(int y) {
    y_ = std::clamp(y, 0, std::max(0, total_ - viewport()->height()));
}

void ChatThreadView::scrollContentsBy(int, int) {
    if (settingScroll_)
        return;
    animation_.stop();
    y_ = verticalScrollBar()->value();
    followBottom_ = y_ >= verticalScrollBar()->maximum() && markerVisible();
    rememberAnchor();
    place();
}

bool ChatThreadView::markerVisible() const {
    const int i = indexOf(kBottom);
    if (i < 0 || tops_.size() != items_.size())
        return false;
    const int top = tops_[size_t(i)];
    return top < y_ + viewport()->height() && top + 1 > y_;
}

void ChatThreadView::checkMarker() {
    const bool visible = markerVisible();
    if (visible == markerWasVisible_ || !scroll_)
        return;
    markerWasVisible_ = visible;
    if (visible)
        scroll_->markerAppeared();
    else
        scroll_->markerDisappeared();
}

void ChatThreadView::scrollToBottom(bool animated) {
    animation_.stop();
    if (!animated || !isVisible()) {
        followBottom_ = true;
        place();
        return;
    }
    recomputeTops();
    animation_.setStartValue(y_);
    animation_.setEndValue(std::max(0, total_ - viewport()->height()));
    animation_.start();
}

void ChatThreadView::followSubmitted() {
    if (scroll_)
        scroll_->markerAppeared();
    scrollToBottom(true);
}

void ChatThreadView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    const QSize s = jump_->size();
    jump_->move(width() - s.width() - 16 -
                    (verticalScrollBar()->isVisible() ? verticalScrollBar()->width() : 0),
                height() - s.height() - 16);
    jump_->raise();
    place();
}

void ChatThreadView::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    if (firstShown_)
        return;
    firstShown_ = true;
    // The first row as first shown counts as recorded, so that the first earlier page
    // keeps the reader's place too.
    if (messageCount_ > 0) {
        for (const Item& item : items_) {
            if (item.kind == Kind::message) {
                firstId_ = item.key;
                break;
            }
        }
    }
    followBottom_ = true;
    place();
}

bool ChatThreadView::viewportEvent(QEvent* event) {
    return QAbstractScrollArea::viewportEvent(event);
}

void ChatThreadView::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), ViewStyle::textBackground(palette()));
}

} // namespace tevra
