/*
 * Builds the Account page from cards chosen by the account's status, and rebuilds them whole when
 * what is drawn has changed. The model's signals go to watch(), refresh() compares a fresh
 * snapshot with the one last drawn, and build() empties the column and fills it again. The card
 * makers read drawn_ and drawnLoggingOut_, so refresh() stores both before it calls build(). The
 * logout sheet lives apart from the cards: setConfirmingLogout() opens and closes it, and its
 * confirm callback starts the logout flow.
 */
#include "AccountSettingsView.h"

#include "AccountAvatar.h"
#include "AccountModel.h"
#include "BusySpinner.h"
#include "Card.h"
#include "ChatTime.h"
#include "DialogWindow.h"
#include "LogoutFlow.h"
#include "PageKit.h"
#include "PageSymbol.h"
#include "SymbolLabel.h"
#include "TevraPalette.h"
#include "ViewStyle.h"

#include "LogoutConfirmSheet.h"
#include "MacName.h"
#include "SettingsWindowController.h"

#include <QApplication>
#include <QCalendar>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

namespace tevra {

AccountSettingsView::AccountSettingsView(LogoutFlow* logout, AccountModel* account, bool confirmingLogout,
                                         QWidget* parent)
    : RefreshingPage(QStringLiteral("Account"), parent), logoutFlow_(logout), account_(account) {
    setObjectName(QStringLiteral("accountPage"));
    // The column has to exist before the first refresh, because build() takes cards out of
    // contentLayout_ and adds new ones to it.
    contentLayout_ = PageKit::column(Page::kSpacing);
    content_ = PageKit::holder(contentLayout_, this);
    addContent(content_);
    watch(account_.data(), &AccountModel::snapshotChanged);
    watch(account_.data(), &AccountModel::loggingOutChanged);
    refreshNow();
    // Comes last, so a page asked to start with the sheet has its cards in place beneath it. With
    // false nothing happens, since the flag starts out false.
    setConfirmingLogout(confirmingLogout);
}

// Keeps the flag and the sheet in step. Asking for the state already held does nothing, so a
// second request while the sheet is up cannot open another one.
void AccountSettingsView::setConfirmingLogout(bool on) {
    if (confirmingLogout_ == on)
        return;
    confirmingLogout_ = on;
    if (on) {
        presentSheet();
    } else if (sheet_) {
        // sheet_ is cleared before close(), because closing emits finished() and the handler in
        // presentSheet() acts only while sheet_ still points to that sheet. The flag is already
        // false by then.
        QDialog* s = sheet_;
        sheet_ = nullptr;
        s->close();
    }
}

void AccountSettingsView::presentSheet() {
    // The callback holds a guarded pointer, not the page's raw one: if the logout flow is deleted
    // while the sheet is open, confirming does nothing.
    QPointer<LogoutFlow> logout = logoutFlow_;
    const auto onConfirm = [logout] {
        if (logout)
            logout->logOut();
    };
    QDialog* sheet = new LogoutConfirmSheet(onConfirm, this);
    // The sheet deletes itself once closed. sheet_ is a QPointer and becomes null with it, so
    // logoutSheet() cannot return a deleted dialog.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    DialogWindow::apply(sheet);
    sheet->setWindowModality(Qt::WindowModal);
    // finished() comes for a confirmed and for a dismissed sheet alike, so the flag falls back to
    // false and the button can ask again. The comparison keeps a sheet that ends late from
    // resetting the state of a newer one.
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        if (sheet_ == sheet) {
            sheet_ = nullptr;
            confirmingLogout_ = false;
        }
    });
    sheet_ = sheet;
    sheet->open();
}

// Without an account model the page draws a default snapshot and counts as not logging out.
void AccountSettingsView::refresh() {
    const AccountSnapshot snapshot = account_ ? account_->snapshot() : AccountSnapshot{};
    const bool loggingOut = account_ && account_->loggingOut();
    // drawnOnce_ is needed because the first snapshot may equal the default drawn_; without it the
    // page would then stay empty. Later refreshes with equal data keep the widgets, and with them
    // focus and any selected text.
    if (drawnOnce_ && snapshot == drawn_ && loggingOut == drawnLoggingOut_)
        return;
    drawnOnce_ = true;
    drawn_ = snapshot;
    drawnLoggingOut_ = loggingOut;
    build();
}

