/*
 * Builds the sheet's fixed widgets once, then lets redraw() fill in everything that varies: the
 * title, error, phone cards, button states and empty card. redraw() ends the constructor and runs
 * again whenever a connected signal of the relay model, account or hub fires, looking the host up
 * in the hub by its id each time. Phone cards are remade only when the device list differs from
 * the one last shown. A revoke button merely stores a confirmation through setConfirming(), which
 * opens a dialog; only that dialog's destructive button makes the relay model disconnect anything.
 */
#include "PhonesSheet.h"

#include "SheetHeight.h"

#include "AccountModel.h"
#include "Card.h"
#include "ChatHub.h"
#include "DialogWindow.h"
#include "InlineError.h"
#include "RelayModel.h"
#include "SecondaryText.h"
#include "SymbolIcons.h"
#include "TabOrder.h"
#include "TevraPalette.h"
#include "ViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace tevra {

namespace {

// One line that ends in "…" when it does not fit, so a cut id never reads as another id;
// the tooltip and the accessible name keep the whole text.
class EllipsisLabel : public QLabel {
public:
    // The whole text stays in the label and is cut only while painting, so a resize shows more or
    // less of it without the text being set again.
    EllipsisLabel(const QString& text, const QFont& font, QWidget* parent) : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        setTextInteractionFlags(Qt::NoTextInteraction);
        setFont(font);
        setText(text);
        ViewStyle::setToolTip(this, text);
        setAccessibleName(text);
        // With the Ignored policy the layout disregards the text's own width: a long name takes
        // the space left beside the button instead of pushing it out of the fixed-width sheet.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }

    // A minimum width of zero lets the label shrink below its text; the height is kept so that the
    // line is not squashed.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    // QLabel's own painting is not called, since it would draw the uncut text. Colour and
    // alignment are therefore taken from the label here by hand.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(palette().color(foregroundRole()));
        const QRect r = contentsRect();
        // A phone's name is the host's: its direction controls never reorder what is drawn.
        p.drawText(r, int(alignment()) | Qt::TextSingleLine,
                   ViewStyle::shown(fontMetrics().elidedText(text(), Qt::ElideRight, r.width())));
    }
};

// The dialog's words are shown as they are: a phone's name never turns into markup.
void keepPlain(QMessageBox* box) {
    // The box's own format setting covers its main text, while the informative text sits in a
    // separate label, which the loop over the children reaches. Only labels that already exist are
    // changed.
    box->setTextFormat(Qt::PlainText);
    for (QLabel* label : box->findChildren<QLabel*>()) {
        label->setTextFormat(Qt::PlainText);
        label->setOpenExternalLinks(false);
    }
}

} // namespace

