/*
 * A tool button that opens a popup menu whose rows are built afresh from the account's snapshot.
 * Opening goes through setOpen(), whether from a click, a key or a caller, and open_ records the
 * state. The popup can also close by itself; eventFilter() then corrects open_ and starts
 * closedAt_, so that the mouse press which closed the menu does not open it again. A chosen row
 * first closes the menu and runs its action a little later. Changes of account or of foldersOnly_
 * rebuild the rows while the menu is open.
 */
#include "MainMenuButton.h"

#include "AccountAvatar.h"
#include "AccountModel.h"
#include "MenuRow.h"
#include "SymbolIcons.h"
#include "ViewStyle.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace tevra {

namespace {

namespace text {
const char* const menu = "Menu";
const char* const yourAccount = "Your Tevra account";
const char* const newConnection = "New connection\u2026";
const char* const connectComputer = "Connect a computer\u2026";
const char* const settings = "Settings\u2026";
const char* const logout = "Log out\u2026";
} // namespace text

QString t(const char* s) {
    return QString::fromUtf8(s);
}

constexpr int kWidth = 260;

// The account of this Mac: avatar, name and e-mail. One element for a screen reader; not
// a button.
class AccountRow : public QWidget {
public:
    AccountRow(const std::optional<AccountProfile>& profile, QWidget* parent)
        : QWidget(parent), profile_(profile) {
        setObjectName(QStringLiteral("menuAccount"));
        // Without a profile a general title stands in for the name. The e-mail is left out when
        // the display name is that same text, so it is not written twice.
        name_ = profile ? profile->displayName() : t(text::yourAccount);
        if (profile && !profile->email.isEmpty() && profile->email != name_)
            email_ = profile->email;
        setAccessibleName(email_.isEmpty() ? name_ : name_ + QStringLiteral(", ") + email_);
        // The avatar's 36 with 8 above and below, 52 in all; paintEvent() places the avatar by the
        // same numbers.
        setFixedHeight(8 + 36 + 8);
    }
    QString name() const { return name_; }
    QString email() const { return email_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        AccountAvatar::paint(&p, QRectF(10, 8, 36, 36), profile_);
        const QFont headline = ViewStyle::headline();
        const QFont caption = ViewStyle::caption();
        const QFontMetrics hm(headline);
        const QFontMetrics cm(caption);
        // Text starts at 56. In the 260 wide popover with margins of 8 the row is 244 wide, which
        // leaves 244 - 56 - 10 = 178 before a line is elided.
        const int x = 10 + 36 + 10;
        const int w = width() - x - 10;
        // One or two lines are centred as a block. With font heights of 16 and 13 the block is 16
        // + 1 + 13 = 30 and starts at (52 - 30) / 2 = 11; without an e-mail it starts at 18.
        const int total = hm.height() + (email_.isEmpty() ? 0 : 1 + cm.height());
        int y = (height() - total) / 2;
        p.setFont(headline);
        p.setPen(ViewStyle::primary(palette()));
        p.drawText(QRect(x, y, w, hm.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   hm.elidedText(name_, Qt::ElideRight, w));
        if (!email_.isEmpty()) {
            y += hm.height() + 1;
            p.setFont(caption);
            p.setPen(ViewStyle::secondary(palette()));
            p.drawText(QRect(x, y, w, cm.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                       cm.elidedText(email_, Qt::ElideRight, w));
        }
    }

private:
    std::optional<AccountProfile> profile_;
    QString name_;
    QString email_;
};

class Popover : public QFrame {
public:
    // A Qt::Popup window is closed by Qt when the user clicks outside it. It is a window of its
    // own on screen, yet the parent still owns it.
    explicit Popover(QWidget* parent) : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint) {
        setAttribute(Qt::WA_TranslucentBackground);
        setFixedWidth(kWidth);
    }

protected:
    // Without a compositor a translucent window's corners come out black: the window itself
    // is cut to its rounded shape.
    void resizeEvent(QResizeEvent* event) override {
        QFrame::resizeEvent(event);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 10, 10);
        setMask(QRegion(shape.toFillPolygon().toPolygon()));
    }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(ViewStyle::separator(palette()), 1));
        p.setBrush(palette().color(QPalette::Window));
        // Moved in by half a pixel so that the border, 1 wide, covers whole pixels and is not cut
        // at the window's edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
};

