/*
 * Lays out a scrolling page that leads the user through pairing a phone, and keeps one area of it
 * in step with the host and the relay. The constructor builds the fixed parts once, connects the
 * signals of the model and the hub to refresh, and calls refresh to fill the area. refresh reduces
 * the situation to one of four state names and replaces the area's widget when the name differs
 * from the last one. state_ and shown_ therefore change together: the name says which widget is in
 * place.
 */
#include "ConnectPhoneView.h"

#include "ChatHub.h"
#include "PrimaryHost.h"
#include "RelayModel.h"
#include "SymbolIcons.h"
#include "TevraPalette.h"
#include "ViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace tevra {

namespace {

namespace text {
const char* const title = "Connect your phone";
const char* const explanation =
    "Pair Tevra on your phone with this computer. Its chats appear here, and everything you "
    "write here appears there.";
const char* const noRelay =
    "There is no QR code to scan yet: this computer is not connected to a Tevra relay. "
    "Choose one in Settings \u2192 Connections.";
const char* const connecting = "Connecting to the relay\u2026 The QR code appears here once this computer "
                               "is connected. Check the relay in Settings \u2192 Connections if it does not.";
const char* const connections = "Open Connections\u2026";
const char* const starting = "Starting Tevra\u2026";
const char* const step1 = "Install Tevra on your phone and open it.";
const char* const step2 = "Tap Scan QR code (or + then Scan QR code).";
const char* const step3 = "Point the camera at the code above.";
} // namespace text

// The texts hold characters beyond ASCII, such as the ellipsis, whose three UTF-8 bytes would come
// out as three separate characters if read as Latin-1.
QString t(const char* s) {
    return QString::fromUtf8(s);
}

// The number of a step, white on a rust circle.
class StepNumber : public QWidget {
public:
    StepNumber(int n, QWidget* parent) : QWidget(parent), n_(n) { setFixedSize(20, 20); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Without a pen the circle gets no outline; a pen must be set again before the number,
        // since text is drawn with it.
        p.setPen(Qt::NoPen);
        p.setBrush(TevraPalette::rust());
        p.drawEllipse(QRectF(0, 0, 20, 20));
        p.setPen(Qt::white);
        p.setFont(ViewStyle::font(10, QFont::Bold));
        p.drawText(rect(), Qt::AlignCenter, QString::number(n_));
    }

private:
    int n_;
};

QWidget* step(int n, const QString& words, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(new StepNumber(n, row), 0, Qt::AlignTop);
    QLabel* label = ViewStyle::wrapping(words, ViewStyle::body(), row);
    layout->addWidget(label, 1);
    // The number is painted, not held as text, so the row carries both as its name, for example
    // "1. Install Tevra on your phone and open it."
    row->setAccessibleName(QString::number(n) + QStringLiteral(". ") + words);
    return row;
}

} // namespace

ConnectPhoneView::ConnectPhoneView(RelayModel* model, ChatHub* hub, CardFactory card, QWidget* parent)
    : QScrollArea(parent), model_(model), hub_(hub), cardFactory_(std::move(card)) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // Its buttons take the keyboard, not the nameless area around them; a button reached with
    // Tab is scrolled into sight.
    setFocusPolicy(Qt::NoFocus);
    setBackgroundRole(QPalette::Base);
    auto* content = new QWidget;
    content->setBackgroundRole(QPalette::Base);
    content->setAutoFillBackground(true);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(40, 40, 40, 40);
    stack->setSpacing(18);

    auto* symbol = new QLabel(content);
    symbol->setPixmap(SymbolIcons::pixmap(QStringLiteral("iphone.radiowaves.left.and.right"),
                                          SymbolIcons::sideForPointSize(38), TevraPalette::rust(),
                                          devicePixelRatioF()));
    stack->addWidget(symbol, 0, Qt::AlignHCenter);
    QLabel* title = ViewStyle::wrapping(t(text::title), ViewStyle::font(26, QFont::DemiBold), content);
    title->setAlignment(Qt::AlignCenter);
    stack->addLayout(ViewStyle::centred(title, 560));
    QLabel* explanation = ViewStyle::wrapping(t(text::explanation), ViewStyle::body(), content);
    explanation->setAlignment(Qt::AlignCenter);
    QPalette pal = explanation->palette();
    pal.setColor(QPalette::WindowText, ViewStyle::secondary(pal));
    explanation->setPalette(pal);
    stack->addLayout(ViewStyle::centred(explanation, 460));

    auto* area = new QWidget(content);
    area_ = new QVBoxLayout(area);
    area_->setContentsMargins(0, 0, 0, 0);
    stack->addLayout(ViewStyle::centred(area, 560));

    auto* steps = new QWidget(content);
    auto* stepsLayout = new QVBoxLayout(steps);
    stepsLayout->setContentsMargins(0, 0, 0, 0);
    stepsLayout->setSpacing(8);
    stepsLayout->addWidget(step(1, t(text::step1), steps));
    stepsLayout->addWidget(step(2, t(text::step2), steps));
    step3_ = step(3, t(text::step3), steps);
    stepsLayout->addWidget(step3_);
    stack->addLayout(ViewStyle::centred(steps, 460));
    stack->addStretch(1);
    setWidget(content);

    // refresh reads the pairing offer, the host's runtime state and, through the hub, the relay. A
    // signal that leaves the state as it was costs little, because refresh then returns before it
    // builds.
    if (model_) {
        connect(model_, &RelayModel::pairingChanged, this, &ConnectPhoneView::refresh);
        connect(&model_->host(), &PrimaryHost::runtimeStateChanged, this, &ConnectPhoneView::refresh);
        connect(model_, &RelayModel::isRegeneratingPairingChanged, this, &ConnectPhoneView::refresh);
        connect(model_, &RelayModel::pairingErrorChanged, this, &ConnectPhoneView::refresh);
        connect(model_, &RelayModel::relayStatusChanged, this, &ConnectPhoneView::refresh);
    }
    if (hub_)
        connect(hub_, &ChatHub::connectionsChanged, this, &ConnectPhoneView::refresh);
    // Comes last, because refresh uses area_ and step3_ without checking them.
    refresh();
}

