#pragma once

#include "AccountStatus.h"
#include "ChatsPage.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QSettings;
class QStackedLayout;

namespace tevra {

class AccountModel;
class AppModel;
class ChatHub;

// The main window's content: the login screen or the chats page, chosen from the account
// state on every change of either model, in the accent colour.
class RootView : public QWidget {
    Q_OBJECT

public:
    enum class Screen { login, chats };

    // The two screens, made afresh on every switch. Without a login maker a plain
    // placeholder says the screen is not there; without a chats page maker the page has
    // no parts.
    struct Parts {
        std::function<QWidget*(AppModel* model, AccountModel* account)> login;
        std::function<ChatsPage*(AppModel* model, ChatHub* hub, AccountModel* account, QWidget* parent)>
            chatsPage;
    };

    // The choice. A remembered login is lastLoggedIn true and logoutPending false.
    static Screen choose(AccountStatus status, bool loggingOut, bool rememberedLogin);
    // Reads "tevra.account.lastLoggedIn" and, only when that is true,
    // "tevra.account.logoutPending" (missing keys read as false).
    static bool rememberedLogin(QSettings& defaults);

    RootView(AppModel* model, AccountModel* account, Parts parts = {}, QWidget* parent = nullptr);

    Screen screen() const { return screen_; }
    // The chats page while it shows, else null.
    ChatsPage* chatsPage() const;
    // The login screen while it shows, else null.
    QWidget* loginView() const { return login_; }

public slots:
    // Decides again; the models' changes call it.
    void rebuild();

private:
    void drop(QWidget* view);

    QPointer<AppModel> model_;
    QPointer<AccountModel> account_;
    Parts parts_;
    QStackedLayout* stack_ = nullptr;
    Screen screen_ = Screen::login;
    bool decided_ = false;
    QPointer<ChatsPage> chats_;
    QPointer<QWidget> login_;
};

} // namespace tevra
