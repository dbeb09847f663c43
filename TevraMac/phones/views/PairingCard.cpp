/*
 * Draws one pairing offer: its QR code, the code as text, copy buttons, a button for a new offer
 * and the last error. The card shows a snapshot held in values_; build() creates the widgets once
 * and redraw() writes the snapshot into them. A card made from plain values changes when its owner
 * calls setValues(), while one made from a relay model also takes a new snapshot whenever the
 * model or its host signals a change.
 */
#include "PairingCard.h"
#include "GuiDesktopServices.h"

#include "InlineError.h"
#include "PairingQRCode.h"
#include "PrimaryHost.h"
#include "RelayModel.h"
#include "SecondaryText.h"
#include "SymbolIcons.h"
#include "ViewStyle.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace tevra {

namespace {

void putOnClipboard(const QString& text) {
    GuiDesktopServices().setClipboardText(text);
}

// The code's modules, each a sharp square, on a white square with 8 of padding.
QPixmap framedCode(const QImage& code, qreal ratio) {
    // In logical pixels, and the same sum as the fixed size of the label in build(), so the frame
    // fills the label exactly.
    const int side = PairingCard::kQRSide + 16;
    // The pixmap has ratio times as many real pixels per side, twice as many at a ratio of 2.
    // Setting the ratio on it lets the painter below keep to logical coordinates.
    QPixmap out(QSize(side, side) * ratio);
    out.setDevicePixelRatio(ratio);
    out.fill(Qt::white);
    QPainter p(&out);
    // Smoothing would blend neighbouring modules at their edges when the image is scaled to the
    // target square.
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(QRect(8, 8, PairingCard::kQRSide, PairingCard::kQRSide), code);
    return out;
}

} // namespace

PairingCard::PairingCard(Values values, QWidget* parent) : Card(parent), values_(std::move(values)) {
    build();
    redraw();
}

PairingCard::PairingCard(RelayModel* model, const PairingPresentation& pairing, bool showsHeading,
                         QWidget* parent)
    : Card(parent), values_(valuesOf(model, pairing, showsHeading)), model_(model) {
    build();
    redraw();
    // Without a model the card keeps the offer it was given and follows nothing.
    if (!model_)
        return;
    auto follow = [this] {
        if (!model_)
            return;
        // If the model has no offer at the moment, the last one shown stays, so the card does not
        // go blank between two codes.
        const PairingPresentation offer = model_->pairing().value_or(values_.pairing);
        setValues(valuesOf(model_, offer, values_.showsHeading));
    };
    // The four signals cover what valuesOf() reads from the model: the offer, the running request,
    // the error and whether the host is ready. With the card as context, the connections end when
    // it is destroyed.
    connect(model_, &RelayModel::pairingChanged, this, follow);
    connect(model_, &RelayModel::isRegeneratingPairingChanged, this, follow);
    connect(model_, &RelayModel::pairingErrorChanged, this, follow);
    connect(&model_->host(), &PrimaryHost::runtimeStateChanged, this, follow);
}

PairingCard::Values PairingCard::valuesOf(RelayModel* model, const PairingPresentation& pairing,
                                          bool showsHeading) {
    Values v;
    v.pairing = pairing;
    v.showsHeading = showsHeading;
    // Without a model just the offer and the heading are filled in, and there is no action for the
    // regenerate button.
    if (!model)
        return v;
    v.isRegenerating = model->isRegeneratingPairing();
    v.error = model->pairingError();
    v.canRegenerate = model->host().runtimeState().isReady();
    // The action travels with the values and may outlive the model, hence the guarded pointer.
    QPointer<RelayModel> m(model);
    v.onRegenerate = [m] {
        if (m)
            m->regeneratePairing();
    };
    return v;
}

void PairingCard::setValues(Values values) {
    // The snapshot is replaced as a whole, so a caller must fill in every field it wants kept, the
    // error and the action included.
    values_ = std::move(values);
    redraw();
}

