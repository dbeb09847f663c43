/*
 * Shows either a folder's pairing QR code or a waiting card that says why there is none, above the
 * relay card. Signals from the relay model, the chat hub and the phones model lead to redraw(),
 * which derives the whole sheet from their current state. When the relay is up but no code exists,
 * redraw() asks for one by itself, once, and afterwards leaves it to the retry button. Between
 * redraws the sheet remembers whether it has asked, whether it gave up on the relay and which
 * phones it has seen.
 */
#include "LinkPhoneSheet.h"

#include "SheetHeight.h"

#include "BusySpinner.h"
#include "Card.h"
#include "ChatHub.h"
#include "InlineError.h"
#include "PairingCard.h"
#include "PhonesModel.h"
#include "PrimaryHost.h"
#include "RelayCard.h"
#include "RelayModel.h"
#include "SecondaryText.h"
#include "ViewStyle.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace tevra {

LinkPhoneSheet::LinkPhoneSheet(RelayModel* model, ChatHub* hub, const QString& hostId, QWidget* parent)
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

    intro_ = SecondaryText::wrapping(QString(), ViewStyle::body(), this);
    intro_->setObjectName(QStringLiteral("linkPhoneIntro"));
    stack->addWidget(intro_);
    error_ = new InlineError(QString(), this);
    error_->setObjectName(QStringLiteral("linkPhoneError"));
    stack->addWidget(error_);

    card_ = new PairingCard(PairingCard::Values{}, this);
    stack->addWidget(card_);
    waiting_ = new Card(this);
    waiting_->setObjectName(QStringLiteral("linkPhoneWaiting"));
    auto* waitRow = new QHBoxLayout;
    waitRow->setSpacing(10);
    spinner_ = new BusySpinner(BusySpinner::kSmall, waiting_);
    waitRow->addWidget(spinner_);
    waitingText_ = ViewStyle::label(QString(), ViewStyle::body(), waiting_);
    waitRow->addWidget(waitingText_, 1);
    waiting_->addContent(waitRow);
    waitingDetail_ = SecondaryText::wrapping(QString(), ViewStyle::body(), waiting_);
    waitingDetail_->setObjectName(QStringLiteral("linkPhoneWaitingDetail"));
    waiting_->addContent(waitingDetail_);
    retry_ = new QPushButton(QStringLiteral("Try again"), waiting_);
    retry_->setObjectName(QStringLiteral("linkPhoneRetry"));
    retry_->setAccessibleName(QStringLiteral("Try again to get a QR code"));
    // Push buttons in a dialog are auto-default unless told otherwise; without this the button
    // would take the Return key from Done when it has the focus.
    retry_->setAutoDefault(false);
    connect(retry_, &QPushButton::clicked, this, &LinkPhoneSheet::askForCode);
    auto* retryRow = new QHBoxLayout;
    retryRow->addWidget(retry_);
    retryRow->addStretch(1);
    waiting_->addContent(retryRow);
    stack->addWidget(waiting_);

    // Running out does no more than set gaveUp_ and redraw. The flag holds until redraw() finds
    // that the sheet no longer waits for the relay.
    patience_ = new QTimer(this);
    patience_->setSingleShot(true);
    connect(patience_, &QTimer::timeout, this, [this] {
        gaveUp_ = true;
        redraw();
    });

    relay_ = new RelayCard(model_, QString(), false, this);
    stack->addWidget(relay_);
    // Height the sheet has beyond its content stays below it.
    stack->addStretch(1);

    if (model_) {
        // One slot serves all these signals. It reads everything afresh, so the order in which
        // they arrive does not matter.
        for (auto signal : {&RelayModel::pairingChanged, &RelayModel::isRegeneratingPairingChanged,
                            &RelayModel::pairingErrorChanged, &RelayModel::connectionErrorChanged,
                            &RelayModel::relayErrorChanged, &RelayModel::relayStatusChanged})
            connect(model_, signal, this, &LinkPhoneSheet::redraw);
        connect(&model_->host(), &PrimaryHost::runtimeStateChanged, this, &LinkPhoneSheet::redraw);
    }
    if (hub_)
        connect(hub_, &ChatHub::connectionsChanged, this, &LinkPhoneSheet::redraw);
    if (model_) {
        for (auto signal : {&PhonesModel::pairingBusyChanged, &PhonesModel::pairingErrorsChanged})
            connect(&model_->phones(), signal, this, &LinkPhoneSheet::redraw);
    }
    // This first pass fills the labels left empty above. It can already send the request for a
    // code, and it records the phones known so far if the connection exists.
    redraw();
}

// A wait in progress starts over with the full new time. One that has already run out stays given
// up.
void LinkPhoneSheet::setRelayPatience(int ms) {
    relayPatienceMs_ = ms;
    if (patience_->isActive())
        patience_->start(relayPatienceMs_);
}

