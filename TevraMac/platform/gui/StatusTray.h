#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace tevra {

// The application's item in the desktop's tray: an icon with a tool tip and a menu of an
// informational line, "Open Tevra", "Settings…" and "Quit Tevra". Where the desktop has no
// tray the item is simply not shown; the application keeps its window reachable itself.
class StatusTray : public QObject {
    Q_OBJECT

public:
    explicit StatusTray(QObject* parent = nullptr);
    ~StatusTray() override;

    static bool isAvailable();
    // Shows the item (where there is a tray).
    void show();

    // The icon, the tool tip (also the item's accessible text) and the first menu line.
    void setStatus(const QIcon& icon, const QString& toolTip, const QString& summary);

    QMenu* menu() const { return menu_; }
    QAction* infoAction() const { return info_; }
    QSystemTrayIcon* icon() const { return tray_; }
    QString toolTip() const;

signals:
    void openRequested();
    void settingsRequested();
    void quitRequested();

private:
    QSystemTrayIcon* tray_ = nullptr;
    QMenu* menu_ = nullptr;
    QAction* info_ = nullptr;
};

} // namespace tevra