class Divider : public QWidget {
public:
    // The line is 1 high with 4 free above and below it, hence drawn at y = 4 of 9.
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(1 + 8); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(QRect(0, 4, width(), 1), ViewStyle::separator(palette()));
    }
};

} // namespace

MainMenuButton::MainMenuButton(AccountModel* account, bool foldersOnly, Actions actions, QWidget* parent)
    : QToolButton(parent), account_(account), foldersOnly_(foldersOnly), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("mainMenu"));
    setAccessibleName(t(text::menu));
    setToolTip(t(text::menu));
    setFixedSize(26, 24);
    setIconSize(QSize(20, 20));
    setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; background: transparent; }"));
    setIcon(SymbolIcons::icon(QStringLiteral("line.3.horizontal"), ViewStyle::secondary(palette())));
    // A screen reader hears that it opens a menu.
    setProperty("tevraOpensPopup", true);
    connect(this, &QToolButton::clicked, this, [this] { setOpen(!open_); });
    if (account_) {
        connect(account_, &AccountModel::snapshotChanged, this, [this] {
            if (open_)
                build();
        });
    }
}

MainMenuButton::~MainMenuButton() = default;

void MainMenuButton::setFoldersOnly(bool foldersOnly) {
    if (foldersOnly_ == foldersOnly)
        return;
    // A closed menu needs no rebuild here, since setOpen() builds the rows at each opening.
    foldersOnly_ = foldersOnly;
    if (open_)
        build();
}

void MainMenuButton::setOpen(bool open) {
    if (open_ == open)
        return;
    // Set before hide(): the Hide event then finds open_ false, and eventFilter() does not take
    // this for a closing from outside. closedAt_ is not started, so the next press opens the menu
    // without delay.
    open_ = open;
    // Read and reset in one step, so that a mouse press counts for one opening and not for a later
    // one by keyboard.
    const bool byMouse = std::exchange(mouseOpening_, false);
    if (!open) {
        if (popover_)
            popover_->hide();
        return;
    }
    // Made at the first opening and kept; later openings replace just the rows.
    if (!popover_) {
        popover_ = new Popover(this);
        popover_->installEventFilter(this);
        rows_ = new QVBoxLayout(popover_);
        rows_->setContentsMargins(8, 8, 8, 8);
        rows_->setSpacing(2);
    }
    build();
    // The size must be settled after the rows are built and before the position, which depends on
    // the width.
    popover_->adjustSize();
    // Below the button, kept on its screen.
    QPoint at = mapToGlobal(QPoint(0, height() + 4));
    // On a screen from 0 to 1439, a button at x = 1300 would push the 260 wide menu off the edge,
    // so it moves to 1439 - 260 = 1179. If the menu does not fit at all, the left edge wins.
    if (const QScreen* s = screen()) {
        const QRect area = s->availableGeometry();
        at.setX(std::max(area.left(), std::min(at.x(), area.right() - popover_->width())));
    }
    popover_->move(at);
    popover_->show();
    // Opened other than by mouse, the menu gives the focus to its first enabled row, so that the
    // keyboard can go on from there. The account row and the dividers are no MenuRow and are
    // passed over.
    if (!byMouse) {
        for (int i = 0; i < rows_->count(); ++i) {
            auto* row = qobject_cast<MenuRow*>(rows_->itemAt(i)->widget());
            if (row && row->isEnabled()) {
                row->setFocus(Qt::TabFocusReason);
                break;
            }
        }
    }
}

bool MainMenuButton::eventFilter(QObject* watched, QEvent* event) {
    // A click outside closes the popover; the button follows.
    if (watched == popover_ && event->type() == QEvent::Hide && open_) {
        // Reached when the popup went away without setOpen(false). The time is noted for
        // mousePressEvent().
        open_ = false;
        closedAt_.start();
    }
    return QToolButton::eventFilter(watched, event);
}

void MainMenuButton::mousePressEvent(QMouseEvent* event) {
    // The click that closed the popup can also arrive here as a press on the button, and would
    // open the menu again at once. One press within 250 ms is swallowed, and its release too, as
    // the base class never saw the press.
    if (closedAt_.isValid() && closedAt_.elapsed() < 250) {
        closedAt_.invalidate();
        swallowRelease_ = true;
        event->accept();
        return;
    }
    mouseOpening_ = !open_;
    QToolButton::mousePressEvent(event);
}