void PairingCard::build() {
    setObjectName(QStringLiteral("pairingCard"));
    headline_ = ViewStyle::label(QStringLiteral("Connect your phone"), ViewStyle::headline(), this);
    addContent(headline_);
    lead_ = SecondaryText::wrapping(QStringLiteral("Open Tevra on your phone and scan this QR code."),
                                    ViewStyle::body(), this);
    addContent(lead_);

    auto* row = new QHBoxLayout;
    row->setSpacing(20);
    qr_ = new QLabel(this);
    qr_->setObjectName(QStringLiteral("pairingQR"));
    qr_->setAccessibleName(QStringLiteral("Secure pairing QR code"));
    qr_->setFixedSize(kQRSide + 16, kQRSide + 16);
    row->addWidget(qr_, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(12);
    QLabel* caption = ViewStyle::label(QStringLiteral("Pairing code"), ViewStyle::caption(), this);
    SecondaryText::tint(caption);
    column->addWidget(caption);
    code_ = new QLabel(this);
    code_->setObjectName(QStringLiteral("pairingCode"));
    // Left to itself a QLabel guesses whether its text is rich text; the code has to appear
    // character for character.
    code_->setTextFormat(Qt::PlainText);
    code_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(17);
    code_->setFont(mono);
    column->addWidget(code_);
    auto* copyCode = new QPushButton(QStringLiteral("Copy pairing code"), this);
    copyCode->setObjectName(QStringLiteral("copyPairingCode"));
    // The code is read at the time of the click, so after setValues() the button copies the
    // current one.
    connect(copyCode, &QPushButton::clicked, this, [this] { putOnClipboard(values_.pairing.pairingCode); });
    auto* copyInvitation = new QPushButton(QStringLiteral("Copy invitation"), this);
    copyInvitation->setObjectName(QStringLiteral("copyInvitation"));
    connect(copyInvitation, &QPushButton::clicked, this,
            [this] { putOnClipboard(values_.pairing.invitationJSON); });
    regenerate_ = new QPushButton(this);
    regenerate_->setObjectName(QStringLiteral("regeneratePairing"));
    regenerate_->setIcon(SymbolIcons::icon(QStringLiteral("arrow.clockwise"), ViewStyle::primary(palette())));
    ViewStyle::setToolTip(
        regenerate_,
        QStringLiteral("Create a new QR code and pairing code. Connected phones stay connected."));
    connect(regenerate_, &QPushButton::clicked, this, [this] {
        // The action is copied before it runs. It can change the model, whose signals lead to
        // setValues(), and that would replace the stored function in the middle of its own call.
        if (auto action = values_.onRegenerate)
            action();
    });
    // Keeps these buttons from taking the Return key in a dialog that has a default button.
    for (QPushButton* b : {copyCode, copyInvitation, regenerate_}) {
        b->setAutoDefault(false);
        column->addWidget(b, 0, Qt::AlignLeft);
    }
    session_ = new QLabel(this);
    session_->setObjectName(QStringLiteral("pairingSession"));
    session_->setTextFormat(Qt::PlainText);
    session_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    session_->setFont(ViewStyle::caption());
    SecondaryText::tint(session_);
    column->addWidget(session_);
    column->addWidget(SecondaryText::wrapping(
        QStringLiteral("The QR code renews itself after a phone uses it or after 10 minutes."),
        ViewStyle::caption(), this));
    row->addLayout(column, 1);
    addContent(row);

    error_ = new InlineError(QString(), this);
    addContent(error_);
}

void PairingCard::redraw() {
    headline_->setVisible(values_.showsHeading);
    lead_->setVisible(values_.showsHeading);
    const QImage code = PairingQRCode::make(values_.pairing.invitationJSON);
    // If no image can be made from the invitation, the picture alone disappears; the text code and
    // the copy buttons stay.
    qr_->setVisible(!code.isNull());
    if (!code.isNull())
        qr_->setPixmap(framedCode(code, devicePixelRatioF()));
    ViewStyle::setText(code_, values_.pairing.pairingCode);
    code_->setAccessibleName(QStringLiteral("Pairing code ") + values_.pairing.pairingCode);
    const QString label =
        values_.isRegenerating ? QStringLiteral("Regenerating…") : QStringLiteral("Regenerate QR code");
    regenerate_->setText(label);
    regenerate_->setAccessibleName(label);
    // A host that is not ready disables the button too, but the label changes only for a running
    // request.
    regenerate_->setEnabled(!values_.isRegenerating && values_.canRegenerate);
    session_->setText(QStringLiteral("Session: ") + values_.pairing.sessionId);
    error_->setError(values_.error);
}

} // namespace tevra
