/*
 * Builds the widgets of the header once and afterwards rewrites their contents from connection_,
 * the header's copy of what it shows. setConnection replaces the copy and runs refresh, which sets
 * texts, icons, colours and visibility and has buildMore make the More menu again. Rows that do
 * not apply are hidden, not removed, so the same header can go from a local to a remote connection
 * and back. Clicks call the matching function of actions_ or reveal_, looked up at the moment of
 * the click.
 */
#include "ConnectionHeaderView.h"

#include "ChatSummary.h"
#include "ElidedLabel.h"
#include "FileRevealer.h"
#include "HostKind.h"
#include "StatusDot.h"
#include "SymbolIcons.h"
#include "ViewStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tevra {

namespace {

namespace text {
// The spaces at the edges belong to these texts, which are joined to the name of an agent or a
// connection: for a connection called Work the tooltip reads "New chat in Work".
const char* const newChat = "New ";
const char* const chat = " chat";
const char* const newChatIn = "New chat in ";
const char* const moreFor = "More for ";
const char* const devices = "Devices\u2026";
const char* const linkPhone = "Link a phone\u2026";
const char* const showInFinder = "Show in File Manager";
const char* const restart = "Restart";
const char* const remove = "Remove connection\u2026";
const char* const keychain = "History is not being saved on this computer (keyring unavailable)";
const char* const checkAgain = "Check again";
const char* const askAgain = "Ask again whether ";
const char* const canBeUsed = " can be used from this computer";
} // namespace text

QString t(const char* s) {
    return QString::fromUtf8(s);
}

const char* const kMenuButtonStyle = "QToolButton { border: none; padding: 2px; background: transparent; }"
                                     "QToolButton::menu-indicator { image: none; width: 0px; }";

} // namespace

ConnectionHeaderView::ConnectionHeaderView(const ChatConnection& connection, bool foldersOnly,
                                           Actions actions, QWidget* parent)
    : QWidget(parent), connection_(connection), foldersOnly_(foldersOnly), actions_(std::move(actions)),
      reveal_([](const QString& path) { FileRevealer().reveal(path); }) {
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(10, 12, 10, 6);
    stack->setSpacing(3);

    auto* title = new QHBoxLayout;
    title->setSpacing(6);
    title->setContentsMargins(0, 0, 0, 0);
    symbol_ = new QLabel(this);
    symbol_->setFixedSize(14, 14);
    title->addWidget(symbol_, 0, Qt::AlignVCenter);
    // The name takes the width it asks for and the stretch after the dot takes the rest, so the
    // dot stays beside the name and the two menu buttons sit at the right edge.
    name_ = new ElidedLabel(this);
    name_->setFont(ViewStyle::font(12, QFont::DemiBold));
    name_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    title->addWidget(name_, 0, Qt::AlignVCenter);
    dot_ = new StatusDot(this);
    title->addWidget(dot_, 0, Qt::AlignVCenter);
    title->addStretch(1);
    title->addSpacing(4);

    newChat_ = new QToolButton(this);
    newChat_->setPopupMode(QToolButton::InstantPopup);
    newChat_->setStyleSheet(QString::fromLatin1(kMenuButtonStyle));
    newChat_->setIconSize(QSize(14, 14));
    // Built once, unlike the More menu: the list of agents does not depend on the connection, and
    // refresh disables the button rather than changing the entries.
    newChatMenu_ = new QMenu(newChat_);
    for (ChatAgentKind kind : allChatAgentKinds()) {
        QAction* a = newChatMenu_->addAction(t(text::newChat) + ChatSummary::agentName(kind) + t(text::chat));
        connect(a, &QAction::triggered, this, [this, kind] {
            if (actions_.onNewChat)
                actions_.onNewChat(kind);
        });
    }
    newChat_->setMenu(newChatMenu_);
    title->addWidget(newChat_, 0, Qt::AlignVCenter);

    more_ = new QToolButton(this);
    more_->setPopupMode(QToolButton::InstantPopup);
    more_->setStyleSheet(QString::fromLatin1(kMenuButtonStyle));
    more_->setIconSize(QSize(14, 14));
    moreMenu_ = new QMenu(more_);
    more_->setMenu(moreMenu_);
    title->addWidget(more_, 0, Qt::AlignVCenter);
    stack->addLayout(title);

    status_ = new ElidedLabel(this);
    status_->setObjectName(QStringLiteral("connectionStatusLine"));
    status_->setFont(ViewStyle::caption2());
    stack->addWidget(status_);

    keychain_ = new QWidget(this);
    auto* warning = new QHBoxLayout(keychain_);
    warning->setContentsMargins(0, 0, 0, 0);
    warning->setSpacing(4);
    keychainSymbol_ = new QLabel(keychain_);
    keychainSymbol_->setFixedSize(12, 12);
    warning->addWidget(keychainSymbol_, 0, Qt::AlignTop);
    keychainText_ = ViewStyle::wrapping(t(text::keychain), ViewStyle::caption2(), keychain_);
    warning->addWidget(keychainText_, 1);
    stack->addWidget(keychain_);

    loadError_ = new ElidedLabel(this);
    loadError_->setFont(ViewStyle::caption2());
    loadError_->setMaxLines(2);
    loadError_->setColour(ViewStyle::red());
    stack->addWidget(loadError_);

    recheck_ = new QPushButton(t(text::checkAgain), this);
    recheck_->setObjectName(QStringLiteral("recheckConnection"));
    recheck_->setAccessibleName(t(text::checkAgain));
    recheck_->setFlat(true);
    recheck_->setCursor(Qt::PointingHandCursor);
    recheck_->setFont(ViewStyle::caption2());
    recheck_->setIconSize(QSize(11, 11));
    recheck_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(recheck_, &QPushButton::clicked, this, [this] {
        if (actions_.onRecheck)
            actions_.onRecheck();
    });
    stack->addWidget(recheck_, 0, Qt::AlignLeft);

    refresh();
}

