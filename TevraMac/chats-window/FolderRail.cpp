/*
 * Keeps a fixed-width column of filter items in step with the hub's connections and the stored
 * filter. A click only emits a signal; the selection moves once setStoredFilter() is called with
 * the new value. Hub signals pass through scheduleRefresh(), which merges them into one refresh()
 * on a later turn of the event loop, while a new filter or palette refreshes at once. refresh()
 * resolves the filter, then reuses, makes, drops and reorders the items held in byHost_, so that a
 * connection's widget lives as long as the connection is listed.
 */
#include "FolderRail.h"

#include "ChatHub.h"
#include "HostKind.h"
#include "RailBackground.h"
#include "RailItem.h"
#include "Shortcuts.h"
#include "SymbolIcons.h"
#include "ViewStyle.h"

#include <QEvent>
#include <QFrame>
#include <QPainter>
#include <QScrollArea>
#include <QSet>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace tevra {

namespace {

namespace text {
const char* const allChats = "All chats";
const char* const allHelp = "Every chat of every connection";
const char* const separator = " \u00B7 ";
const char* const settings = "Settings";
} // namespace text

QString t(const char* s) {
    return QString::fromUtf8(s);
}

constexpr int kRailWidth = 76;

class Divider : public QFrame {
public:
    explicit Divider(QWidget* parent) : QFrame(parent) {
        setProperty("tevraSeparator", true);
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), ViewStyle::separator(palette()));
    }
};

} // namespace

FolderRail::FolderRail(ChatHub* hub, const QString& storedFilter, QWidget* parent)
    : QWidget(parent), hub_(hub), stored_(storedFilter) {
    setFixedWidth(kRailWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    // It is in no layout: resizeEvent() gives it the rail's size and puts it below the other
    // children.
    background_ = new RailBackground(this);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);

    all_ = new RailItem(this);
    all_->setObjectName(QStringLiteral("folder-all"));
    connect(all_, &RailItem::clicked, this, [this] { emit filterChosen(QStringLiteral("all")); });
    stack->addSpacing(10 - 4);
    stack->addWidget(all_, 0, Qt::AlignHCenter);

    auto* dividerRow = new QHBoxLayout;
    dividerRow->setContentsMargins(14, 2, 14, 2);
    dividerRow->addWidget(new Divider(this));
    stack->addLayout(dividerRow);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(true);
    // Only its folders take the keyboard; the area itself is no stop of its own.
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    // Made without a parent, since setWidget() below hands it to the scroll area.
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    items_ = new QVBoxLayout(content);
    items_->setContentsMargins(0, 0, 0, 8);
    items_->setSpacing(4);
    // The stretch stays last, because refresh() inserts items at indexes before it. With few
    // connections it takes up the spare height and keeps them at the top.
    items_->addStretch(1);
    scroll_->setWidget(content);
    // The scroll area fills what it is given; the rail's own surface shows through.
    content->setAutoFillBackground(false);
    scroll_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    stack->addWidget(scroll_, 1);

    settings_ = new QToolButton(this);
    settings_->setObjectName(QStringLiteral("railSettings"));
    settings_->setAccessibleName(t(text::settings));
    settings_->setToolTip(Shortcuts::labelled(t(text::settings), Shortcuts::settings()));
    settings_->setAutoRaise(true);
    settings_->setFixedSize(40, 34);
    settings_->setIconSize(
        QSize(int(SymbolIcons::sideForPointSize(17)), int(SymbolIcons::sideForPointSize(17))));
    settings_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    connect(settings_, &QToolButton::clicked, this, &FolderRail::settingsRequested);
    stack->addWidget(settings_, 0, Qt::AlignHCenter);
    stack->addSpacing(10 - 4);

    if (hub_) {
        connect(hub_, &ChatHub::connectionsChanged, this, &FolderRail::scheduleRefresh);
        connect(hub_, &ChatHub::unreadChanged, this, &FolderRail::scheduleRefresh);
    }
    // Filled directly, not through the timer, so the items exist when the constructor returns.
    refresh();
}

void FolderRail::scheduleRefresh() {
    // A burst of changes (every folder of an account attached in turn) is drawn once.
    if (std::exchange(refreshPending_, true))
        return;
    // The rail is the timer's context, so the call is dropped when the rail is destroyed first.
    // The flag is tested again because a direct refresh() in the meantime clears it and has
    // already drawn the change.
    QTimer::singleShot(0, this, [this] {
        if (refreshPending_)
            refresh();
    });
}