// A child widget made after its parent came on screen is not shown along with it, so the card is
// shown here at once.
void AccountSettingsView::addCard(QWidget* card) {
    contentLayout_->addWidget(card);
    card->show();
}

void AccountSettingsView::build() {
    // takeAt() hands the layout item to the caller, who must delete it, but deleting the item
    // leaves its widget alive. The widget goes with deleteLater(), which waits for the event loop,
    // so it is hidden first to keep the old card from showing beside the new ones.
    while (QLayoutItem* item = contentLayout_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // These point into the cards just given up for deletion. A layout that does not make one of
    // them leaves it null, so callers of the accessors must expect null: "foldersOnly" sets none
    // of the three.
    logout_ = nullptr;
    showQR_ = nullptr;
    loggingOutRow_ = nullptr;
    // There is no default branch, so a compiler that warns about unhandled enum values can point
    // here when a status is added.
    switch (drawn_.status) {
    case AccountStatus::loggedIn:
        layout_ = QStringLiteral("loggedIn");
        addCard(profileCard());
        addCard(thisMacCard());
        addCard(phonesCard());
        addCard(logoutCard());
        break;
    case AccountStatus::unsupported:
        layout_ = QStringLiteral("foldersOnly");
        addCard(foldersOnlyCard());
        break;
    case AccountStatus::linking:
        layout_ = QStringLiteral("login");
        addCard(loginCard(true));
        break;
    // The loggingOut status draws the "Not logged in" card. The "Logging out…" row belongs to the
    // logged in layout and hangs on drawnLoggingOut_, not on this status.
    case AccountStatus::unknown:
    case AccountStatus::loggedOut:
    case AccountStatus::loggingOut:
        layout_ = QStringLiteral("login");
        addCard(loginCard(false));
        break;
    }
}

QWidget* AccountSettingsView::profileCard() {
    auto* card = new Card(content_);
    card->setObjectName(QStringLiteral("accountProfileCard"));
    auto* row = PageKit::row(14);
    auto* avatar = new AccountAvatar(drawn_.profile, 52, card);
    // The name label beside the picture says whose account it is, so the picture carries no
    // accessible name.
    avatar->setAccessibleName(QString());
    row->addWidget(avatar, 0, Qt::AlignVCenter);
    auto* text = PageKit::column(3);
    // This stretch and the equal one after the text centre one or two lines against the taller
    // avatar.
    text->addStretch(1);
    const QString name =
        drawn_.profile ? drawn_.profile->displayName() : QStringLiteral("Your Tevra account");
    QLabel* nameLabel = PageKit::wrapping(name, PageKit::title3(QFont::DemiBold), card);
    nameLabel->setObjectName(QStringLiteral("accountName"));
    text->addWidget(nameLabel);
    // The e-mail is left out when it already serves as the name above, which would show it twice.
    // Without a profile the placeholder name stands alone.
    if (drawn_.profile && !drawn_.profile->email.isEmpty() && drawn_.profile->email != name) {
        QLabel* email = PageKit::selectable(
            PageKit::secondary(PageKit::label(drawn_.profile->email, PageKit::body(), card)));
        email->setObjectName(QStringLiteral("accountEmail"));
        text->addWidget(email);
    }
    text->addStretch(1);
    row->addLayout(text, 1);
    card->addContent(row);
    return card;
}

QWidget* AccountSettingsView::thisMacCard() {
    auto* card = new Card(content_);
    card->setObjectName(QStringLiteral("accountThisMacCard"));
    card->addContent(PageKit::label(QStringLiteral("This computer"), PageKit::headline(), card));
    auto* mac = new SymbolLabel(QStringLiteral("laptopcomputer"), macName(drawn_), PageKit::body(), card);
    mac->setObjectName(QStringLiteral("accountMacName"));
    card->addContent(mac);
    card->addContent(PageKit::secondary(
        PageKit::wrapping(QStringLiteral("Every project of your account is here with its chats. A folder you "
                                         "add on this computer appears on "
                                         "your phones by itself."),
                          PageKit::body(), card)));
    return card;
}

QWidget* AccountSettingsView::phonesCard() {
    auto* card = new Card(content_);
    card->setObjectName(QStringLiteral("accountPhonesCard"));
    card->addContent(
        PageKit::label(QStringLiteral("Phones linked with this computer"), PageKit::headline(), card));
    // With no phones this note takes the place of the rows: the loop below adds nothing, and the
    // closing hint is shown either way.
    if (drawn_.phones.isEmpty()) {
        card->addContent(PageKit::secondary(
            PageKit::wrapping(QStringLiteral("No phone is linked right now."), PageKit::body(), card)));
    }
    // Read once, so that all rows measure "Last seen" against the same moment.
    const QDateTime now = QDateTime::currentDateTime();
    for (const LinkedPhone& phone : std::as_const(drawn_.phones)) {
        auto* rowHolder = new QWidget(card);
        // The device id tells the rows apart; the title and detail labels carry the same object
        // names in each row and have to be looked up inside their own row.
        rowHolder->setObjectName(QStringLiteral("accountPhone-") + phone.deviceId);
        auto* row = PageKit::row(10);
        auto* symbol = new PageSymbol(QStringLiteral("iphone"), 20, rowHolder);
        symbol->setColour(phone.online ? TevraPalette::success() : ViewStyle::secondary(palette()));
        row->addWidget(symbol, 0, Qt::AlignVCenter);
        auto* text = PageKit::column(2);
        QLabel* title = PageKit::label(phone.title(), PageKit::body(), rowHolder);
        title->setObjectName(QStringLiteral("phoneTitle"));
        text->addWidget(title);
        QLabel* detail =
            PageKit::secondary(PageKit::label(phoneDetail(phone, now), PageKit::caption(), rowHolder));
        detail->setObjectName(QStringLiteral("phoneDetail"));
        text->addWidget(detail);
        row->addLayout(text, 1);
        rowHolder->setLayout(row);
        // Title and detail joined into one name for the row, for example "My phone, Offline".
        rowHolder->setAccessibleName(phone.title() + QStringLiteral(", ") + phoneDetail(phone, now));
        card->addContent(rowHolder);
    }
    card->addContent(PageKit::secondary(PageKit::wrapping(
        QStringLiteral("To log this computer out from a phone: Settings \u2192 Linked devices on the phone."),
        PageKit::caption(), card)));
    return card;
}

QWidget* AccountSettingsView::logoutCard() {
    auto* card = new Card(content_);
    card->setObjectName(QStringLiteral("accountLogoutCard"));
    card->addContent(PageKit::label(QStringLiteral("Log out"), PageKit::headline(), card));
    card->addContent(PageKit::secondary(
        PageKit::wrapping(QStringLiteral("Logging out removes this computer's chats and its link with your "
                                         "account. They stay on your phone "
                                         "and on your computers."),
                          PageKit::body(), card)));
    logout_ = PageKit::button(QStringLiteral("Log out\u2026"), QStringLiteral("Log out"), card);
    logout_->setObjectName(QStringLiteral("settingsLogout"));
    PageKit::destructive(logout_);
    // While a logout runs the button cannot ask for a second one. It becomes usable again when
    // refresh() sees loggingOut() turn false and rebuilds the card.
    logout_->setEnabled(!drawnLoggingOut_);
    // A click only opens the sheet; nothing is logged out until it is confirmed there.
    connect(logout_, &QPushButton::clicked, this, [this] { setConfirmingLogout(true); });
    auto* buttonRow = PageKit::row();
    buttonRow->addWidget(logout_);
    buttonRow->addStretch(1);
    card->addContent(buttonRow);
    if (drawnLoggingOut_) {
        auto* row = PageKit::row();
        row->addWidget(new BusySpinner(14, card), 0, Qt::AlignVCenter);
        row->addWidget(PageKit::label(QStringLiteral("Logging out\u2026"), PageKit::body(), card), 0,
                       Qt::AlignVCenter);
        row->addStretch(1);
        loggingOutRow_ = PageKit::holder(row, card);
        loggingOutRow_->setObjectName(QStringLiteral("loggingOutRow"));
        card->addContent(loggingOutRow_);
    }
    return card;
}

QWidget* AccountSettingsView::foldersOnlyCard() {
    auto* card = new Card(content_);
    card->setObjectName(QStringLiteral("accountFoldersOnlyCard"));
    card->addContent(PageKit::label(QStringLiteral("Folders only"), PageKit::headline(), card));
    card->addContent(PageKit::secondary(
        PageKit::wrapping(QStringLiteral("This version of Tevra's core has no account service: phones pair "
                                         "with each folder of this computer "
                                         "with its QR code."),
                          PageKit::body(), card)));
    return card;
}

// Linking changes the heading alone; the instructions and the button are the same for both states.
QWidget* AccountSettingsView::loginCard(bool linking) {
    auto* card = new Card(content_);
    card->setObjectName(QStringLiteral("accountLoginCard"));
    QLabel* heading =
        PageKit::label(linking ? QStringLiteral("Logging in\u2026") : QStringLiteral("Not logged in"),
                       PageKit::headline(), card);
    heading->setObjectName(QStringLiteral("accountLoginHeading"));
    card->addContent(heading);
    card->addContent(PageKit::secondary(PageKit::wrapping(
        QStringLiteral(
            "Open Tevra on your phone, tap New Connection (or go to Settings \u2192 Linked devices \u2192 "
            "Link a device), and scan the QR code in the Tevra window."),
        PageKit::body(), card)));
    showQR_ = PageKit::button(QStringLiteral("Show the QR code"), {}, card);
    showQR_->setObjectName(QStringLiteral("accountShowQR"));
    // The code itself is not drawn on this page; the button brings forward the window that the
    // text above speaks of.
    connect(showQR_, &QPushButton::clicked, this, &AccountSettingsView::showMainWindow);
    auto* row = PageKit::row();
    row->addWidget(showQR_);
    row->addStretch(1);
    card->addContent(row);
    return card;
}

// A phone titled by other means with the subtitle "Work" and online gives "Work · Online"; one
// without subtitle that was never seen gives just "Offline".
QString AccountSettingsView::phoneDetail(const LinkedPhone& phone, const QDateTime& now) {
    QStringList parts;
    if (const auto subtitle = phone.subtitle())
        parts.append(*subtitle);
    // Being online wins over any last seen time. A time of zero or less counts as none and falls
    // through to "Offline".
    if (phone.online)
        parts.append(QStringLiteral("Online"));
    else if (phone.lastSeenAt && *phone.lastSeenAt > 0)
        parts.append(QStringLiteral("Last seen ") +
                     ChatTime::listLabel(*phone.lastSeenAt, now, QCalendar(), QLocale()));
    else
        parts.append(QStringLiteral("Offline"));
    return parts.join(QStringLiteral(" \u00B7 "));
}

// The same name the login screen shows.
QString AccountSettingsView::macName(const AccountSnapshot& snapshot) {
    return MacName::current(snapshot);
}

void AccountSettingsView::showMainWindow() {
    // The application's main window first; any other plain window when there is none.
    QWidget* chosen = nullptr;
    // Popups and tool tips fail the window type test, and the cast also catches a dialog that was
    // given the plain window type. A main window ends the search at once, while another plain
    // window is only remembered, the first one found, in case no main window follows.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == SettingsWindowController::identifier() || w->windowType() != Qt::Window ||
            qobject_cast<QDialog*>(w))
            continue;
        if (qobject_cast<QMainWindow*>(w)) {
            chosen = w;
            break;
        }
        if (!chosen)
            chosen = w;
    }
    if (!chosen)
        return;
    // The list of top level widgets includes hidden ones, so the window is shown first; raise()
    // then puts it above the others and activateWindow() asks for the keyboard focus.
    chosen->show();
    chosen->raise();
    chosen->activateWindow();
}

} // namespace tevra