void MainMenuButton::keyPressEvent(QKeyEvent* event) {
    // A mouse press released off the button gives no click and leaves this set; a key must not
    // inherit it, or the first row would get no focus.
    mouseOpening_ = false;
    // Down opens the menu too, as on any menu button.
    if ((event->key() == Qt::Key_Down || event->key() == Qt::Key_Up) &&
        event->modifiers() == Qt::NoModifier) {
        setOpen(true);
        event->accept();
        return;
    }
    QToolButton::keyPressEvent(event);
}

void MainMenuButton::mouseReleaseEvent(QMouseEvent* event) {
    if (std::exchange(swallowRelease_, false)) {
        event->accept();
        return;
    }
    QToolButton::mouseReleaseEvent(event);
}

void MainMenuButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange)
        setIcon(SymbolIcons::icon(QStringLiteral("line.3.horizontal"), ViewStyle::secondary(palette())));
    QToolButton::changeEvent(event);
}

MenuRow* MainMenuButton::row(const QString& identifier) const {
    // The rows of the last build still exist in a closed popover, so open_ is tested as well.
    if (!popover_ || !open_)
        return nullptr;
    return popover_->findChild<MenuRow*>(identifier);
}

void MainMenuButton::addRow(const QString& title, const QString& symbol, const QString& identifier,
                            bool destructive, bool enabled, std::function<void()> action) {
    auto* row = new MenuRow(title, symbol, destructive, popover_);
    row->setObjectName(identifier);
    row->setEnabled(enabled);
    QPointer<MainMenuButton> guard(this);
    // The action is held by value, and the timer takes its own copy, because the row may be
    // rebuilt and deleted before the delay is over. The timer's context is the button: if that is
    // destroyed, the action does not run.
    connect(row, &MenuRow::clicked, this, [guard, action] {
        if (!guard)
            return;
        guard->setOpen(false);
        QTimer::singleShot(kRowDelayMs, guard, [action] {
            if (action)
                action();
        });
    });
    rows_->addWidget(row);
}

void MainMenuButton::addDivider() {
    rows_->addWidget(new Divider(popover_));
}

void MainMenuButton::build() {
    // takeAt() hands the layout item to the caller but not its widget, so each is disposed of
    // separately.
    while (QLayoutItem* item = rows_->takeAt(0)) {
        // A row may be the sender of the signal being handled: it goes later.
        if (QWidget* w = item->widget()) {
            w->hide();
            // The old row stays a child of the popover until it is deleted. Without its name,
            // row() cannot find it in place of the new one.
            w->setObjectName(QString());
            w->deleteLater();
        }
        delete item;
    }
    const AccountSnapshot snapshot = account_ ? account_->snapshot() : AccountSnapshot{};
    // Being logged in decides three things: the account row at the top, whether "Connect a
    // computer" can be chosen, and the log-out row at the end. With foldersOnly_ the computer row
    // is left out altogether, not just disabled.
    const bool loggedIn = snapshot.status == AccountStatus::loggedIn;
    if (loggedIn) {
        rows_->addWidget(new AccountRow(snapshot.profile, popover_));
        addDivider();
    }
    addRow(t(text::newConnection), QStringLiteral("folder.badge.plus"), QStringLiteral("menuNewConnection"),
           false, true, actions_.newConnection);
    if (!foldersOnly_)
        addRow(t(text::connectComputer), QStringLiteral("display"), QStringLiteral("menuConnectComputer"),
               false, loggedIn, actions_.connectComputer);
    addDivider();
    addRow(t(text::settings), QStringLiteral("gearshape"), QStringLiteral("menuSettings"), false, true,
           actions_.settings);
    if (loggedIn) {
        addDivider();
        addRow(t(text::logout), QStringLiteral("rectangle.portrait.and.arrow.right"),
               QStringLiteral("menuLogout"), true, true, actions_.logout);
    }
    // Only a rebuild in view needs this; on opening, setOpen() sizes the popover itself.
    if (popover_->isVisible())
        popover_->adjustSize();
}

} // namespace tevra
