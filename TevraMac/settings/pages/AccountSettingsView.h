#pragma once

#include "AccountSnapshot.h"
#include "LinkedPhone.h"
#include "RefreshingPage.h"

#include <QDateTime>
#include <QPointer>

#include <QDialog>
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tevra {

class AccountModel;
class LogoutFlow;
class BusySpinner;

// The Account page: while logged in, who is logged in, this Mac's name, the phones linked
// with it and the logout (asked for in the logout sheet first); without an account service a
// short note; otherwise how to log in, with a button that brings the login QR code forward.
class AccountSettingsView : public RefreshingPage {
    Q_OBJECT

public:
    AccountSettingsView(LogoutFlow* logout, AccountModel* account, bool confirmingLogout = false,
                        QWidget* parent = nullptr);

    bool confirmingLogout() const { return confirmingLogout_; }
    void setConfirmingLogout(bool on);
    QDialog* logoutSheet() const { return sheet_; }

    // The phone's subtitle and its status ("Online", "Last seen …", "Offline"), joined by " · ".
    static QString phoneDetail(const LinkedPhone& phone, const QDateTime& now = QDateTime::currentDateTime());
    // This computer's name: the account's device name, else the computer's host name, else "This computer".
    static QString macName(const AccountSnapshot& snapshot);
    // Brings the first window that is not the settings window to the front.
    static void showMainWindow();

    // The layout shown: "loggedIn", "foldersOnly" or "login".
    QString layoutShown() const { return layout_; }
    QPushButton* logoutButton() const { return logout_; }
    QPushButton* showQRButton() const { return showQR_; }
    QWidget* loggingOutRow() const { return loggingOutRow_; }

protected:
    void refresh() override;

private:
    void build();
    void addCard(QWidget* card);
    QWidget* profileCard();
    QWidget* thisMacCard();
    QWidget* phonesCard();
    QWidget* logoutCard();
    QWidget* foldersOnlyCard();
    QWidget* loginCard(bool linking);
    void presentSheet();

    QPointer<LogoutFlow> logoutFlow_;
    QPointer<AccountModel> account_;
    bool confirmingLogout_ = false;
    QPointer<QDialog> sheet_;
    AccountSnapshot drawn_;
    bool drawnLoggingOut_ = false;
    bool drawnOnce_ = false;
    QString layout_;
    QWidget* content_ = nullptr;
    QVBoxLayout* contentLayout_ = nullptr;
    QPushButton* logout_ = nullptr;
    QPushButton* showQR_ = nullptr;
    QWidget* loggingOutRow_ = nullptr;
};

} // namespace tevra
