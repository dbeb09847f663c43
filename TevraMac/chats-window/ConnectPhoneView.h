#pragma once

#include <QPointer>
#include <QScrollArea>

#include <functional>

class QLabel;
class QVBoxLayout;

namespace tevra {

class AppModel;
class ChatHub;

// Folders-only mode with no phone paired yet: the pairing card of the main folder's QR
// offer and three steps to follow on the phone.
class ConnectPhoneView : public QScrollArea {
    Q_OBJECT

public:
    // Builds the pairing card for the model's current offer (the phone views' card); the
    // card follows the offer itself, so it is made again only after another state.
    using CardFactory = std::function<QWidget*(AppModel* model, QWidget* parent)>;

    ConnectPhoneView(AppModel* model, ChatHub* hub, CardFactory card = {}, QWidget* parent = nullptr);

    // What the pairing area shows: "card", "waiting" or "starting".
    QString pairingState() const;

private:
    void refresh();

    QPointer<AppModel> model_;
    QPointer<ChatHub> hub_;
    CardFactory cardFactory_;
    QVBoxLayout* area_ = nullptr;
    QWidget* shown_ = nullptr;
    QString state_;
};

} // namespace tevra
