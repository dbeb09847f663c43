#include "LinkPhoneSheet.h"

#include "SheetHeight.h"

#include "AppModel.h"
#include "BusySpinner.h"
#include "Card.h"
#include "ChatHub.h"
#include "InlineError.h"
#include "PairingCard.h"
#include "RelayCard.h"
#include "SecondaryText.h"
#include "ViewStyle.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tevra {

LinkPhoneSheet::LinkPhoneSheet(AppModel* model, ChatHub* hub, const QString& hostId, QWidget* parent)
    : QDialog(parent), model_(model), hub_(hub), hostId_(hostId) {
    setObjectName(QStringLiteral("linkPhoneSheet"));
    setFixedWidth(kWidth);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(16);

    auto* header = new QHBoxLayout;
    QFont titleFont = ViewStyle::title2();
    titleFont.setWeight(QFont::DemiBold);
    title_ = ViewStyle::label(QString(), titleFont, this);
    title_->setObjectName(QStringLiteral("linkPhoneTitle"));
    header->addWidget(title_, 1);
    done_ = new QPushButton(QStringLiteral("Done"), this);
    done_->setObjectName(QStringLiteral("linkPhoneDone"));
    done_->setDefault(true);
    connect(done_, &QPushButton::clicked, this, &QDialog::accept);
    header->addWidget(done_);
    stack->addLayout(header);

    stack->addWidget(SecondaryText::wrapping(
        QStringLiteral("Scan this QR code with Tevra on your phone. A phone already paired "
                       "with this computer gets every folder you add by itself, without a QR code."),
        ViewStyle::body(), this));
    error_ = new InlineError(QString(), this);
    error_->setObjectName(QStringLiteral("linkPhoneError"));
    stack->addWidget(error_);

    card_ = new PairingCard(PairingCard::Values{}, this);
    stack->addWidget(card_);
    waiting_ = new Card(this);
    waiting_->setObjectName(QStringLiteral("linkPhoneWaiting"));
    auto* waitRow = new QHBoxLayout;
    waitRow->setSpacing(10);
    waitRow->addWidget(new BusySpinner(BusySpinner::kSmall, waiting_));
    waitingText_ = ViewStyle::label(QString(), ViewStyle::body(), waiting_);
    waitRow->addWidget(waitingText_, 1);
    waiting_->addContent(waitRow);
    waiting_->addContent(SecondaryText::wrapping(
        QStringLiteral("The QR code appears once this folder is connected to the Tevra relay."),
        ViewStyle::body(), waiting_));
    stack->addWidget(waiting_);

    relay_ = new RelayCard(model_, QString(), false, this);
    stack->addWidget(relay_);
    // Height the sheet has beyond its content stays below it.
    stack->addStretch(1);

    if (model_) {
        for (auto signal :
             {&AppModel::pairingChanged, &AppModel::isRegeneratingPairingChanged,
              &AppModel::pairingErrorChanged, &AppModel::runtimeStateChanged,
              &AppModel::connectionErrorChanged, &AppModel::relayErrorChanged, &AppModel::relayStatusChanged})
            connect(model_, signal, this, &LinkPhoneSheet::redraw);
    }
    if (hub_) {
        for (auto signal :
             {&ChatHub::connectionsChanged, &ChatHub::pairingBusyChanged, &ChatHub::pairingErrorsChanged})
            connect(hub_, signal, this, &LinkPhoneSheet::redraw);
    }
    redraw();
}

QString LinkPhoneSheet::folderName() const {
    if (hub_) {
        if (const auto c = hub_->connection(hostId_))
            return c->name;
    }
    return QFileInfo(hostId_).fileName();
}

bool LinkPhoneSheet::isPrimary() const {
    if (!hub_)
        return false;
    if (const auto c = hub_->connection(hostId_))
        return c->isPrimary;
    return hub_->primaryHostId() == hostId_;
}

QString LinkPhoneSheet::waitingLabel(const std::optional<ChatConnection>& c) {
    if (c && c->hostState.isReady() && (!c->remote || c->remote->status == QLatin1String("online")))
        return QStringLiteral("Waiting for the relay…");
    return QStringLiteral("Starting ") + (c ? c->name : QStringLiteral("the host")) + QStringLiteral("…");
}

PairingCard* LinkPhoneSheet::pairingCard() const {
    return card_->isHidden() ? nullptr : card_;
}

void LinkPhoneSheet::redraw() {
    const std::optional<ChatConnection> c = hub_ ? hub_->connection(hostId_) : std::nullopt;
    const QString name = folderName();
    title_->setText(QStringLiteral("Link a phone to ") + name);
    setWindowTitle(QStringLiteral("Link a phone to ") + name);

    std::optional<QString> failure = model_ ? model_->connectionError() : std::optional<QString>();
    // A refused relay address says why under its own field in the relay card below.
    if (failure && model_ && failure == model_->relayError())
        failure.reset();
    error_->setError(failure);

    std::optional<PairingCard::Values> values;
    if (isPrimary()) {
        if (model_ && model_->pairing())
            values = PairingCard::valuesOf(model_, *model_->pairing(), false);
    } else if (c && c->pairing && hub_) {
        PairingCard::Values v;
        v.pairing = *c->pairing;
        v.isRegenerating = hub_->pairingBusy().contains(hostId_);
        if (hub_->pairingErrors().contains(hostId_))
            v.error = hub_->pairingErrors().value(hostId_);
        v.canRegenerate = hub_->isReady(hostId_);
        QPointer<ChatHub> hub(hub_);
        v.onRegenerate = [hub, id = hostId_] {
            if (hub)
                hub->regeneratePairing(id);
        };
        v.showsHeading = false;
        values = std::move(v);
    }
    if (values)
        card_->setValues(std::move(*values));
    card_->setVisible(values.has_value());
    waiting_->setVisible(!values.has_value());
    waitingText_->setText(waitingLabel(c));

    if (c)
        relay_->setStatus(c->statusLine(), c->relayConnected);
    else
        relay_->setStatus(model_ ? model_->relayStatus() : QString(), false);
    closeOnNewPhone(c);
    SheetHeight::fitSoon(this);
}

void LinkPhoneSheet::closeOnNewPhone(const std::optional<ChatConnection>& c) {
    if (!c)
        return;
    QSet<QString> ids;
    for (const ConnectionStatus& d : c->devices)
        ids.insert(d.id);
    if (!knownPhones_) {
        knownPhones_ = ids;
        return;
    }
    const bool paired = !(ids - *knownPhones_).isEmpty();
    // A phone that leaves is no reason to stay or go; one that comes is the pairing done.
    *knownPhones_ = ids;
    if (paired && isVisible())
        accept();
}

void LinkPhoneSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    SheetHeight::fitSoon(this);
}

} // namespace tevra
