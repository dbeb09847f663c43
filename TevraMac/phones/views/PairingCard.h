#pragma once

#include "Card.h"
#include "PairingPresentation.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace tevra {

class RelayModel;
class InlineError;

// One phone-pairing offer of a folder's host: the QR code a phone scans, the pairing code to
// type instead, copy buttons for the code and the whole invitation, and the regenerate
// button. It shows values and reports the click; the offer and its renewal are the caller's.
class PairingCard : public Card {
    Q_OBJECT

public:
    struct Values {
        PairingPresentation pairing;
        bool isRegenerating = false;
        std::optional<QString> error;
        bool canRegenerate = false;
        std::function<void()> onRegenerate;
        bool showsHeading = false;
    };

    static constexpr int kQRSide = 180;

    explicit PairingCard(Values values, QWidget* parent = nullptr);
    // Over the relay model's own offer: regenerating, error and readiness come from
    // the model, and follow it for as long as the card lives; so does the offer while the
    // model has one.
    PairingCard(RelayModel* model, const PairingPresentation& pairing, bool showsHeading,
                QWidget* parent = nullptr);

    // The model's values for this offer, as the convenience form takes them.
    static Values valuesOf(RelayModel* model, const PairingPresentation& pairing, bool showsHeading);

    const Values& values() const { return values_; }
    void setValues(Values values);

    QLabel* qrImage() const { return qr_; }
    QPushButton* regenerateButton() const { return regenerate_; }
    InlineError* error() const { return error_; }

private:
    void build();
    void redraw();

    Values values_;
    QPointer<RelayModel> model_;
    QLabel* headline_ = nullptr;
    QLabel* lead_ = nullptr;
    QLabel* qr_ = nullptr;
    QLabel* code_ = nullptr;
    QPushButton* regenerate_ = nullptr;
    QLabel* session_ = nullptr;
    InlineError* error_ = nullptr;
};

} // namespace tevra