QString FolderRail::identifier(const QString& hostId) {
    // "remote:abc" gives "folder-abc", and an id without the prefix is kept whole. One prefix is
    // cut, so "remote:remote:x" gives "folder-remote:x".
    const QString prefix = QStringLiteral("remote:");
    return QStringLiteral("folder-") + (hostId.startsWith(prefix) ? hostId.mid(prefix.size()) : hostId);
}

void FolderRail::setStoredFilter(const QString& stored) {
    if (stored_ == stored)
        return;
    // Set before refresh(), which reads it through filterInForce().
    stored_ = stored;
    refresh();
}

ChatFilter FolderRail::filterInForce() const {
    // Resolved anew at each call, so the result follows the connections of the moment while
    // stored_ keeps the string as it was given. Without a hub it is resolved against an empty
    // list.
    return ChatFilter::fromStorage(stored_).resolved(hub_ ? hub_->connections() : QList<ChatConnection>{});
}

RailItem* FolderRail::item(const QString& hostId) const {
    return byHost_.value(hostId);
}

void FolderRail::refresh() {
    // Cleared first: a queued call finds nothing left to do, and a change signalled from here on
    // can queue another.
    refreshPending_ = false;
    const ChatFilter filter = filterInForce();
    all_->setLook(RailItem::Look{t(text::allChats), QStringLiteral("bubble.left.and.bubble.right.fill"),
                                 hub_ ? hub_->totalUnread() : 0, filter.isAll(), t(text::allHelp),
                                 std::nullopt});

    const QList<ChatConnection> connections = hub_ ? hub_->connections() : QList<ChatConnection>{};
    QStringList order;
    for (const ChatConnection& c : connections)
        order << c.id;
    const QSet<QString> present(order.cbegin(), order.cend());
    // Items of connections that went away go; the others keep their widget.
    for (auto it = byHost_.begin(); it != byHost_.end();) {
        if (!present.contains(it.key())) {
            // Deleting the widget also takes it out of the layout and ends its connections.
            // erase() then returns the next valid iterator, so the loop must not advance by itself
            // here.
            delete it.value();
            it = byHost_.erase(it);
        } else {
            ++it;
        }
    }
    for (int i = 0; i < connections.size(); ++i) {
        const ChatConnection& c = connections[i];
        RailItem* item = byHost_.value(c.id);
        if (!item) {
            item = new RailItem;
            byHost_.insert(c.id, item);
            // The click comes long after this loop, when the list that c refers to is gone, so the
            // lambda holds its own copy of the id.
            const QString id = c.id;
            connect(item, &RailItem::clicked, this, [this, id] { emit filterChosen(id); });
        }
        item->setObjectName(identifier(c.id));
        // The primary connection gets the filled folder and others the plain one, but a remote's
        // host kind overrides either.
        QString symbol = c.isPrimary ? QStringLiteral("folder.fill") : QStringLiteral("folder");
        if (c.remote)
            symbol = HostKind::symbol(c.remote->hostKind);
        // hub_ needs no test here: without a hub the list of connections is empty and the loop
        // body is not reached.
        item->setLook(RailItem::Look{c.name, symbol, hub_->unreadCount(c.id),
                                     filter.kind == ChatFilter::Kind::connection && filter.hostId == c.id,
                                     c.name + t(text::separator) + c.statusLine(), c.dot()});
        // Positions before i are already right, so comparing this one is enough. When A, B, C
        // becomes C, A, B, C is moved to 0 in the first round, and A and B are then found in place
        // and left alone.
        QLayoutItem* placed = items_->itemAt(i);
        if (!placed || placed->widget() != item) {
            items_->removeWidget(item);
            items_->insertWidget(i, item, 0, Qt::AlignHCenter);
        }
    }
    order_ = order;
    // Tab goes down the rail: All chats, the folders in their order, then Settings (items
    // made later would otherwise come after everything else in the window).
    QWidget* previous = all_;
    for (const QString& id : std::as_const(order)) {
        RailItem* item = byHost_.value(id);
        setTabOrder(previous, item);
        previous = item;
    }
    setTabOrder(previous, settings_);
    // The icon is made in a colour of the current palette, so it has to be made again when the
    // palette changes.
    settings_->setIcon(SymbolIcons::icon(QStringLiteral("gearshape"), ViewStyle::secondary(palette())));
}

void FolderRail::resizeEvent(QResizeEvent* event) {
    background_->setGeometry(rect());
    background_->lower();
    QWidget::resizeEvent(event);
}

void FolderRail::changeEvent(QEvent* event) {
    // settings_ is the last widget the constructor makes. While it is null the rail is half built,
    // and refresh() would use pointers that are not set yet.
    if (event->type() == QEvent::PaletteChange && settings_)
        refresh();
    QWidget::changeEvent(event);
}

} // namespace tevra
