#pragma once

#include "ConnectionStatus.h"
#include "RevokeConfirmation.h"

#include <QDialog>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QString>

#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace tevra {

class AccountModel;
class RelayModel;
class Card;
class ChatHub;
class InlineError;

// The phones paired with one folder host, each with a button that disconnects and revokes
// it, and one for all of them. A revoked phone leaves the whole computer: the relay model
// revokes it on its host and the chat hub on every other. Both buttons ask first.
class PhonesSheet : public QDialog {
    Q_OBJECT

public:
    static constexpr int kWidth = 560;
    static constexpr int kScrollFrom = 5;
    static constexpr int kScrollHeight = 320;
    // The most phones listed one by one; a line counts the others, which revoking all covers.
    static constexpr int kMostCards = 200;
    static constexpr double kLinkDelaySeconds = 0.4;

    PhonesSheet(RelayModel* model, AccountModel* account, ChatHub* hub, const QString& hostId,
                QWidget* parent = nullptr);

    const QString& hostId() const { return hostId_; }
    QList<ConnectionStatus> devices() const;
    // The host is ready, and a remote one is "online".
    bool ready() const;

    const std::optional<RevokeConfirmation>& confirming() const { return confirming_; }
    void setConfirming(const std::optional<RevokeConfirmation>& confirmation);
    QMessageBox* confirmDialog() const { return confirmDialog_; }

    QLabel* title() const { return title_; }
    InlineError* connectionError() const { return error_; }
    Card* emptyCard() const { return empty_; }
    QScrollArea* scroller() const { return scroller_; }
    // One card per phone, in the order of the devices.
    QList<Card*> phoneCards() const;
    QPushButton* revokeAllButton() const { return revokeAll_; }
    QPushButton* linkButton() const { return link_; }
    QLabel* emptyDetail() const { return emptyDetail_; }
    // A phone can be linked to a folder by its QR code in this account state: folders-only
    // mode. Signed in to the account, phones come through the account instead.
    bool canLink() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void redraw();
    void rebuildList(const QList<ConnectionStatus>& devices);
    Card* phoneCard(const ConnectionStatus& device, QWidget* parent);
    void showConfirmDialog();

    QPointer<RelayModel> model_;
    QPointer<AccountModel> account_;
    QPointer<ChatHub> hub_;
    QString hostId_;
    std::optional<RevokeConfirmation> confirming_;
    std::optional<QList<ConnectionStatus>> shownDevices_;

    QLabel* title_ = nullptr;
    InlineError* error_ = nullptr;
    Card* empty_ = nullptr;
    QPushButton* link_ = nullptr;
    QLabel* emptyDetail_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* listBox_ = nullptr;
    QScrollArea* scroller_ = nullptr;
    QWidget* listHolder_ = nullptr;
    QVBoxLayout* listHost_ = nullptr;
    QList<Card*> cards_;
    QList<QPushButton*> revokeButtons_;
    QPushButton* revokeAll_ = nullptr;
    QPointer<QMessageBox> confirmDialog_;
};

} // namespace tevra
