#pragma once

#include "Card.h"
#include "DisclosureButton.h"

#include <QPointer>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tevra {

class RelayModel;
class InlineError;

// How phones reach this Mac (the relay), whether the folder is connected to it, and a
// custom relay endpoint with its own token for every folder. The two fields edit the
// relay model's values; nothing is applied until "Apply and reconnect".
class RelayCard : public Card {
    Q_OBJECT

public:
    RelayCard(RelayModel* model, const QString& status, bool connected, QWidget* parent = nullptr);

    void setStatus(const QString& status, bool connected);
    const QString& status() const { return status_; }
    bool connected() const { return connected_; }

    QToolButton* disclosure() const { return disclosure_; }
    QWidget* customRelay() const { return custom_; }
    QLineEdit* endpointField() const { return endpoint_; }
    QLineEdit* tokenField() const { return token_; }
    QPushButton* applyButton() const { return apply_; }
    QLabel* statusLabel() const { return statusText_; }
    // Why the endpoint was refused, right under it.
    InlineError* endpointError() const { return endpointError_; }

private:
    void drawStatus();
    void pullFields();
    void showEndpointError();

    QPointer<RelayModel> model_;
    QString status_;
    bool connected_ = false;
    QLabel* statusIcon_ = nullptr;
    QLabel* statusText_ = nullptr;
    DisclosureButton* disclosure_ = nullptr;
    QWidget* custom_ = nullptr;
    QLineEdit* endpoint_ = nullptr;
    InlineError* endpointError_ = nullptr;
    QLineEdit* token_ = nullptr;
    QPushButton* apply_ = nullptr;
};

} // namespace tevra
