/*
 * Keeps two text fields and the relay model in step in both directions: an edit goes to the model
 * at once, and the model's change signals bring its own corrections back through pullFields().
 * Apply passes no text, as the model already holds both values when it is told to set the relay.
 * The connection status takes another path: the caller hands it in through the constructor and
 * setStatus(), and drawStatus() paints it. A relay error from the model is shown under the
 * endpoint field and opens the custom section.
 */
#include "RelayCard.h"

#include "DisclosureButton.h"
#include "InlineError.h"
#include "RelayModel.h"
#include "SecondaryText.h"
#include "SymbolIcons.h"
#include "TevraPalette.h"
#include "ViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tevra {

// The status is only stored here; drawStatus() at the end paints it once the icon and label exist.
RelayCard::RelayCard(RelayModel* model, const QString& status, bool connected, QWidget* parent)
    : Card(parent), model_(model), status_(status), connected_(connected) {
    setObjectName(QStringLiteral("relayCard"));
    addContent(ViewStyle::label(QStringLiteral("Remote connection"), ViewStyle::headline(), this));
    addContent(SecondaryText::wrapping(
        QStringLiteral("Phones reach this computer through the Tevra relay, on any network."),
        ViewStyle::body(), this));

    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(6);
    statusIcon_ = new QLabel(this);
    statusIcon_->setFixedSize(16, 16);
    statusRow->addWidget(statusIcon_);
    statusText_ = ViewStyle::label(QString(), ViewStyle::body(), this);
    statusText_->setObjectName(QStringLiteral("relayStatus"));
    statusRow->addWidget(statusText_, 1);
    addContent(statusRow);

    disclosure_ = new DisclosureButton(QStringLiteral("Custom relay"), this);
    disclosure_->setObjectName(QStringLiteral("customRelayDisclosure"));
    addContent(disclosure_);

    custom_ = new QWidget(this);
    auto* stack = new QVBoxLayout(custom_);
    stack->setContentsMargins(0, 12, 0, 0);
    stack->setSpacing(12);
    endpoint_ = new QLineEdit(custom_);
    endpoint_->setObjectName(QStringLiteral("relayEndpoint"));
    endpoint_->setPlaceholderText(QStringLiteral("ws:// or wss:// relay endpoint"));
    endpoint_->setAccessibleName(QStringLiteral("Relay endpoint"));
    stack->addWidget(endpoint_);
    endpointError_ = new InlineError(QString(), custom_);
    endpointError_->setObjectName(QStringLiteral("relayEndpointError"));
    endpointError_->setError(std::nullopt);
    stack->addWidget(endpointError_);
    token_ = new QLineEdit(custom_);
    token_->setObjectName(QStringLiteral("relayToken"));
    // The token is masked on screen, while text() still returns the real value that is compared
    // and sent to the model.
    token_->setEchoMode(QLineEdit::Password);
    token_->setPlaceholderText(QStringLiteral("Relay token (only if that relay has its own)"));
    token_->setAccessibleName(QStringLiteral("Relay token"));
    stack->addWidget(token_);
    apply_ = new QPushButton(QStringLiteral("Apply and reconnect"), custom_);
    apply_->setObjectName(QStringLiteral("applyRelay"));
    apply_->setAutoDefault(false);
    stack->addWidget(apply_, 0, Qt::AlignLeft);
    stack->addWidget(SecondaryText::wrapping(
        QStringLiteral("Leave the endpoint empty to use Tevra's relay. Every folder of this "
                       "computer uses it."),
        ViewStyle::caption(), custom_));
    addContent(custom_);

    disclosure_->setContent(custom_);
    // Every change counts, typed or set by a screen reader or tevra-input through the field's
    // editable text (those never send textEdited).
    connect(endpoint_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (model_)
            model_->setCustomRelay(text);
    });
    connect(token_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (model_)
            model_->setRelayToken(text);
    });
    // setRelay() works on the endpoint and token that the two handlers above have already stored
    // in the model.
    connect(apply_, &QPushButton::clicked, this, [this] {
        if (model_)
            model_->setRelay();
    });
    if (model_) {
        connect(model_, &RelayModel::customRelayChanged, this, &RelayCard::pullFields);
        connect(model_, &RelayModel::relayTokenChanged, this, &RelayCard::pullFields);
        connect(model_, &RelayModel::relayErrorChanged, this, &RelayCard::showEndpointError);
    }
    // These calls need every widget above. The fields are filled after their handlers are
    // connected, so a non-empty starting value is also passed back to the model it came from.
    showEndpointError();
    pullFields();
    drawStatus();
}

// An unchanged pair returns early, so callers may repeat the same status without a repaint.
void RelayCard::setStatus(const QString& status, bool connected) {
    if (status == status_ && connected == connected_)
        return;
    status_ = status;
    connected_ = connected;
    drawStatus();
}

// Icon and colour depend on connected_ alone; the wording is whatever the caller supplied and is
// not checked against it.
void RelayCard::drawStatus() {
    const QColor colour = connected_ ? TevraPalette::success() : ViewStyle::secondary(palette());
    statusIcon_->setPixmap(
        SymbolIcons::pixmap(connected_ ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("clock"),
                            16, colour, devicePixelRatioF()));
    ViewStyle::setText(statusText_, status_);
    // The label's own palette is copied and only its text colour replaced, which leaves its other
    // colours as they were.
    QPalette pal = statusText_->palette();
    pal.setColor(QPalette::WindowText, colour);
    statusText_->setPalette(pal);
}

// Either change signal checks both fields. After ordinary typing the model already equals the
// field, so setText() is skipped; calling it would move the cursor to the end while the user is
// still editing. The comparison also ends the round trip between field and model.
void RelayCard::pullFields() {
    if (!model_)
        return;
    // Only what the model changed by itself (trimmed, cleared) is written back.
    if (endpoint_->text() != model_->customRelay())
        endpoint_->setText(model_->customRelay());
    if (token_->text() != model_->relayToken())
        token_->setText(model_->relayToken());
}

// Without an error, or without a model, this clears both the message and the field's description.
// The section is only ever opened here: once the error is gone it stays as it is, so the user's
// fields do not vanish.
void RelayCard::showEndpointError() {
    const std::optional<QString> error = model_ ? model_->relayError() : std::nullopt;
    endpointError_->setError(error);
    // A screen reader hears the reason with the field.
    endpoint_->setAccessibleDescription(error.value_or(QString()));
    // A refused address opens the custom relay so its reason is seen.
    if (error && !disclosure_->isChecked())
        disclosure_->setChecked(true);
}

} // namespace tevra