// The models may be destroyed before the sheet: the QPointer members then turn null, which is why
// each use below tests them first.
PhonesSheet::PhonesSheet(RelayModel* model, AccountModel* account, ChatHub* hub, const QString& hostId,
                         QWidget* parent)
    : QDialog(parent), model_(model), account_(account), hub_(hub), hostId_(hostId) {
    setObjectName(QStringLiteral("phonesSheet"));
    setFixedWidth(kWidth);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(14);

    auto* header = new QHBoxLayout;
    QFont titleFont = ViewStyle::title2();
    titleFont.setWeight(QFont::DemiBold);
    title_ = ViewStyle::label(QString(), titleFont, this);
    title_->setObjectName(QStringLiteral("phonesTitle"));
    header->addWidget(title_, 1);
    auto* done = new QPushButton(QStringLiteral("Done"), this);
    done->setObjectName(QStringLiteral("phonesDone"));
    // Done is the default button and the sheet's other buttons have autoDefault off, so Enter
    // closes the sheet rather than starting a revocation.
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    header->addWidget(done);
    stack->addLayout(header);

    stack->addWidget(SecondaryText::wrapping(
        QStringLiteral("Disconnecting a phone removes this computer from it: every folder of this "
                       "computer. It needs a fresh QR code to pair again."),
        ViewStyle::body(), this));
    error_ = new InlineError(QString(), this);
    error_->setObjectName(QStringLiteral("phonesError"));
    stack->addWidget(error_);

    empty_ = new Card(this);
    empty_->setObjectName(QStringLiteral("phonesEmpty"));
    empty_->addContent(ViewStyle::label(QStringLiteral("No paired phones"), ViewStyle::headline(), empty_));
    emptyDetail_ = SecondaryText::wrapping(QString(), ViewStyle::body(), empty_);
    emptyDetail_->setObjectName(QStringLiteral("phonesEmptyDetail"));
    empty_->addContent(emptyDetail_);
    link_ = new QPushButton(QStringLiteral("Link a phone…"), empty_);
    link_->setObjectName(QStringLiteral("phonesLink"));
    link_->setAutoDefault(false);
    connect(link_, &QPushButton::clicked, this, [this] {
        accept();
        // The link sheet opens once this one has gone.
        QPointer<ChatHub> hub(hub_);
        // The timer's function captures copies of the hub pointer and the id, not the sheet,
        // because the sheet may be gone when it fires 400 ms later (0.4 × 1000). The hub is the
        // timer's context, so the call is dropped if the hub is destroyed first.
        const QString id = hostId_;
        QTimer::singleShot(int(kLinkDelaySeconds * 1000), hub, [hub, id] {
            if (hub)
                hub->setLinkSheetRequest(id);
        });
    });
    auto* linkRow = new QHBoxLayout;
    linkRow->addWidget(link_);
    linkRow->addStretch(1);
    empty_->addContent(linkRow);
    stack->addWidget(empty_);

    // The cards are made again on every change; in a holder of their own they stay before
    // the button below them for a screen reader too, not after everything made at the start.
    listHolder_ = new QWidget(this);
    listHolder_->setObjectName(QStringLiteral("phonesListHolder"));
    listHost_ = new QVBoxLayout(listHolder_);
    listHost_->setContentsMargins(0, 0, 0, 0);
    listHolder_->hide();
    stack->addWidget(listHolder_);

    revokeAll_ = new QPushButton(QStringLiteral("Disconnect and revoke all devices"), this);
    revokeAll_->setObjectName(QStringLiteral("revokeAllDevices"));
    revokeAll_->setAutoDefault(false);
    // The devices are read at the click, so the question covers the phones known at that moment,
    // including those beyond the card limit.
    connect(revokeAll_, &QPushButton::clicked, this,
            [this] { setConfirming(RevokeConfirmation::all(devices())); });
    stack->addWidget(revokeAll_, 0, Qt::AlignLeft);
    // Height the sheet has beyond its content stays below it.
    stack->addStretch(1);

    if (model_)
        connect(model_, &RelayModel::connectionErrorChanged, this, &PhonesSheet::redraw);
    if (account_) {
        connect(account_, &AccountModel::snapshotChanged, this, &PhonesSheet::redraw);
    }
    if (hub_)
        connect(hub_, &ChatHub::connectionsChanged, this, &PhonesSheet::redraw);
    // Title, detail text and visibility were left unset above; this first pass fills them in, and
    // needs all the widgets to exist.
    redraw();
}

// A missing hub and an unknown host both give an empty list, which the sheet shows exactly like a
// host without phones.
QList<ConnectionStatus> PhonesSheet::devices() const {
    if (!hub_)
        return {};
    const auto c = hub_->connection(hostId_);
    return c ? c->devices : QList<ConnectionStatus>();
}

// A host without a remote part needs only a ready state; one with a remote part must also report
// "online". A ready host whose remote has any other status gives false, which disables every
// revoke button.
bool PhonesSheet::ready() const {
    if (!hub_)
        return false;
    const auto c = hub_->connection(hostId_);
    return c && c->hostState.isReady() && (!c->remote || c->remote->status == QLatin1String("online"));
}

bool PhonesSheet::canLink() const {
    // The chats page opens the link-a-phone sheet in folders-only mode only.
    return account_ && account_->snapshot().status == AccountStatus::unsupported;
}

// Holds at most kMostCards entries, and the pointers are good only until the next rebuildList()
// replaces the cards.
QList<Card*> PhonesSheet::phoneCards() const {
    return cards_;
}

// Asking the same question again leaves the open dialog alone, and passing nullopt closes it.
void PhonesSheet::setConfirming(const std::optional<RevokeConfirmation>& confirmation) {
    if (confirming_ == confirmation)
        return;
    confirming_ = confirmation;
    showConfirmDialog();
}