QString LinkPhoneSheet::folderName() const {
    if (hub_) {
        if (const auto c = hub_->connection(hostId_))
            return c->name;
    }
    // Without a connection the host id is read as a path: "/work/shop" gives "shop".
    return QFileInfo(hostId_).fileName();
}

bool LinkPhoneSheet::isPrimary() const {
    if (!hub_)
        return false;
    // The connection's own flag decides when there is one; the hub's primary id stands in for a
    // host without a connection.
    if (const auto c = hub_->connection(hostId_))
        return c->isPrimary;
    return hub_->primaryHostId() == hostId_;
}

QString LinkPhoneSheet::waitingLabel(const std::optional<ChatConnection>& c) {
    // Readiness is tested first, because the relay flags are consulted just for a host that is up.
    // With no connection at all the label reads "Starting the host…".
    if (!c || !c->hostState.isReady() || (c->remote && c->remote->status != QLatin1String("online")))
        return QStringLiteral("Starting ") + (c ? c->name : QStringLiteral("the host")) + QStringLiteral("…");
    if (hasNoRelay(c))
        return QStringLiteral("Not connected to a relay");
    return QStringLiteral("Connecting to the relay…");
}

// A folder of this computer whose host runs and says it uses no relay: there is nothing to
// wait for.
bool LinkPhoneSheet::hasNoRelay(const std::optional<ChatConnection>& c) {
    return c && c->hostState.isReady() && !c->remote && !c->relayActive && !c->relayConnected;
}

bool LinkPhoneSheet::relayUp(const std::optional<ChatConnection>& c) {
    // Only a folder of this computer: another computer's host makes its own codes.
    return c && !c->remote && c->hostState.isReady() && c->relayConnected;
}

bool LinkPhoneSheet::relayCardTick(const std::optional<ChatConnection>& c) {
    if (!c)
        return false;
    if (c->remote)
        return c->relayConnected;
    // The status line says "1 phone connected" exactly then.
    return c->hasOnlinePhone();
}

bool LinkPhoneSheet::askingForCode() const {
    if (isPrimary())
        return model_ && model_->isRegeneratingPairing();
    return model_ && model_->phones().pairingBusy().contains(hostId_);
}

