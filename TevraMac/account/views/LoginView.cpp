/*
 * Shows the login screen one state at a time and keeps it in step with the account and the host.
 * Signals from both lead to refresh(), which picks a state with stateFor(), has rebuild() swap the
 * content when the state changed, and lets apply() fill in the texts, errors and enabled buttons.
 * The build methods store their widgets in members that rebuild() clears first, so code that runs
 * later checks them for null. While the QR code shows, a repeating tick redraws the countdown and
 * the veil, and asks for a new code when the shown one expires.
 */
#include "LoginView.h"

#include "AccountModel.h"
#include "BusySpinner.h"
#include "InlineError.h"
#include "LinkQRImage.h"
#include "LiveChatScheduler.h"
#include "LoginAccessible.h"
#include "LoginCodeClipboard.h"
#include "MacName.h"
#include "PrimaryHost.h"
#include "SecondaryText.h"
#include "SymbolIcons.h"
#include "TevraPalette.h"
#include "ViewStyle.h"
#include "WrapLabel.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace tevra {

namespace {

namespace text {
const char* const settings = "Settings";
const char* const settingsHelp = "Agents, permissions and diagnostics work before you log in.";
const char* const footnote =
    "Your chats stay on your phone and on the computers your projects run on. Nothing is kept in a cloud.";
const char* const paused = "Paused while your computer sleeps";
const char* const starting = "Starting Tevra…";
const char* const loggingOut = "Logging out…";
const char* const loggingOutDetail =
    "This computer's chats are being removed. They stay on your phone and your computers.";
const char* const loggingInWith = "Logging in with ";
const char* const loggingIn = "Logging in…";
const char* const confirm =
    "Confirm on your phone. This computer gets your projects and their chats once the login is done.";
const char* const cancelLogin = "Cancel";
const char* const cancelLoginHelp = "Stop this login and show a new QR code.";
const char* const cancelling = "Cancelling…";
const char* const couldNotStart = "Tevra could not start";
const char* const retry = "Retry";
const char* const diagnostics = "Diagnostics";
const char* const gettingCode = "Getting a QR code…";
const char* const gettingCodeDetail = "This computer is asking the Tevra relay for a login code.";
const char* const tryAgain = "Try again";
const char* const header = "Log in to Tevra by QR code";
const char* const step1 = "Open Tevra on your phone.";
const char* const step2 = "Tap New Connection, or go to Settings → Linked devices → Link a device.";
const char* const step3 = "Point your phone at this screen to confirm.";
const char* const thisMac = "This computer: ";
const char* const copyCode = "Copy link code";
const char* const copiedCode = "Copied";
const char* const copyHelp = "Copies the code in the QR: paste it on a phone whose camera cannot scan it.";
const char* const newCode = "New code";
const char* const newCodeHelp = "Make a new QR code. The old one stops working.";
const char* const gettingNew = "Getting a new code…";
// expiryLine() fills %1 with the minutes and %2 with the seconds, padded to two digits.
const char* const countdown = "The code renews in %1:%2";
} // namespace text

// The texts hold characters outside ASCII, such as "…" and "→", so they must be decoded as UTF-8.
QString t(const char* s) {
    return QString::fromUtf8(s);
}

QFont weighted(QFont font, QFont::Weight weight) {
    font.setWeight(weight);
    return font;
}

// The step number on a filled rust circle.
class StepNumber : public QWidget {
public:
    StepNumber(int number, QWidget* parent) : QWidget(parent), number_(number) {
        setFixedSize(24, 24);
        // The digit is painted, not held by a label, so the name is what makes it available to
        // screen readers.
        setAccessibleName(QString::number(number));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(TevraPalette::rust());
        p.drawEllipse(QRectF(rect()));
        p.setPen(Qt::white);
        p.setFont(ViewStyle::font(12, QFont::Bold));
        p.drawText(rect(), Qt::AlignCenter, QString::number(number_));
    }

private:
    int number_;
};

// The white veil over an expired code, with its spinner and words.
class RenewalVeil : public QWidget {
public:
    explicit RenewalVeil(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("loginQROverlay"));
        auto* stack = new QVBoxLayout(this);
        stack->setSpacing(8);
        stack->addStretch(1);
        stack->addWidget(new BusySpinner(BusySpinner::kRegular, this), 0, Qt::AlignHCenter);
        QLabel* words = ViewStyle::label(t(text::gettingNew), ViewStyle::font(11, QFont::Medium), this);
        // The words lie on a white veil whatever the theme, so their colour is fixed to black; a
        // dark theme's light text would hardly show.
        QPalette pal = words->palette();
        pal.setColor(QPalette::WindowText, Qt::black);
        words->setPalette(pal);
        stack->addWidget(words, 0, Qt::AlignHCenter);
        stack->addStretch(1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // The radius is the card's own, so the veil's corners follow the card beneath it.
        shape.addRoundedRect(QRectF(rect()), LinkQRImage::kRadius, LinkQRImage::kRadius);
        QColor veil(Qt::white);
        veil.setAlphaF(0.85);
        p.fillPath(shape, veil);
    }
};

QLabel* symbolLabel(const QString& name, double side, const QColor& colour, QWidget* parent) {
    auto* l = new QLabel(parent);
    // The pixmap is made for the parent's pixel ratio to stay sharp on dense screens, which is why
    // parent must not be null.
    l->setPixmap(SymbolIcons::pixmap(name, side, colour, parent->devicePixelRatioF()));
    // A fractional side is rounded up so that the symbol is not cut: 16.5 gives a 17 px label.
    l->setFixedSize(int(std::ceil(side)), int(std::ceil(side)));
    l->setAccessibleName(QString());
    return l;
}

// A state's box: its name, and a column without margins that holds the state's parts.
QVBoxLayout* stateColumn(QWidget* box, const char* name, int spacing) {
    box->setObjectName(QString::fromLatin1(name));
    auto* stack = new QVBoxLayout(box);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(spacing);
    return stack;
}

} // namespace