// Brings the dialog in line with confirming_: the old one is always taken down first, then a new
// one is opened if there is something to ask.
void PhonesSheet::showConfirmDialog() {
    if (confirmDialog_) {
        QMessageBox* old = confirmDialog_;
        confirmDialog_ = nullptr;
        // The old dialog's signals are cut before it closes. Otherwise its finished handler would
        // run during the replacement, when confirming_ already holds the new question.
        old->disconnect(this);
        old->close();
        old->deleteLater();
    }
    if (!confirming_)
        return;
    // The click handler captures this copy, so what gets revoked is what the dialog asked about,
    // even if confirming_ has changed or been reset by then.
    const RevokeConfirmation c = *confirming_;
    auto* box = new QMessageBox(QMessageBox::Warning, c.title, c.title, QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("revokeConfirmation"));
    box->setInformativeText(c.message);
    QPushButton* destroy = box->addButton(c.action, QMessageBox::DestructiveRole);
    destroy->setObjectName(QStringLiteral("confirmRevoke"));
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelRevoke"));
    // Enter and Escape both land on Cancel, so revoking takes a deliberate choice of the other
    // button.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // This has to come after setInformativeText(), which creates the label that holds the message.
    keepPlain(box);
    box->setWindowModality(Qt::WindowModal);
    DialogWindow::applyToMessageBox(box, true);
    box->setAttribute(Qt::WA_DeleteOnClose);
    confirmDialog_ = box;
    // open() below returns at once, so the answer arrives through this signal. The model is tested
    // at the click because it may have gone while the dialog was up.
    connect(box, &QMessageBox::buttonClicked, this, [this, destroy, c](QAbstractButton* b) {
        if (b == destroy && model_)
            model_->disconnect(c.target);
    });
    // Runs for every way of closing. Resetting confirming_ lets the same phone be asked about
    // again; left in place, setConfirming() would find it equal and open nothing. The comparison
    // with box keeps a replaced dialog from clearing its successor's state.
    connect(box, &QDialog::finished, this, [this, box] {
        if (confirmDialog_ == box) {
            confirmDialog_ = nullptr;
            confirming_.reset();
        }
    });
    box->open();
}

void PhonesSheet::redraw() {
    const auto c = hub_ ? hub_->connection(hostId_) : std::nullopt;
    const QString name = c ? c->name : QStringLiteral("this folder");
    ViewStyle::setText(title_, QStringLiteral("Phones of ") + name);
    setWindowTitle(ViewStyle::shown(QStringLiteral("Phones of ") + name));

    // The conditional yields a temporary optional, which the const reference keeps alive to the
    // end of the function.
    const auto& failure = model_ ? model_->connectionError() : std::optional<QString>();
    error_->setError(failure);

    const QList<ConnectionStatus> list = devices();
    // shownDevices_ has no value at first, so the first pass always builds, even for an empty
    // list. Later an equal list keeps its widgets, and with them the scroll position and keyboard
    // focus.
    if (!shownDevices_ || *shownDevices_ != list)
        rebuildList(list);
    const bool isReady = ready();
    // Readiness can change while the list stays the same, so it is applied here on each pass and
    // not in rebuildList(), which leaves new buttons at their default state.
    for (QPushButton* b : revokeButtons_)
        b->setEnabled(isReady);
    // Hidden with no phone, and not pressable either (assistive tools see hidden buttons).
    revokeAll_->setEnabled(isReady && !list.isEmpty());
    empty_->setVisible(list.isEmpty());
    const bool linking = canLink();
    // Signed in, phones come through the account; a code of this folder is not how they join.
    const bool account = account_ && account_->snapshot().status == AccountStatus::loggedIn;
    // Linking and being logged in are two different account states. In any other state the button
    // stays hidden and the general pairing text is shown.
    link_->setVisible(linking);
    link_->setEnabled(linking);
    emptyDetail_->setText(account
                              ? QStringLiteral("Phones signed in to your Tevra account get this folder by "
                                               "themselves once they are online.")
                              : QStringLiteral("Phones appear here after pairing."));
    revokeAll_->setVisible(!list.isEmpty());
    // The height is fitted last, once the error, the cards and the empty card have their new
    // visibility.
    SheetHeight::fitSoon(this);
}

