/*
 * Shows one of two screens and swaps them when the account state calls for it. The constructor
 * ties the parameterless signals of both models to rebuild(), which asks choose() for the screen
 * and does nothing if it is already up. On a switch the old screen is discarded and the new one
 * made from the parts, so no widget state carries over.
 */
#include "RootView.h"

#include "AccountModel.h"
#include "AppModel.h"
#include "ChatsPage.h"
#include "PlaceholderView.h"
#include "TevraPalette.h"

#include <QMetaMethod>
#include <QSettings>
#include <QStackedLayout>

namespace tevra {

RootView::Screen RootView::choose(AccountStatus status, bool loggingOut, bool rememberedLogin) {
    // A logout in progress wins over the status, so the chats page goes even while the account
    // still reads as logged in.
    if (loggingOut)
        return Screen::login;
    switch (status) {
    case AccountStatus::unsupported:
    case AccountStatus::loggedIn:
        return Screen::chats;
    case AccountStatus::unknown:
        // Until the status is known the saved flags decide. A remembered login opens on the chats
        // page and stays there if loggedIn follows.
        return rememberedLogin ? Screen::chats : Screen::login;
    case AccountStatus::loggedOut:
    case AccountStatus::linking:
    case AccountStatus::loggingOut:
        break;
    }
    return Screen::login;
}

bool RootView::rememberedLogin(QSettings& defaults) {
    if (!defaults.value(AccountModel::lastLoggedInKey(), false).toBool())
        return false;
    // A logout still pending cancels the remembered login, so the next start does not open on the
    // chats page.
    return !defaults.value(AccountModel::logoutPendingKey(), false).toBool();
}

RootView::RootView(AppModel* model, AccountModel* account, Parts parts, QWidget* parent)
    : QWidget(parent), model_(model), account_(account), parts_(std::move(parts)) {
    setObjectName(QStringLiteral("rootView"));
    // Child widgets inherit this palette, which carries the accent into both screens.
    QPalette p = palette();
    p.setColor(QPalette::Highlight, TevraPalette::rust());
    p.setColor(QPalette::HighlightedText, Qt::white);
    setPalette(p);

    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);

    // Every published change of either model may change the choice.
    for (QObject* source : {static_cast<QObject*>(model), static_cast<QObject*>(account)}) {
        const QMetaObject* meta = source->metaObject();
        // The slot is looked up by name, so rebuild() must remain a slot without parameters under
        // this very name; otherwise the index is -1 and no connection is made.
        const int slot = metaObject()->indexOfSlot("rebuild()");
        // Starting after QObject's own methods leaves out destroyed(), which would otherwise call
        // rebuild() while a model is being torn down. Signals with parameters are skipped.
        for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
            const QMetaMethod m = meta->method(i);
            if (m.methodType() == QMetaMethod::Signal && m.parameterCount() == 0)
                QMetaObject::connect(source, i, this, slot, Qt::AutoConnection);
        }
    }
    rebuild();
}

ChatsPage* RootView::chatsPage() const {
    return chats_;
}

void RootView::drop(QWidget* view) {
    if (!view)
        return;
    // removeWidget() does not delete the view. Deletion is deferred because the switch may have
    // been set off by a signal from inside that view, whose code is then still running.
    stack_->removeWidget(view);
    view->hide();
    view->deleteLater();
}

void RootView::rebuild() {
    if (!account_ || !model_)
        return;
    const Screen next =
        choose(account_->snapshot().status, account_->loggingOut(), rememberedLogin(account_->defaults()));
    // screen_ starts as login, so without decided_ a first choice of login would look unchanged
    // and no screen would be built.
    if (decided_ && next == screen_)
        return;
    decided_ = true;
    screen_ = next;
    // Nothing of the other screen survives the switch: its sheets and confirmations go too.
    if (next == Screen::chats) {
        drop(login_);
        // The pointer would clear itself only once the deferred deletion runs; until then
        // loginView() would still return the old screen.
        login_ = nullptr;
        chats_ = parts_.chatsPage ? parts_.chatsPage(model_, &model_->chats(), account_, this)
                                  : new ChatsPage(model_, &model_->chats(), account_, {}, this);
        stack_->addWidget(chats_);
        stack_->setCurrentWidget(chats_);
    } else {
        drop(chats_);
        chats_ = nullptr;
        QWidget* login = parts_.login ? parts_.login(model_, account_) : nullptr;
        if (!login)
            login = new PlaceholderView(QStringLiteral("The sign-in screen is not part of this build yet."));
        // The login maker is given no parent, unlike the chats page maker, so ownership is taken
        // here.
        login->setParent(this);
        login_ = login;
        stack_->addWidget(login);
        stack_->setCurrentWidget(login);
    }
}

} // namespace tevra
