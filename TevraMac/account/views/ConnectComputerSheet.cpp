/*
 * Shows a dialog that takes a pasted pairing payload and hands it to the account model to join.
 * The model owns the joining flag and the error; its change signals lead back to `redraw`, which
 * derives the whole visible state from the model and the field. Submitting starts a coroutine that
 * closes the sheet on success. On failure the sheet stays open with the text still in the field,
 * ready for another try.
 */
#include "ConnectComputerSheet.h"

#include "SheetHeight.h"

#include "AccountModel.h"
#include "BusySpinner.h"
#include "InlineError.h"
#include "ViewStyle.h"
#include "WrapLabel.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tevra {

namespace {

// The arguments are taken by value because the coroutine outlives the call that starts it;
// references could dangle once it suspends.
QCoro::Task<> joinTask(QPointer<ConnectComputerSheet> sheet, QPointer<AccountModel> account, QString text) {
    if (!account)
        co_return;
    const bool joined = co_await account->join(text);
    // The sheet may have been destroyed during the wait, in which case the QPointer is null.
    // Nothing is done here on failure, since the error arrives through the model's signal.
    if (joined && sheet)
        sheet->accept();
}

} // namespace

ConnectComputerSheet::ConnectComputerSheet(AccountModel* account, QWidget* parent)
    : QDialog(parent), account_(account) {
    setObjectName(QStringLiteral("connectComputerSheet"));
    setWindowTitle(QStringLiteral("Connect a computer"));
    setFixedWidth(kWidth);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(14);

    QFont titleFont = ViewStyle::title3();
    titleFont.setWeight(QFont::DemiBold);
    stack->addWidget(ViewStyle::label(QStringLiteral("Connect a computer"), titleFont, this));
    auto* words =
        new WrapLabel(QString::fromUtf8("On the computer, open Tevra's QR code (VS Code: “Tevra: Show QR "
                                        "Code”; a JetBrains IDE: Tools → Tevra → Show QR Code), copy its "
                                        "pairing payload and paste it here."),
                      this);
    words->setFont(ViewStyle::body());
    QPalette pal = words->palette();
    pal.setColor(QPalette::WindowText, ViewStyle::secondary(pal));
    words->setPalette(pal);
    stack->addWidget(words);

    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("pairingPayloadField"));
    field_->setPlaceholderText(QStringLiteral("Pairing payload"));
    field_->setAccessibleName(QStringLiteral("Pairing payload"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(ViewStyle::body().pixelSize());
    field_->setFont(mono);
    // The filter sees Return before the line edit does, which lets `eventFilter` submit and
    // swallow the key.
    field_->installEventFilter(this);
    connect(field_, &QLineEdit::textChanged, this, &ConnectComputerSheet::redraw);
    stack->addWidget(field_);

    error_ = new InlineError(QString(), this);
    error_->setObjectName(QStringLiteral("connectComputerError"));
    stack->addWidget(error_);

    auto* buttons = new QHBoxLayout;
    spinner_ = new BusySpinner(BusySpinner::kSmall, this);
    buttons->addWidget(spinner_);
    connecting_ = ViewStyle::label(QStringLiteral("Connecting…"), ViewStyle::body(), this);
    QPalette cpal = connecting_->palette();
    cpal.setColor(QPalette::WindowText, ViewStyle::secondary(cpal));
    connecting_->setPalette(cpal);
    buttons->addWidget(connecting_);
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("pairingPayloadCancel"));
    // Buttons in a dialog are auto-default by default, so a focused Cancel would take over Return
    // from Connect.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &ConnectComputerSheet::reject);
    connect_ = new QPushButton(QStringLiteral("Connect"), this);
    connect_->setObjectName(QStringLiteral("pairingPayloadSubmit"));
    connect_->setDefault(true);
    connect(connect_, &QPushButton::clicked, this, &ConnectComputerSheet::submit);
    buttons->addWidget(cancel);
    buttons->addWidget(connect_);
    stack->addLayout(buttons);

    // Height the sheet has beyond its content stays below it.
    stack->addStretch(1);
    // The sheet also works without an account: there is nothing to listen to, `submit` returns at
    // once and `redraw` shows no progress and no error.
    if (account_) {
        connect(account_, &AccountModel::joiningChanged, this, &ConnectComputerSheet::redraw);
        connect(account_, &AccountModel::actionErrorChanged, this, &ConnectComputerSheet::redraw);
    }
    // The first call has to come after every widget exists, because `redraw` uses the spinner,
    // both labels and the button without null checks. It also hides the progress row at the start.
    redraw();
}

void ConnectComputerSheet::showEvent(QShowEvent* event) {
    // An error of an earlier account action is not this sheet's.
    if (account_)
        account_->clearActionError();
    QDialog::showEvent(event);
    // The fit is requested after the base class has handled the show; `redraw` asks again whenever
    // the content may have changed height.
    SheetHeight::fitSoon(this);
}

// Clears the error before the dialog closes. A successful join ends in `accept` and does not pass
// through here.
void ConnectComputerSheet::reject() {
    if (account_)
        account_->clearActionError();
    QDialog::reject();
}

bool ConnectComputerSheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Return in the field submits even a blank payload (the join says why it fails),
            // and only once: the dialog's default button does not also see it.
            submit();
            // Returning true stops the event here. Other keys go on to the base class and reach
            // the field as usual.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void ConnectComputerSheet::submit() {
    // One join at a time: a second Return while one runs does nothing.
    if (!account_ || account_->joining())
        return;
    // The text goes out as typed, blanks included; trimming is used only to decide whether the
    // button is enabled. The QPointer lets the task notice that the sheet has gone.
    joinTask(QPointer<ConnectComputerSheet>(this), account_, field_->text());
}

// Runs on every text change and on both model signals, so it has to be cheap and safe to repeat.
void ConnectComputerSheet::redraw() {
    const bool joining = account_ && account_->joining();
    spinner_->setVisible(joining);
    connecting_->setVisible(joining);
    // Blank text disables only the button; Return in the field calls `submit` directly. During a
    // join the button is off whatever the field holds.
    connect_->setEnabled(!joining && !field_->text().trimmed().isEmpty());
    const auto& error = account_ ? account_->actionError() : std::optional<QString>();
    // Passing an empty optional is how an earlier message is taken away, so this runs even when
    // there is no error.
    error_->setError(error);
    SheetHeight::fitSoon(this);
}

} // namespace tevra