void ConnectionHeaderView::setConnection(const ChatConnection& connection, bool foldersOnly) {
    // An equal connection returns early, so that repeated updates do not clear a More menu the
    // user may have open.
    if (connection_ == connection && foldersOnly_ == foldersOnly)
        return;
    connection_ = connection;
    foldersOnly_ = foldersOnly;
    refresh();
}

void ConnectionHeaderView::buildMore() {
    // clear() deletes the old actions, which the menu owns, and their connections go with them;
    // without it each refresh would add another set of entries.
    moreMenu_->clear();
    const QString name = connection_.name;
    if (connection_.isRemote()) {
        if (actions_.onRemove) {
            QAction* remove = moreMenu_->addAction(t(text::remove));
            connect(remove, &QAction::triggered, this, [this] {
                if (actions_.onRemove)
                    actions_.onRemove();
            });
        }
        // Removal is all a remote connection offers here, so without its callback the menu would
        // be empty and the button is hidden.
        more_->setVisible(bool(actions_.onRemove));
        return;
    }
    // Undoes the hiding above if the header showed a remote connection before.
    more_->setVisible(true);
    connect(moreMenu_->addAction(t(text::devices)), &QAction::triggered, this, [this] {
        if (actions_.onPhones)
            actions_.onPhones();
    });
    if (foldersOnly_) {
        connect(moreMenu_->addAction(t(text::linkPhone)), &QAction::triggered, this, [this] {
            if (actions_.onLink)
                actions_.onLink();
        });
    }
    // The path is read from connection_ at the click, so the entry opens the folder of the
    // connection shown then.
    connect(moreMenu_->addAction(t(text::showInFinder)), &QAction::triggered, this, [this] {
        if (reveal_)
            reveal_(connection_.path);
    });
    if (!connection_.hostState.isReady()) {
        connect(moreMenu_->addAction(t(text::restart)), &QAction::triggered, this, [this] {
            if (actions_.onRestart)
                actions_.onRestart();
        });
    }
    if (actions_.onRemove) {
        moreMenu_->addSeparator();
        connect(moreMenu_->addAction(t(text::remove)), &QAction::triggered, this, [this] {
            if (actions_.onRemove)
                actions_.onRemove();
        });
    }
}