std::optional<QString> LinkPhoneSheet::codeError() const {
    if (!model_)
        return std::nullopt;
    if (isPrimary())
        return model_->pairingError();
    // The text is copied out of the map, so the result stays valid when the model changes its
    // errors.
    const auto& errors = model_->phones().pairingErrors();
    const auto it = errors.constFind(hostId_);
    return it == errors.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

void LinkPhoneSheet::askForCode() {
    if (!model_)
        return;
    // Set before the request, whose signals can redraw the sheet at once. Such a redraw must find
    // the code already asked for, or it could ask again.
    asked_ = true;
    if (isPrimary())
        model_->requestPairing();
    else
        model_->phones().regeneratePairing(hostId_);
    // The request may end without a signal, as it does in the phones model for a host that is not
    // ready. This redraw then still brings up the retry button.
    redraw();
}

PairingCard* LinkPhoneSheet::pairingCard() const {
    // isHidden() tells the card's own state, whereas isVisible() would be false for as long as the
    // sheet itself is not on screen.
    return card_->isHidden() ? nullptr : card_;
}

void LinkPhoneSheet::redraw() {
    const std::optional<ChatConnection> c = hub_ ? hub_->connection(hostId_) : std::nullopt;
    const QString name = folderName();
    ViewStyle::setText(title_, QStringLiteral("Link a phone to ") + name);
    setWindowTitle(ViewStyle::shown(QStringLiteral("Link a phone to ") + name));

    std::optional<QString> failure = model_ ? model_->connectionError() : std::optional<QString>();
    // A refused relay address says why under its own field in the relay card below.
    if (failure && model_ && failure == model_->relayError())
        failure.reset();
    error_->setError(failure);

    std::optional<PairingCard::Values> values;
    // The two sources of an offer. If the one in charge has none, values stays empty, and that is
    // what brings up the waiting card below.
    if (isPrimary()) {
        if (model_ && model_->pairing())
            values = PairingCard::valuesOf(model_, *model_->pairing(), false);
    } else if (c && c->pairing && hub_) {
        PairingCard::Values v;
        v.pairing = *c->pairing;
        PhonesModel* phones = model_ ? &model_->phones() : nullptr;
        v.isRegenerating = phones && phones->pairingBusy().contains(hostId_);
        if (phones && phones->pairingErrors().contains(hostId_))
            v.error = phones->pairingErrors().value(hostId_);
        v.canRegenerate = hub_->isReady(hostId_);
        // The card keeps this action and may run it later, so it holds a guarded pointer and its
        // own copy of the host id.
        QPointer<PhonesModel> guard(phones);
        v.onRegenerate = [guard, id = hostId_] {
            if (guard)
                guard->regeneratePairing(id);
        };
        v.showsHeading = false;
        values = std::move(v);
    }
    if (values)
        card_->setValues(std::move(*values));
    // Moving the contents out leaves the optional engaged, so has_value() still tells whether
    // there is an offer, here and in the tests below.
    card_->setVisible(values.has_value());
    // Only a code that is shown is "this" one.
    intro_->setText(
        (values ? QStringLiteral("Scan this QR code with Tevra on your phone.")
                : QStringLiteral("Scan the folder's QR code with Tevra on your phone once it shows here.")) +
        QStringLiteral(" A phone already paired with this computer gets every folder you add by "
                       "itself, without a QR code."));
    waiting_->setVisible(!values.has_value());
    // For a ready local host, relayActive and relayConnected both false mean no relay. With
    // relayActive true and relayConnected false the folder counts as waiting for its relay
    // instead.
    const bool noRelay = hasNoRelay(c);
    // Waiting for a relay that is being connected, for a while: then it says so and stops.
    const bool relayWait = !values && !noRelay && c && c->hostState.isReady() && !c->relayConnected &&
                           (!c->remote || c->remote->status == QLatin1String("online"));
    // Once the wait ends for whatever reason, the timer and the verdict are both reset, so a relay
    // that drops later gets the full patience again.
    if (!relayWait) {
        patience_->stop();
        gaveUp_ = false;
    } else if (!gaveUp_ && !patience_->isActive()) {
        // Started only while idle, since start() on a running timer begins anew. With 30000 ms, a
        // signal after 29 s leaves 1 s to go; restarting on each redraw could put off the end
        // forever.
        patience_->start(relayPatienceMs_);
    }
    // The relay is up and still no code: ask the host for one, once; then say why not.
    const bool canAsk = !values && relayUp(c);
    const bool asking = canAsk && askingForCode();
    const std::optional<QString> askError = canAsk ? codeError() : std::nullopt;
    // True at most once per missing code: askForCode() sets asked_, and the line below clears it
    // when an offer is shown.
    const bool askNow = canAsk && !asked_ && !asking && model_;
    if (values)
        asked_ = false;
    // The button follows a request that ended without a code. On the first pass askNow hides it,
    // while the request runs asking hides it, and after a failure both are false with asked_ true,
    // so it shows.
    retry_->setVisible(canAsk && !asking && !askNow && asked_);
    if (canAsk && (asking || askNow)) {
        waitingText_->setText(QStringLiteral("Getting a QR code…"));
        spinner_->setVisible(true);
        waitingDetail_->setText(QStringLiteral("This folder is connected to the Tevra relay; its host is "
                                               "making a code for your phone."));
    } else if (canAsk && asked_) {
        waitingText_->setText(QStringLiteral("Could not get a QR code"));
        spinner_->setVisible(false);
        // A request can end with neither a code nor an error text; the fallback covers that case.
        waitingDetail_->setText(askError.value_or(QStringLiteral("The host gave no code. Try again.")));
    } else if (relayWait && gaveUp_) {
        waitingText_->setText(QStringLiteral("The relay does not answer"));
        spinner_->setVisible(false);
        waitingDetail_->setText(QStringLiteral(
            "There is no QR code until it does. Check the relay in Settings → Connections and the network of "
            "this computer."));
    } else {
        // What remains is a host still starting, a folder without a relay, or a relay being
        // connected within its patience. The spinner rests for the folder without a relay, where
        // nothing is under way.
        waitingText_->setText(waitingLabel(c));
        spinner_->setVisible(!noRelay);
        waitingDetail_->setText(
            noRelay
                ? QStringLiteral("There is no QR code without a relay. Choose one in Settings → Connections.")
                : QStringLiteral("The QR code appears once this folder is connected to the Tevra relay."));
    }

    if (c)
        relay_->setStatus(c->statusLine(), relayCardTick(c));
    else
        relay_->setStatus(model_ ? model_->relayStatus() : QString(), false);
    closeOnNewPhone(c);
    SheetHeight::fitSoon(this);
    // Last: the request redraws the sheet with its progress.
    if (askNow)
        askForCode();
}

void LinkPhoneSheet::closeOnNewPhone(const std::optional<ChatConnection>& c) {
    if (!c)
        return;
    // The first list seen is the baseline and never closes the sheet. With {A} known, {A, B}
    // leaves {B} and closes it, while an empty list leaves nothing. The baseline then follows the
    // latest list, so a phone that left and comes back counts as new.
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
    // A hidden sheet is not accepted, yet the baseline above has moved on, so that phone will not
    // close the sheet later.
    if (paired && isVisible())
        accept();
}

void LinkPhoneSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    SheetHeight::fitSoon(this);
}

} // namespace tevra
