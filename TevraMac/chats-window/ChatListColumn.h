#pragma once

#include "ChatFilter.h"
#include "ChatKey.h"
#include "ChatSheet.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QToolButton;
class QStackedLayout;

namespace tevra {

class AccountModel;
class AppModel;
class ChatHub;
class ChatList;
class ComposeMenu;
class MainBanners;
class MainMenuButton;
class SearchField;

// The middle column of the chats page: the header row (main menu, search, compose and, in
// folders-only mode, "Link a phone"), the banners, and either the chat list or, while no
// connection is attached, what to do first. What it asks of the page it signals.
class ChatListColumn : public QWidget {
    Q_OBJECT

public:
    ChatListColumn(AppModel* model, ChatHub* hub, AccountModel* account, const ChatFilter& filter,
                   bool foldersOnly, QWidget* parent = nullptr);

    void setFilter(const ChatFilter& filter);
    void setFoldersOnly(bool foldersOnly);
    const ChatFilter& filter() const { return filter_; }

    MainMenuButton* mainMenu() const { return mainMenu_; }
    SearchField* search() const { return search_; }
    ComposeMenu* compose() const { return compose_; }
    QToolButton* linkButton() const { return link_; }
    MainBanners* banners() const { return banners_; }
    ChatList* list() const { return list_; }
    // The empty column's widget while no connection is attached, else null.
    QWidget* emptyColumn() const;
    QString emptyHeadline() const;

signals:
    void sheetRequested(const ChatSheet& sheet);
    void deleteRequested(const ChatKey& key);
    void removeRequested(const QString& hostId);
    void renameRequested(const ChatKey& key);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void refreshEmpty();

    QPointer<AppModel> model_;
    QPointer<ChatHub> hub_;
    QPointer<AccountModel> account_;
    ChatFilter filter_;
    bool foldersOnly_;

    MainMenuButton* mainMenu_ = nullptr;
    SearchField* search_ = nullptr;
    ComposeMenu* compose_ = nullptr;
    QToolButton* link_ = nullptr;
    MainBanners* banners_ = nullptr;
    QStackedLayout* lower_ = nullptr;
    QWidget* empty_ = nullptr;
    QLabel* emptySymbol_ = nullptr;
    QLabel* emptyHeadline_ = nullptr;
    QLabel* emptyCaption_ = nullptr;
    QPushButton* chooseFolder_ = nullptr;
    ChatList* list_ = nullptr;
};

} // namespace tevra
