#pragma once

#include "ChatConnection.h"

#include <QDialog>
#include <QPointer>
#include <QSet>
#include <QString>

#include <optional>

class QLabel;
class QTimer;
class QPushButton;

namespace tevra {

class RelayModel;
class BusySpinner;
class Card;
class ChatHub;
class InlineError;
class PairingCard;
class RelayCard;

// Pairs a phone with one folder of this computer: the folder's pairing QR code (or why it is not
// there yet) and the relay card. The primary host's offer is the relay model's; every
// other folder's is its connection's in the chat hub. It closes itself once a phone pairs.
class LinkPhoneSheet : public QDialog {
    Q_OBJECT

public:
    static constexpr int kWidth = 620;
    // How long the sheet waits for a relay that is being connected before it says it does
    // not answer.
    static constexpr int kRelayPatienceMs = 30000;

    LinkPhoneSheet(RelayModel* model, ChatHub* hub, const QString& hostId, QWidget* parent = nullptr);

    const QString& hostId() const { return hostId_; }
    // The name in the title: the connection's, else the last component of the host id.
    QString folderName() const;
    bool isPrimary() const;
    // The waiting card's label for a connection (or none).
    static QString waitingLabel(const std::optional<ChatConnection>& connection);
    // A running folder host of this computer that uses no relay: no code will come.
    static bool hasNoRelay(const std::optional<ChatConnection>& connection);
    // A folder of this computer whose host runs with its relay up: a code can be asked for.
    static bool relayUp(const std::optional<ChatConnection>& connection);
    // The relay card's tick: only where its words say a phone (or the remote computer) is
    // connected, not for a relay that still waits for one.
    static bool relayCardTick(const std::optional<ChatConnection>& connection);

    QLabel* title() const { return title_; }
    InlineError* connectionError() const { return error_; }
    // The card shown, or null while the waiting card is shown.
    PairingCard* pairingCard() const;
    Card* waitingCard() const { return waiting_; }
    QLabel* intro() const { return intro_; }
    void setRelayPatience(int ms);
    // The relay was waited for in vain: the sheet no longer spins for it.
    bool gaveUpOnRelay() const { return gaveUp_; }
    QLabel* waitingText() const { return waitingText_; }
    QLabel* waitingDetail() const { return waitingDetail_; }
    BusySpinner* waitingSpinner() const { return spinner_; }
    RelayCard* relayCard() const { return relay_; }
    // Asks the host for a code again after it could not give one.
    QPushButton* retryButton() const { return retry_; }
    QPushButton* doneButton() const { return done_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void redraw();
    // Closes the sheet when the connection lists a phone it did not list when first seen.
    void closeOnNewPhone(const std::optional<ChatConnection>& connection);
    // The folder's offer request: the relay model's for the main folder, the phones
    // model's for the others.
    bool askingForCode() const;
    std::optional<QString> codeError() const;
    void askForCode();

    QPointer<RelayModel> model_;
    QPointer<ChatHub> hub_;
    QString hostId_;
    QLabel* title_ = nullptr;
    QPushButton* done_ = nullptr;
    InlineError* error_ = nullptr;
    PairingCard* card_ = nullptr;
    Card* waiting_ = nullptr;
    QLabel* waitingText_ = nullptr;
    QLabel* intro_ = nullptr;
    QTimer* patience_ = nullptr;
    int relayPatienceMs_ = kRelayPatienceMs;
    bool gaveUp_ = false;
    QLabel* waitingDetail_ = nullptr;
    BusySpinner* spinner_ = nullptr;
    RelayCard* relay_ = nullptr;
    QPushButton* retry_ = nullptr;
    // A code was asked for since the last one was shown: ask once, then offer "Try again".
    bool asked_ = false;
    std::optional<QSet<QString>> knownPhones_;
};

} // namespace tevra
