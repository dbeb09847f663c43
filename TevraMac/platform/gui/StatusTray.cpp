/*
 * Builds the tray item and its menu once, in the constructor, and turns clicks into signals,
 * leaving the action itself to whoever is connected. Later changes go through setStatus(), which
 * updates the icon, the tool tip and the menu's first line together.
 */
#include "StatusTray.h"

#include "Shortcuts.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>

namespace tevra {

StatusTray::StatusTray(QObject* parent) : QObject(parent) {
    menu_ = new QMenu;
    menu_->setObjectName(QStringLiteral("statusMenu"));
    // The informational line has no action: the menu shows it disabled.
    info_ = menu_->addAction(QString());
    info_->setEnabled(false);
    menu_->addSeparator();
    QAction* open = menu_->addAction(QStringLiteral("Open Tevra"));
    open->setObjectName(QStringLiteral("statusOpen"));
    connect(open, &QAction::triggered, this, &StatusTray::openRequested);
    QAction* settings = menu_->addAction(QStringLiteral("Settings…"));
    settings->setObjectName(QStringLiteral("statusSettings"));
    connect(settings, &QAction::triggered, this, &StatusTray::settingsRequested);
    menu_->addSeparator();
    QAction* quit = menu_->addAction(QStringLiteral("Quit Tevra"));
    quit->setObjectName(QStringLiteral("statusQuit"));
    quit->setShortcut(Shortcuts::quit());
    connect(quit, &QAction::triggered, this, &StatusTray::quitRequested);

    tray_ = new QSystemTrayIcon(this);
    tray_->setContextMenu(menu_);
    // A plain click on the item opens the window, as tray items do on Linux desktops.
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Other reasons, such as the right click that brings up the menu, must not open the window
        // as well.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            emit openRequested();
    });
}

StatusTray::~StatusTray() {
    // setContextMenu() does not take ownership and the menu has no parent, so it is deleted here;
    // tray_ is a child and goes afterwards with the QObject base.
    delete menu_;
}

bool StatusTray::isAvailable() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void StatusTray::show() {
    tray_->show();
}

void StatusTray::setStatus(const QIcon& icon, const QString& toolTip, const QString& summary) {
    tray_->setIcon(icon);
    tray_->setToolTip(toolTip);
    // A single "&" in menu text marks a shortcut letter and is not shown; "A & B" is set as "A &&
    // B" to read correctly.
    info_->setText(QString(summary).replace(QLatin1Char('&'), QStringLiteral("&&")));
}

QString StatusTray::toolTip() const {
    return tray_->toolTip();
}

} // namespace tevra
