#include "ComposeMenu.h"

#include "ChatHub.h"
#include "SymbolIcons.h"
#include "ViewStyle.h"

#include <QEvent>
#include <QMenu>
#include <QTimer>

#include <utility>

namespace tevra {

namespace {

namespace text {
const char* const newChat = "New chat";
const char* const newPrefix = "New ";
const char* const chatSuffix = " chat";
} // namespace text

} // namespace

ComposeMenu::ComposeMenu(ChatHub* hub, const ChatFilter& filter, QWidget* parent)
    : QToolButton(parent), hub_(hub), filter_(filter) {
    setObjectName(QStringLiteral("composeChat"));
    setAccessibleName(QString::fromLatin1(text::newChat));
    setToolTip(QString::fromLatin1(text::newChat));
    setPopupMode(QToolButton::InstantPopup);
    setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 2px; background: transparent; }"
                                 "QToolButton::menu-indicator { image: none; width: 0px; }"));
    setIconSize(QSize(18, 18));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    menu_ = new QMenu(this);
    setMenu(menu_);
    // The folders' submenus are made when the menu opens: a change of the connections costs
    // only the button's state, however many folders there are.
    connect(menu_, &QMenu::aboutToShow, this, &ComposeMenu::rebuild);
    setIcon(SymbolIcons::icon(QStringLiteral("square.and.pencil"), ViewStyle::primary(palette())));
    if (hub_)
        connect(hub_, &ChatHub::connectionsChanged, this, [this] {
            // Once for a burst of changes (every folder of an account attached in turn).
            if (std::exchange(refreshPending_, true))
                return;
            QTimer::singleShot(0, this, [this] {
                if (refreshPending_)
                    refresh();
            });
        });
    refresh();
}

void ComposeMenu::setFilter(const ChatFilter& filter) {
    if (filter_ == filter)
        return;
    filter_ = filter;
    refresh();
}

bool ComposeMenu::usable(const ChatConnection& c) {
    return c.hostState.isReady() && (!c.remote || c.remote->status == QStringLiteral("online"));
}

QList<ChatConnection> ComposeMenu::targets() const {
    if (!hub_)
        return {};
    if (filter_.kind == ChatFilter::Kind::connection) {
        if (auto c = hub_->connection(filter_.hostId))
            return {*c};
    }
    return hub_->connections();
}

void ComposeMenu::addAgents(QMenu* menu, const ChatConnection& connection) {
    const QString hostId = connection.id;
    for (ChatAgentKind kind : allChatAgentKinds()) {
        QAction* a = menu->addAction(QString::fromLatin1(text::newPrefix) + ChatSummary::agentName(kind) +
                                     QString::fromLatin1(text::chatSuffix));
        connect(a, &QAction::triggered, this, [this, hostId, kind] {
            if (hub_)
                hub_->createChat(hostId, kind);
        });
    }
}

void ComposeMenu::rebuild() {
    const QList<ChatConnection> list = targets();
    // Chat list updates change the connections often; the menu only follows what it shows.
    QStringList shape;
    for (const ChatConnection& c : list)
        shape << c.id << c.name << (usable(c) ? QStringLiteral("1") : QStringLiteral("0"));
    if (shape == shape_ && !menu_->isEmpty())
        return;
    shape_ = shape;
    // clear() deletes the actions but not the folders' submenus, which are the menu's children:
    // each rebuild would leave one per folder behind.
    for (QAction* action : menu_->actions()) {
        if (QMenu* sub = action->menu())
            sub->deleteLater();
    }
    menu_->clear();
    if (list.size() == 1) {
        addAgents(menu_, list.first());
        return;
    }
    for (const ChatConnection& c : list) {
        QMenu* sub = menu_->addMenu(ViewStyle::menuText(c.name));
        sub->setEnabled(usable(c));
        addAgents(sub, c);
    }
}

QMenu* ComposeMenu::openFor(const std::optional<QString>& hostId) {
    if (!isEnabled() || !isVisible())
        return nullptr;
    QMenu* menu = menu_;
    const QList<ChatConnection> list = targets();
    if (hostId && list.size() > 1) {
        for (const ChatConnection& c : list) {
            if (c.id != *hostId || !usable(c))
                continue;
            if (folderMenu_)
                folderMenu_->deleteLater();
            folderMenu_ = new QMenu(this);
            // Not the button's own menu, so it takes no name from it: a screen reader says this one.
            folderMenu_->setAccessibleName(QString::fromLatin1(text::newChat));
            folderMenu_->setAttribute(Qt::WA_DeleteOnClose);
            addAgents(folderMenu_, c);
            menu = folderMenu_;
            break;
        }
    }
    if (menu == menu_)
        rebuild();
    menu->popup(mapToGlobal(QPoint(0, height())));
    if (!menu->actions().isEmpty())
        menu->setActiveAction(menu->actions().first());
    return menu;
}

void ComposeMenu::refresh() {
    refreshPending_ = false;
    bool any = false;
    for (const ChatConnection& c : targets())
        any = any || usable(c);
    setEnabled(any);
}

void ComposeMenu::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange && menu_)
        setIcon(SymbolIcons::icon(QStringLiteral("square.and.pencil"), ViewStyle::primary(palette())));
    QToolButton::changeEvent(event);
}

} // namespace tevra
