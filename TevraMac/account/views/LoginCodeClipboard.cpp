/*
 * Puts a login code on the clipboard and takes it off again when it is no longer of use. copy()
 * writes the entry and creates a watcher as a child of the account, which waits for the login to
 * complete or the expiry to pass. Either event leads to release(), which clears the clipboard if
 * it still holds the code and ends the watch through stop().
 */
#include "LoginCodeClipboard.h"

#include "AccountModel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <algorithm>

namespace tevra {

namespace {
// The longest wait between two looks at the expiry: timers do not take arbitrary delays.
constexpr double kLongestWait = 3600;
const char* const kName = "loginCodeClipboard";
} // namespace

void LoginCodeClipboard::copy(AccountModel* account, std::shared_ptr<ChatScheduling> clock,
                              const QString& payload, const std::optional<QDateTime>& expiresAt) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    clipboard->clear();
    // setMimeData() hands the object over to the clipboard, so it is not deleted here.
    auto* data = new QMimeData;
    data->setText(payload);
    data->setData(hintFormat(), secretHint());
    clipboard->setMimeData(data);
    // Without an account there is no owner for a watcher: the code is copied but not taken off
    // later.
    if (!account)
        return;
    // The old watcher is stopped, not released: the new entry is already on the clipboard, and if
    // both codes are the same, release() would wipe it.
    if (LoginCodeClipboard* old = of(account))
        old->stop();
    new LoginCodeClipboard(account, std::move(clock), payload, expiresAt);
}

LoginCodeClipboard* LoginCodeClipboard::of(AccountModel* account) {
    if (!account)
        return nullptr;
    // A stopped watcher can still be a child until the event loop deletes it, so one whose
    // account_ is cleared is passed over.
    for (auto* w :
         account->findChildren<LoginCodeClipboard*>(QLatin1String(kName), Qt::FindDirectChildrenOnly))
        if (w->account_)
            return w;
    return nullptr;
}

LoginCodeClipboard::LoginCodeClipboard(AccountModel* account, std::shared_ptr<ChatScheduling> clock,
                                       QString payload, std::optional<QDateTime> expiresAt)
    : QObject(account), account_(account), clock_(std::move(clock)), payload_(std::move(payload)),
      expiresAt_(std::move(expiresAt)) {
    setObjectName(QLatin1String(kName));
    connect(account, &AccountModel::snapshotChanged, this, [this] {
        if (account_ && account_->snapshot().status == AccountStatus::loggedIn)
            release();
    });
    watchExpiry();
}

LoginCodeClipboard::~LoginCodeClipboard() {
    if (expiry_)
        expiry_->cancel();
}

// Looks at the clock again after each wait instead of trusting one long timer. With 9000 s left it
// waits 3600, 3600 and 1800 s, then finds nothing left and releases. Without an expiry or a clock,
// a completed login is what ends the watch.
void LoginCodeClipboard::watchExpiry() {
    if (!expiresAt_ || !clock_)
        return;
    const double left = double(clock_->now().msecsTo(*expiresAt_)) / 1000.0;
    if (!(left > 0)) {
        release();
        return;
    }
    QPointer<LoginCodeClipboard> self(this);
    expiry_ = clock_->schedule(std::min(left, kLongestWait), [self] {
        if (self)
            self->watchExpiry();
    });
}

void LoginCodeClipboard::release() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    // The text is compared first, so something the user has copied since then is left alone.
    if (data && data->hasText() && data->text() == payload_)
        clipboard->clear();
    stop();
}

void LoginCodeClipboard::stop() {
    if (expiry_)
        expiry_->cancel();
    expiry_.reset();
    // Found no more, and gone once control returns to the event loop.
    account_ = nullptr;
    setObjectName(QString());
    deleteLater();
}

} // namespace tevra
