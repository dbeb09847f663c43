#pragma once

#include <QPointer>
#include <QScrollArea>

#include <functional>

class QLabel;
class QVBoxLayout;

namespace tevra {

class RelayModel;
class ChatHub;

// Folders-only mode with no phone paired yet: the pairing card of the main folder's QR
// offer and three steps to follow on the phone; without a code, why there is none and where
// to choose a relay.
class ConnectPhoneView : public QScrollArea {
    Q_OBJECT

public:
    // Builds the pairing card for the model's current offer (the phone views' card); the
    // card follows the offer itself, so it is made again only after another state.
    using CardFactory = std::function<QWidget*(RelayModel* model, QWidget* parent)>;

    ConnectPhoneView(RelayModel* model, ChatHub* hub, CardFactory card = {}, QWidget* parent = nullptr);

    // What the pairing area shows: "card", "starting", "waiting" (for the relay) or "noRelay"
    // (none to wait for: the page says where to choose one).
    QString pairingState() const;

private:
    void refresh();
    bool relayActive() const;

    QPointer<RelayModel> model_;
    QPointer<ChatHub> hub_;
    CardFactory cardFactory_;
    QVBoxLayout* area_ = nullptr;
    QWidget* shown_ = nullptr;
    QWidget* step3_ = nullptr;
    QString state_;
};

} // namespace tevra
