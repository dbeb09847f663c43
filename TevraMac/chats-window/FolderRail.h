#pragma once

#include "ChatFilter.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace tevra {

class ChatHub;
class RailBackground;
class RailItem;

// The narrow column at the page's left edge: "All chats", one item per connection with
// its unread badge or status dot, and Settings. Choosing an item sets the stored filter.
class FolderRail : public QWidget {
    Q_OBJECT

public:
    FolderRail(ChatHub* hub, const QString& storedFilter, QWidget* parent = nullptr);

    // The stored filter string; the selected item follows it as resolved against the
    // hub's connections.
    void setStoredFilter(const QString& stored);
    QString storedFilter() const { return stored_; }
    ChatFilter filterInForce() const;

    RailItem* allItem() const { return all_; }
    // The item of a connection, by host id; null when it has none.
    RailItem* item(const QString& hostId) const;
    QToolButton* settingsButton() const { return settings_; }

    // "folder-" and the host id without one leading "remote:".
    static QString identifier(const QString& hostId);

signals:
    // Written to the stored filter: "all" or a host id, also when it is already selected.
    void filterChosen(const QString& stored);
    void settingsRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void scheduleRefresh();

    QPointer<ChatHub> hub_;
    QString stored_;
    RailBackground* background_ = nullptr;
    RailItem* all_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* items_ = nullptr;
    QHash<QString, RailItem*> byHost_;
    QStringList order_;
    QToolButton* settings_ = nullptr;
    bool refreshPending_ = false;
};

} // namespace tevra