// Replaces all cards at once instead of patching single ones. The lists of cards and buttons are
// cleared first, since their widgets are about to be deleted and redraw() walks the buttons right
// afterwards.
void PhonesSheet::rebuildList(const QList<ConnectionStatus>& list) {
    shownDevices_ = list;
    cards_.clear();
    revokeButtons_.clear();
    if (scroller_) {
        listHost_->removeWidget(scroller_);
        scroller_->deleteLater();
        scroller_ = nullptr;
    }
    // A list that was inside the scroller is not an item of listHost_, so removing it there does
    // nothing; a short list sits in the layout directly and does need it.
    if (list_) {
        listHost_->removeWidget(list_);
        list_->deleteLater();
        list_ = nullptr;
    }
    listHolder_->setVisible(!list.isEmpty());
    if (list.isEmpty())
        return;
    // Created without a parent; the branch at the end gives it one, either through the scroller's
    // setWidget() or through setParent().
    list_ = new QWidget;
    list_->setObjectName(QStringLiteral("phonesList"));
    listBox_ = new QVBoxLayout(list_);
    listBox_->setContentsMargins(0, 0, 0, 0);
    listBox_->setSpacing(10);
    // A host that claims thousands of phones must not hold the window up with a card each.
    const qsizetype listed = std::min<qsizetype>(list.size(), kMostCards);
    for (qsizetype i = 0; i < listed; ++i) {
        Card* card = phoneCard(list[i], list_);
        cards_.append(card);
        listBox_->addWidget(card);
    }
    // With 250 phones, 200 get cards and this line counts the other 50.
    if (listed < list.size()) {
        QLabel* more = SecondaryText::wrapping(
            QStringLiteral(
                "%1 more phones are not listed here. \u201CDisconnect and revoke all devices\u201D "
                "revokes them too.")
                .arg(QLocale().toString(static_cast<qlonglong>(list.size() - listed))),
            ViewStyle::body(), list_);
        more->setObjectName(QStringLiteral("phonesNotListed"));
        listBox_->addWidget(more);
    }
    // Up to four phones let the sheet grow with its cards; from the fifth on, the list scrolls
    // inside a fixed height of 320.
    if (list.size() >= kScrollFrom) {
        scroller_ = new QScrollArea(listHolder_);
        scroller_->setObjectName(QStringLiteral("phonesScroller"));
        scroller_->setFrameShape(QFrame::NoFrame);
        scroller_->setWidgetResizable(true);
        scroller_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroller_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        scroller_->setFixedHeight(kScrollHeight);
        scroller_->setFocusPolicy(Qt::NoFocus); // its buttons take the keyboard
        scroller_->setWidget(list_);
        listHost_->addWidget(scroller_);
    } else {
        list_->setParent(listHolder_);
        listHost_->addWidget(list_);
    }
    // The new cards' buttons come before "Disconnect and revoke all devices", as shown.
    TabOrder::followLayout(this);
}

// Builds one row of symbol, name over detail, and revoke button. The button is also added to
// revokeButtons_, through which redraw() enables or disables it.
Card* PhonesSheet::phoneCard(const ConnectionStatus& device, QWidget* parent) {
    auto* card = new Card(parent);
    card->setObjectName(QStringLiteral("phone-") + device.id);
    auto* row = new QHBoxLayout;
    // Only the exact status "connected" gets the success colour; every other value is drawn in the
    // secondary one.
    const bool connected = device.status == QLatin1String("connected");
    const QColor colour = connected ? TevraPalette::success() : ViewStyle::secondary(palette());
    auto* symbol = new QLabel(card);
    symbol->setObjectName(QStringLiteral("phoneSymbol"));
    const double side = SymbolIcons::sideForPointSize(20);
    symbol->setPixmap(SymbolIcons::pixmap(QStringLiteral("iphone"), side, colour, devicePixelRatioF()));
    symbol->setFixedSize(int(side), int(side));
    symbol->setProperty("symbolColour", colour);
    row->addWidget(symbol);
    auto* words = new QVBoxLayout;
    words->setSpacing(4);
    QLabel* name = new EllipsisLabel(device.name, ViewStyle::headline(), card);
    name->setObjectName(QStringLiteral("phoneName"));
    words->addWidget(name);
    QLabel* detail = new EllipsisLabel(device.detail(), ViewStyle::body(), card);
    // Replaces the tooltip the label gave itself with the text of detail(true); the accessible
    // name remains the text that is shown.
    ViewStyle::setToolTip(detail, device.detail(true));
    detail->setObjectName(QStringLiteral("phoneDetail"));
    SecondaryText::tint(detail);
    words->addWidget(detail);
    row->addLayout(words, 1);
    auto* revoke = new QPushButton(QStringLiteral("Disconnect and revoke"), card);
    revoke->setObjectName(QStringLiteral("revokeDevice"));
    // The visible caption is the same on every card, so the phone's name is added to tell the
    // buttons apart without seeing the layout.
    revoke->setAccessibleName(QStringLiteral("Disconnect and revoke ") + device.name);
    revoke->setAutoDefault(false);
    // The device is captured by value, because the list it came from does not outlive the rebuild.
    connect(revoke, &QPushButton::clicked, this,
            [this, device] { setConfirming(RevokeConfirmation::one(device)); });
    revokeButtons_.append(revoke);
    row->addWidget(revoke);
    card->addContent(row);
    return card;
}

void PhonesSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    SheetHeight::fitSoon(this);
}

} // namespace tevra