// Builds the fixed frame: the Settings button, the box for the state's content and the footnote. A
// null clock is replaced by the live one, so clock_ is always set. With a null model or account
// the frame still appears, but refresh() returns early and the content stays empty.
LoginView::LoginView(PrimaryHost* model, AccountModel* account, std::shared_ptr<ChatScheduling> clock,
                     QWidget* parent)
    : QWidget(parent), model_(model), account_(account),
      clock_(clock ? std::move(clock) : std::make_shared<LiveChatScheduler>()) {
    // Comes before any content is built, so the factory is in place when a screen reader first
    // asks about these widgets.
    LoginAccessible::install();
    setObjectName(QStringLiteral("loginView"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ViewStyle::textBackground(pal));
    setPalette(pal);

    auto* whole = new QVBoxLayout(this);
    whole->setContentsMargins(0, 0, 0, 0);
    whole->setSpacing(0);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(20, 14, 20, 0);
    bar->addStretch(1);
    auto* settings = new QToolButton(this);
    settings->setObjectName(QStringLiteral("loginSettings"));
    settings->setText(t(text::settings));
    settings->setIcon(SymbolIcons::icon(QStringLiteral("gearshape"), ViewStyle::primary(pal)));
    settings->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    settings->setAutoRaise(true);
    ViewStyle::setToolTip(settings, t(text::settingsHelp));
    settings->setAccessibleName(t(text::settings));
    connect(settings, &QToolButton::clicked, this, [this] {
        if (model_)
            model_->showSettings(std::nullopt);
    });
    bar->addWidget(settings);
    whole->addLayout(bar);

    // This spacer and its twin below the content grow alike, which keeps the content in the middle
    // of the free height; each keeps at least 12 px.
    whole->addSpacerItem(new QSpacerItem(0, 12, QSizePolicy::Minimum, QSizePolicy::Expanding));
    auto* contentRow = new QHBoxLayout;
    contentRow->setContentsMargins(40, 0, 40, 0);
    auto* host = new QWidget(this);
    host->setMaximumWidth(kContentWidth);
    host->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    contentBox_ = new QVBoxLayout(host);
    contentBox_->setContentsMargins(0, 0, 0, 0);
    // As wide as the window allows up to its maximum, centred.
    contentRow->addStretch(1);
    // The large stretch gives the host nearly all the width, 1000 parts of 1002, until it reaches
    // kContentWidth. What is left over then goes to the two equal stretches beside it.
    contentRow->addWidget(host, 1000);
    contentRow->addStretch(1);
    whole->addLayout(contentRow);
    whole->addSpacerItem(new QSpacerItem(0, 12, QSizePolicy::Minimum, QSizePolicy::Expanding));

    QLabel* foot = SecondaryText::wrapping(t(text::footnote), ViewStyle::caption(), this);
    foot->setObjectName(QStringLiteral("loginFootnote"));
    foot->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    auto* footRow = new QHBoxLayout;
    footRow->setContentsMargins(40, 0, 40, 18);
    footRow->addWidget(foot);
    whole->addLayout(footRow);

    if (account_) {
        // All these signals share one slot. refresh() reads the current values itself, so neither
        // the signal's origin nor the order in which several arrive matters.
        connect(account_, &AccountModel::snapshotChanged, this, &LoginView::refresh);
        connect(account_, &AccountModel::loggingOutChanged, this, &LoginView::refresh);
        connect(account_, &AccountModel::refreshingQrChanged, this, &LoginView::refresh);
        connect(account_, &AccountModel::actionErrorChanged, this, &LoginView::refresh);
        connect(account_, &AccountModel::cancellingLinkChanged, this, &LoginView::refresh);
    }
    if (model_)
        connect(model_, &PrimaryHost::runtimeStateChanged, this, &LoginView::refresh);
    // The first content is built here, once contentBox_ exists, without waiting for a signal.
    refresh();
}

LoginView::~LoginView() {
    stopTicks();
}

// The words under the code for the time left, rounded down to whole seconds. With 125.7 s left,
// 125 s gives 2 and 05, so "The code renews in 2:05". Under one second, or past the expiry, it
// tells of the new code instead.
QString LoginView::expiryLine(const QDateTime& expiry, const QDateTime& now) {
    // The host's time is compared as it is, and only a small count of seconds becomes an int.
    const double seconds = std::floor(double(now.msecsTo(expiry)) / 1000.0);
    if (!(seconds >= 1))
        return t(text::gettingNew);
    // Beyond 59:59 no countdown is shown: 3599 s still gives a line, 3600 s gives an empty one,
    // which drawTimeline() hides. The limit also keeps the cast to int below in range.
    if (seconds > 3599)
        return QString();
    const int s = int(seconds);
    return t(text::countdown).arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

// The order of the checks decides which state wins when several hold. Logging out by the account's
// own flag comes first, and a running link comes before the host's troubles, so a host that fails
// or sleeps during linking does not replace the linking view. The QR code is looked at last, when
// status and host leave nothing else to show.
LoginView::State LoginView::stateFor(AccountModel& account, const PrimaryHost& model) {
    const AccountSnapshot& s = account.snapshot();
    const RuntimeState& host = model.runtimeState();
    if (account.loggingOut())
        return State::loggingOut;
    if (s.status == AccountStatus::linking)
        return State::linking;
    if (s.status == AccountStatus::loggingOut)
        return State::loggingOut;
    if (host.isFailed())
        return State::failed;
    if (host.isSleeping())
        return State::sleeping;
    if (s.status == AccountStatus::unknown || host.isStopped() || host.isStarting())
        return State::starting;
    if (!s.qr)
        return State::gettingCode;
    return State::qrLogin;
}

bool LoginView::overlayShown() const {
    // isHidden() tells of the widget's own flag, not of its parents, so the answer also holds
    // while the window itself is not on screen. expiryText() and errorText() rely on the same.
    return overlay_ && !overlay_->isHidden();
}

QString LoginView::expiryText() const {
    return expiry_ && !expiry_->isHidden() ? expiry_->text() : QString();
}

QString LoginView::errorText() const {
    return error_ && !error_->isHidden() ? error_->message() : QString();
}

// Brings the screen up to date. The content is rebuilt for the first call and for a change of
// state; otherwise the same widgets stay, with their focus, and apply() just updates them.
void LoginView::refresh() {
    if (!model_ || !account_)
        return;
    const State next = stateFor(*account_, *model_);
    if (!built_ || next != state_) {
        state_ = next;
        rebuild();
    }
    apply(state_);
}

void LoginView::rebuild() {
    // The ticks belong to the content that is going away; they start again below if the new state
    // is the QR code.
    stopTicks();
    if (content_) {
        content_->hide();
        // Deleted later, not at once, because a click on a button in the old content can lead
        // here, and that button must outlive its own signal.
        content_->deleteLater();
    }
    // Each build method sets just the members its state has. Clearing them all first keeps apply()
    // and the timers from reaching widgets of the old content.
    error_ = nullptr;
    title_ = nullptr;
    tryAgain_ = nullptr;
    cancelLink_ = nullptr;
    linkingBox_ = nullptr;
    copyButton_ = nullptr;
    newCode_ = nullptr;
    macLabel_ = nullptr;
    expiry_ = nullptr;
    image_ = nullptr;
    overlay_ = nullptr;
    content_ = build(state_);
    contentBox_->addWidget(content_);
    // Shown now, not in a later turn, so what the screen shows matches its state at once.
    content_->show();
    built_ = true;
    // Must come before refresh() goes on to apply(): drawTimeline() compares the expiry with
    // tickNow_, which startTicks() sets.
    if (state_ == State::qrLogin)
        startTicks();
}

// Makes the content for a state as a child of the host widget. Texts that vary are left empty
// here, for apply() to fill in right after.
QWidget* LoginView::build(State state) {
    QWidget* host = contentBox_->parentWidget();
    switch (state) {
    case State::loggingOut:
        return waiting(t(text::loggingOut), t(text::loggingOutDetail), host);
    case State::linking:
        return linking(host);
    case State::failed:
        return failure(host);
    case State::sleeping:
        return waiting(t(text::paused), std::nullopt, host);
    case State::starting:
        return waiting(t(text::starting), std::nullopt, host);
    case State::gettingCode:
        return gettingCode(host);
    case State::qrLogin:
        break;
    }
    return qrLogin(host);
}

// The view for states in which the user can just wait: a spinner, a title and, if given, a line of
// detail. gettingCode() also places it inside its own box.
QWidget* LoginView::waiting(const QString& title, const std::optional<QString>& detail, QWidget* parent) {
    auto* box = new QWidget(parent);
    QVBoxLayout* stack = stateColumn(box, "loginWaiting", 12);
    stack->addWidget(new BusySpinner(BusySpinner::kRegular, box), 0, Qt::AlignHCenter);
    QLabel* heading = ViewStyle::label(title, weighted(ViewStyle::title3(), QFont::DemiBold), box);
    heading->setObjectName(QStringLiteral("loginWaitingTitle"));
    stack->addWidget(heading, 0, Qt::AlignHCenter);
    if (detail) {
        QLabel* words = SecondaryText::wrapping(*detail, ViewStyle::body(), box);
        words->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        stack->addLayout(ViewStyle::centred(words, 420));
    }
    // Title and detail are joined into one name, so the box describes the whole wait by itself.
    box->setAccessibleName(detail ? title + QLatin1Char(' ') + *detail : title);
    return box;
}

QWidget* LoginView::linking(QWidget* parent) {
    // The texts speak as one element; the way back is a button of its own beside them.
    auto* outer = new QWidget(parent);
    auto* column = new QVBoxLayout(outer);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    auto* box = new LoginLinkingBox(outer);
    linkingBox_ = box;
    column->addWidget(box);
    QVBoxLayout* stack = stateColumn(box, "loginLinking", 16);
    stack->addWidget(new BusySpinner(BusySpinner::kLarge, box), 0, Qt::AlignHCenter);
    // Starts empty, as the title depends on linkingWith in the snapshot, which can change while
    // this view is up.
    title_ = new WrapLabel(QString(), box);
    title_->setFont(weighted(ViewStyle::title2(), QFont::DemiBold));
    title_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    stack->addWidget(title_);
    QLabel* words = SecondaryText::wrapping(t(text::confirm), ViewStyle::body(), box);
    words->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    stack->addLayout(ViewStyle::centred(words, 440));
    error_ = new InlineError(QString(), box);
    // Centred under the centred title, as wide as its words up to 560 px.
    error_->setMaximumWidth(560);
    stack->addWidget(error_, 0, Qt::AlignHCenter);
    // The button is a child of outer, not of the linking box: that box reports no children to
    // screen readers, so a button inside it could not be reached by them.
    cancelLink_ = new QPushButton(t(text::cancelLogin), outer);
    cancelLink_->setObjectName(QStringLiteral("loginCancelLinking"));
    cancelLink_->setAccessibleName(QStringLiteral("Cancel the login"));
    cancelLink_->setToolTip(t(text::cancelLoginHelp));
    connect(cancelLink_, &QPushButton::clicked, this, [this] {
        if (account_)
            account_->cancelLinking();
    });
    column->addWidget(cancelLink_, 0, Qt::AlignHCenter);
    return outer;
}

// The view for a host that could not start. The reason comes from the host's runtime state through
// apply(); Retry restarts the host, and Diagnostics opens the settings on their advanced page.
QWidget* LoginView::failure(QWidget* parent) {
    auto* box = new QWidget(parent);
    QVBoxLayout* stack = stateColumn(box, "loginFailure", 14);
    stack->addWidget(symbolLabel(QStringLiteral("exclamationmark.triangle"), 43, ViewStyle::orange(), box), 0,
                     Qt::AlignHCenter);
    stack->addWidget(
        ViewStyle::label(t(text::couldNotStart), weighted(ViewStyle::title2(), QFont::DemiBold), box), 0,
        Qt::AlignHCenter);
    error_ = new InlineError(QString(), box);
    // Centred under the centred title, as wide as its words up to 560 px.
    error_->setMaximumWidth(560);
    stack->addWidget(error_, 0, Qt::AlignHCenter);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* retry = new QPushButton(t(text::retry), box);
    retry->setObjectName(QStringLiteral("loginRetry"));
    connect(retry, &QPushButton::clicked, this, [this] {
        if (!model_)
            return;
        model_->restart();
    });
    auto* diagnostics = new QPushButton(t(text::diagnostics), box);
    diagnostics->setObjectName(QStringLiteral("loginDiagnostics"));
    connect(diagnostics, &QPushButton::clicked, this, [this] {
        if (!model_)
            return;
        model_->showSettings(NavigationPage::advanced);
    });
    buttons->addWidget(retry);
    buttons->addWidget(diagnostics);
    buttons->addStretch(1);
    stack->addLayout(buttons);
    return box;
}

QWidget* LoginView::gettingCode(QWidget* parent) {
    auto* box = new QWidget(parent);
    QVBoxLayout* stack = stateColumn(box, "loginGettingCode", 14);
    stack->addWidget(waiting(t(text::gettingCode), t(text::gettingCodeDetail), box));
    error_ = new InlineError(QString(), box);
    // Centred under the centred title, as wide as its words up to 560 px.
    error_->setMaximumWidth(560);
    stack->addWidget(error_, 0, Qt::AlignHCenter);
    tryAgain_ = new QPushButton(t(text::tryAgain), box);
    tryAgain_->setObjectName(QStringLiteral("loginTryAgain"));
    // The same slot as "New code" in the QR view. apply() disables either button while a request
    // is running.
    connect(tryAgain_, &QPushButton::clicked, this, &LoginView::renew);
    stack->addWidget(tryAgain_, 0, Qt::AlignHCenter);
    return box;
}

// Lays out the code on the left and the steps, computer name, buttons, countdown and error on the
// right. The image starts without a payload; apply() sets it, and the overlay, from the account's
// snapshot.
QWidget* LoginView::qrLogin(QWidget* parent) {
    auto* box = new QWidget(parent);
    QVBoxLayout* stack = stateColumn(box, "loginQR", 22);
    auto* header = new LoginHeading(t(text::header), box);
    header->setTextFormat(Qt::PlainText);
    header->setFont(ViewStyle::font(26, QFont::DemiBold));
    header->setObjectName(QStringLiteral("loginHeader"));
    stack->addWidget(header);

    auto* row = new QHBoxLayout;
    row->setSpacing(34);
    image_ = new LinkQRImage(QString(), box);
    // A child of the image, so it moves along with it. No layout manages it, so its geometry is
    // set by hand once, which is enough because the image has a fixed size.
    overlay_ = new RenewalVeil(image_);
    overlay_->setGeometry(image_->rect());
    overlay_->hide();
    row->addWidget(image_, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(16);
    column->addWidget(step(1, t(text::step1), box));
    column->addWidget(step(2, t(text::step2), box));
    column->addWidget(step(3, t(text::step3), box));
    auto* line = new QFrame(box);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    QPalette linePal = line->palette();
    linePal.setColor(QPalette::WindowText, ViewStyle::separator(linePal));
    line->setPalette(linePal);
    auto* lineBox = new QVBoxLayout;
    lineBox->setContentsMargins(0, 2, 0, 2);
    lineBox->addWidget(line);
    column->addLayout(lineBox);

    auto* macRow = new QHBoxLayout;
    macRow->setSpacing(6);
    macRow->addWidget(
        symbolLabel(QStringLiteral("laptopcomputer"), 16, ViewStyle::secondary(palette()), box));
    macLabel_ = SecondaryText::line(QString(), ViewStyle::body(), box);
    macLabel_->setObjectName(QStringLiteral("loginMacName"));
    macRow->addWidget(macLabel_, 1);
    column->addLayout(macRow);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    copyButton_ = new QPushButton(box);
    copyButton_->setObjectName(QStringLiteral("copyLinkCode"));
    ViewStyle::setToolTip(copyButton_, t(text::copyHelp));
    // The payload is read from the snapshot at the moment of the click, so after a renewal the
    // button copies the new code and not the one this view was built with.
    connect(copyButton_, &QPushButton::clicked, this, [this] {
        if (account_ && account_->snapshot().qr)
            copy(account_->snapshot().qr->payload);
    });
    newCode_ = new QToolButton(box);
    newCode_->setObjectName(QStringLiteral("loginNewCode"));
    newCode_->setText(t(text::newCode));
    newCode_->setAccessibleName(t(text::newCode));
    newCode_->setIcon(SymbolIcons::icon(QStringLiteral("arrow.clockwise"), ViewStyle::primary(palette())));
    newCode_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    newCode_->setAutoRaise(true);
    ViewStyle::setToolTip(newCode_, t(text::newCodeHelp));
    connect(newCode_, &QToolButton::clicked, this, &LoginView::renew);
    buttons->addWidget(copyButton_);
    buttons->addWidget(newCode_);
    buttons->addStretch(1);
    column->addLayout(buttons);

    expiry_ = SecondaryText::line(QString(), ViewStyle::caption(), box);
    expiry_->setObjectName(QStringLiteral("loginExpiry"));
    column->addWidget(expiry_);
    error_ = new InlineError(QString(), box);
    column->addWidget(error_);
    column->addStretch(1);
    row->addLayout(column, 1);
    stack->addLayout(row);
    // The button is as wide as its longer word, so "New code" beside it never moves.
    const bool copied = copied_;
    int widest = 0;
    for (bool shown : {false, true}) {
        copied_ = shown;
        // The width hint depends on the text and icon in place, so each variant is really shown on
        // the button before it is measured.
        showCopied();
        widest = std::max(widest, copyButton_->sizeHint().width());
    }
    copied_ = copied;
    copyButton_->setMinimumWidth(widest);
    showCopied();
    return box;
}

QWidget* LoginView::step(int number, const QString& words, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    line->addWidget(new StepNumber(number, row), 0, Qt::AlignTop);
    auto* label = new WrapLabel(words, row);
    label->setFont(ViewStyle::title3());
    line->addWidget(label, 1);
    // The row's name holds number and words together, such as "1. Open Tevra on your phone.", as
    // they are separate widgets inside it.
    row->setAccessibleName(QString::number(number) + QStringLiteral(". ") + words);
    return row;
}

// The error for the views with or without a code: the snapshot's own error comes first, and the
// error of the last action is used when there is none.
std::optional<QString> LoginView::qrError() const {
    if (!account_)
        return std::nullopt;
    if (account_->snapshot().error)
        return account_->snapshot().error;
    return account_->actionError();
}

// Writes the account's current values into the widgets of the given state. It runs after every
// refresh, also when nothing was rebuilt, so it must be harmless to repeat.
void LoginView::apply(State state) {
    if (!account_)
        return;
    const AccountSnapshot& s = account_->snapshot();
    std::optional<QString> shownError;
    switch (state) {
    case State::linking:
        // With linkingWith set to "Anna" the title reads "Logging in with Anna…"; without it,
        // "Logging in…".
        if (title_)
            title_->setText(s.linkingWith ? t(text::loggingInWith) + *s.linkingWith + QStringLiteral("…")
                                          : t(text::loggingIn));
        shownError = s.error ? s.error : account_->actionError();
        if (cancelLink_) {
            cancelLink_->setEnabled(!account_->cancellingLink());
            cancelLink_->setText(account_->cancellingLink() ? t(text::cancelling) : t(text::cancelLogin));
        }
        // Needs the title and shownError from above, so it comes after both. The linking box hides
        // its children from screen readers, so its name must carry the title, the instruction and
        // any error.
        if (linkingBox_)
            linkingBox_->setAccessibleName((title_ ? title_->text() : QString()) + QLatin1Char(' ') +
                                           t(text::confirm) +
                                           (shownError ? QLatin1Char(' ') + *shownError : QString()));
        break;
    case State::failed:
        shownError = model_ ? model_->runtimeState().message : QString();
        break;
    case State::gettingCode:
        shownError = qrError();
        if (tryAgain_)
            tryAgain_->setEnabled(!account_->refreshingQr());
        break;
    case State::qrLogin:
        shownError = qrError();
        // stateFor() chose this state because the snapshot has a code; the check keeps the
        // dereference valid on its own.
        if (s.qr && image_)
            image_->setPayload(s.qr->payload);
        if (macLabel_)
            macLabel_->setText(t(text::thisMac) + MacName::current(s));
        if (newCode_)
            newCode_->setEnabled(!account_->refreshingQr());
        drawTimeline();
        break;
    case State::loggingOut:
    case State::sleeping:
    case State::starting:
        break;
    }
    // The waiting views have no error widget. Where there is one, an empty value is passed on too,
    // so that it follows when an error goes away.
    if (error_) {
        error_->setError(shownError);
    }
}

void LoginView::copy(const QString& payload) {
    std::optional<QDateTime> expiresAt;
    // The expiry belongs to the code now in the snapshot, so it is taken along just when that is
    // the code being copied. Otherwise the clipboard's watcher gets no expiry.
    if (account_ && account_->snapshot().qr && account_->snapshot().qr->payload == payload)
        expiresAt = account_->snapshot().qr->expiresAt;
    LoginCodeClipboard::copy(account_, clock_, payload, expiresAt);
    copied_ = true;
    showCopied();
    // The scheduled work can run after this view is gone, so it holds a guarded pointer. If the
    // content was rebuilt meanwhile, showCopied() works on the new button, or does nothing when
    // there is none.
    QPointer<LoginView> self(this);
    clock_->schedule(kCopiedSeconds, [self] {
        if (!self)
            return;
        self->copied_ = false;
        self->showCopied();
    });
}

// Sets text, accessible name and icon together from copied_, so the button never mixes its two
// looks.
void LoginView::showCopied() {
    if (!copyButton_)
        return;
    const QString words = copied_ ? t(text::copiedCode) : t(text::copyCode);
    copyButton_->setText(words);
    copyButton_->setAccessibleName(words);
    copyButton_->setIcon(SymbolIcons::icon(
        copied_ ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"), ViewStyle::primary(palette())));
}

// Begins the ticks for a newly built QR view. A code that has already expired at this point is
// remembered as expired, so the first tick does not take it for one that has just run out.
void LoginView::startTicks() {
    tickNow_ = clock_->now();
    // The value the overlay has when first shown counts as no change.
    expired_ = expiredAt(tickNow_);
    QPointer<LoginView> self(this);
    ticker_ = clock_->schedule(kTickSeconds, [self] {
        if (self)
            self->tick();
    });
}

// Cancels the pending tick and forgets the last expiry value. Calling it when no ticks run does
// nothing, so rebuild() and the destructor need not ask first.
void LoginView::stopTicks() {
    if (ticker_)
        ticker_->cancel();
    ticker_.reset();
    expired_.reset();
}

// One step of the timeline: read the clock, redraw, plan the next step, and renew if the code has
// just expired.
void LoginView::tick() {
    tickNow_ = clock_->now();
    const bool expired = expiredAt(tickNow_);
    // True just on the step from valid to expired, so one expiry asks for one new code. While the
    // code stays expired the values are equal, and when a new code arrives the change goes the
    // other way.
    const bool turned = expired_ && *expired_ != expired && expired;
    expired_ = expired;
    drawTimeline();
    QPointer<LoginView> self(this);
    // Planned before renew() below. Renewing can change the account's state and so lead to
    // rebuild(), whose stopTicks() must find this tick to cancel it; planned afterwards, it would
    // run on for content that is gone.
    ticker_ = clock_->schedule(kTickSeconds, [self] {
        if (self)
            self->tick();
    });
    if (turned)
        renew();
}

// A missing account, code or expiry counts as not expired, so a code without an expiry is neither
// veiled nor renewed by the ticks. The exact moment of expiry already counts as expired.
bool LoginView::expiredAt(const QDateTime& now) const {
    if (!account_ || !account_->snapshot().qr || !account_->snapshot().qr->expiresAt)
        return false;
    return *account_->snapshot().qr->expiresAt <= now;
}

// Redraws what depends on time. Both tick() and apply() call it, and it compares with tickNow_
// instead of the clock, so the veil and the countdown agree on the same moment.
void LoginView::drawTimeline() {
    if (!account_ || state_ != State::qrLogin)
        return;
    const auto& qr = account_->snapshot().qr;
    if (overlay_) {
        // The veil also covers a code that is still valid while its replacement is being fetched.
        const bool veiled = expiredAt(tickNow_) || account_->refreshingQr();
        overlay_->setVisible(veiled);
        if (veiled)
            overlay_->raise();
    }
    if (expiry_) {
        const QString line = qr && qr->expiresAt ? expiryLine(*qr->expiresAt, tickNow_) : QString();
        expiry_->setText(line);
        // Without an expiry, or with an hour or more left, the line is empty and its label is
        // hidden, so it takes no room in the column.
        expiry_->setVisible(!line.isEmpty());
    }
}

// Asks the account for a new code. The result comes back through its signals and refresh(), so
// nothing on the screen is changed here.
void LoginView::renew() {
    if (account_)
        account_->refreshQr();
}

} // namespace tevra
