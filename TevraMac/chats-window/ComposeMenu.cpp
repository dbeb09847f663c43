#include "ComposeMenu.h"

#include "ChatHub.h"
#include "SymbolIcons.h"
#include "ViewStyle.h"

#include <QEvent>
#include <QMenu>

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
    connect(menu_, &QMenu::aboutToShow, this, &ComposeMenu::rebuild);
    if (hub_)
        connect(hub_, &ChatHub::connectionsChanged, this, &ComposeMenu::refresh);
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
    bool any = false;
    for (const ChatConnection& c : targets())
        any = any || usable(c);
    setEnabled(any);
    setIcon(SymbolIcons::icon(QStringLiteral("square.and.pencil"), ViewStyle::primary(palette())));
    rebuild();
}

void ComposeMenu::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange && menu_)
        setIcon(SymbolIcons::icon(QStringLiteral("square.and.pencil"), ViewStyle::primary(palette())));
    QToolButton::changeEvent(event);
}

} // namespace tevra