void ConnectionHeaderView::refresh() {
    const QPalette pal = palette();
    const QColor secondary = ViewStyle::secondary(pal);
    const bool remote = connection_.isRemote();
    // The remote details are read only where isRemote() is true, here and below; a local
    // connection gets the folder symbol, and its path as the tooltip.
    const QString symbol =
        remote ? HostKind::symbol(connection_.remote->hostKind) : QStringLiteral("folder.fill");
    symbol_->setPixmap(
        SymbolIcons::pixmap(symbol, SymbolIcons::sideForPointSize(11), secondary, devicePixelRatioF()));

    name_->setText(connection_.name);
    ViewStyle::setToolTip(name_, remote ? HostKind::name(connection_.remote->hostKind) : connection_.path);

    // The same line goes to the dot as tooltip and accessible name, because the label below is
    // hidden while a phone is online and the dot then still tells the status.
    const QString statusLine = connection_.statusLine();
    dot_->setDot(connection_.dot());
    ViewStyle::setToolTip(dot_, statusLine);
    dot_->setAccessibleName(statusLine);

    newChat_->setIcon(SymbolIcons::icon(QStringLiteral("plus"), ViewStyle::primary(pal)));
    // The host must be ready, and a remote one also online: a ready remote host with another
    // status gets a disabled button, a ready local one an enabled button. ComposeMenu::usable
    // tests the same two things, so a change here belongs there too.
    const bool usable = connection_.hostState.isReady() &&
                        (!remote || connection_.remote->status == QStringLiteral("online"));
    newChat_->setEnabled(usable);
    const QString newChatTip = t(text::newChatIn) + connection_.name;
    ViewStyle::setToolTip(newChat_, newChatTip);
    newChat_->setAccessibleName(newChatTip);

    more_->setIcon(SymbolIcons::icon(QStringLiteral("ellipsis"), ViewStyle::primary(pal)));
    const QString moreTip = t(text::moreFor) + connection_.name;
    ViewStyle::setToolTip(more_, moreTip);
    more_->setAccessibleName(moreTip);
    buildMore();

    status_->setVisible(!connection_.hasOnlinePhone());
    status_->setText(statusLine);
    status_->setColour(connection_.statusNeedsAttention() ? ViewStyle::red() : secondary);
    status_->setMaxLines(remote ? 2 : 1);

    // All three must hold. Until the chats are loaded the warning stays hidden, even if persistent
    // is false.
    const bool unsaved =
        connection_.chatsLoaded && connection_.hasWorkspace && connection_.persistent == false;
    keychain_->setVisible(unsaved);
    keychainSymbol_->setPixmap(SymbolIcons::pixmap(QStringLiteral("exclamationmark.triangle"), 12,
                                                   ViewStyle::orange(), devicePixelRatioF()));
    QPalette warn = keychainText_->palette();
    warn.setColor(QPalette::WindowText, ViewStyle::orange());
    keychainText_->setPalette(warn);

    loadError_->setVisible(connection_.loadError.has_value());
    // Set even when there is no error, so that an old message does not remain in the hidden label.
    loadError_->setText(connection_.loadError.value_or(QString()));

    recheck_->setVisible(connection_.offersRecheck() && bool(actions_.onRecheck));
    recheck_->setIcon(SymbolIcons::icon(QStringLiteral("arrow.clockwise"), pal.color(QPalette::Link)));
    // The button's text is drawn with ButtonText, so the link colour goes there; it is taken from
    // the header's own palette to follow the theme.
    QPalette link = recheck_->palette();
    link.setColor(QPalette::ButtonText, pal.color(QPalette::Link));
    recheck_->setPalette(link);
    ViewStyle::setToolTip(recheck_, t(text::askAgain) + connection_.name + t(text::canBeUsed));
}

void ConnectionHeaderView::changeEvent(QEvent* event) {
    // The pixmaps and the children's palettes carry fixed colours, so a change of theme means
    // setting them again. recheck_ is the last widget the constructor makes: once it is set the
    // others exist, and a palette event during construction is passed over. The palettes refresh
    // gives to children send their events to those children, so refresh does not call itself.
    if (event->type() == QEvent::PaletteChange && recheck_)
        refresh();
    QWidget::changeEvent(event);
}

} // namespace tevra