QString ConnectPhoneView::pairingState() const {
    return state_;
}

// Without a model the area stays as it is: empty if there never was one, or showing the last state
// if the model has been deleted since.
void ConnectPhoneView::refresh() {
    if (!model_)
        return;
    // The order decides when several conditions hold. An offer wins over the rest, so a host that
    // is not ready but has an offer still gives "card". The relay is looked at once the host is
    // ready, so a starting host does not give "noRelay".
    QString state;
    if (model_->pairing())
        state = QStringLiteral("card");
    else if (!model_->host().runtimeState().isReady())
        state = QStringLiteral("starting");
    else if (relayActive())
        state = QStringLiteral("waiting");
    else
        state = QStringLiteral("noRelay");
    // The last step points at the code: it is there only with the code.
    step3_->setVisible(state == QStringLiteral("card"));
    // Only a change of state builds anew: the pairing card follows the offer itself.
    if (state == state_)
        return;
    state_ = state;
    // The old widget may hold the button whose click led here, so its deletion waits for the event
    // loop. Hiding it takes it out of the layout at once, so it does not share the area with its
    // successor until then.
    if (shown_) {
        shown_->hide();
        shown_->deleteLater();
        shown_ = nullptr;
    }
    QWidget* parent = area_->parentWidget();
    if (state == QStringLiteral("card")) {
        // A missing factory, or one that returns null, gives an empty widget, so that shown_ can
        // be used below without a check.
        shown_ = cardFactory_ ? cardFactory_(model_, parent) : nullptr;
        if (!shown_)
            shown_ = new QWidget(parent);
        // A card with a minimum height of its own keeps it, say 200; one with 0 gets 120.
        shown_->setMinimumHeight(shown_->minimumHeight() > 0 ? shown_->minimumHeight() : 120);
    } else if (state == QStringLiteral("waiting") || state == QStringLiteral("noRelay")) {
        auto* box = new QWidget(parent);
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(10);
        QLabel* label = ViewStyle::wrapping(
            t(state == QStringLiteral("waiting") ? text::connecting : text::noRelay), ViewStyle::body(), box);
        label->setObjectName(QStringLiteral("connectPhoneRelayText"));
        label->setAlignment(Qt::AlignCenter);
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, ViewStyle::secondary(pal));
        label->setPalette(pal);
        column->addWidget(label);
        auto* open = new QPushButton(t(text::connections), box);
        open->setObjectName(QStringLiteral("connectPhoneOpenConnections"));
        // The click handler holds a guarded pointer, which becomes null if the model is deleted
        // while the button is still there.
        QPointer<RelayModel> model(model_);
        connect(open, &QPushButton::clicked, this, [model] {
            if (!model)
                return;
            model->host().showSettings(NavigationPage::connections);
        });
        column->addWidget(open, 0, Qt::AlignHCenter);
        shown_ = box;
    } else {
        auto* box = new QWidget(parent);
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        auto* spinner = new QProgressBar(box);
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(80, 6);
        spinner->setAccessibleName(t(text::starting));
        row->addStretch(1);
        row->addWidget(spinner, 0, Qt::AlignVCenter);
        row->addWidget(ViewStyle::label(t(text::starting), ViewStyle::body(), box), 0, Qt::AlignVCenter);
        row->addStretch(1);
        shown_ = box;
    }
    area_->addWidget(shown_);
    // A child made under a parent that is already on screen starts hidden.
    shown_->show();
}

// Looks at the main host alone; a relay active on another connection does not count. Without a
// hub, a main host or its connection the answer is false, which refresh turns into "noRelay" once
// the host is ready. Either flag is enough, so a relay that is active but not yet connected gives
// "waiting".
bool ConnectPhoneView::relayActive() const {
    if (!hub_)
        return false;
    const std::optional<QString> primary = hub_->primaryHostId();
    const auto c = primary ? hub_->connection(*primary) : std::nullopt;
    return c && (c->relayActive || c->relayConnected);
}

} // namespace tevra
