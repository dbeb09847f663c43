/*
 * Lays out a banner as one row of child widgets and paints the tinted background behind them. The
 * constructor builds the whole row: icon and text are always there, while the action button and
 * the dismiss cross exist only if the caller asked for them, and their accessors return null
 * otherwise. Clicks run the caller's callbacks; the banner does not hide or delete itself.
 */
#include "Banner.h"

#include "SymbolIcons.h"
#include "ViewStyle.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

namespace tevra {

namespace {
const char* const kDismiss = "Dismiss";
} // namespace

Banner::Banner(const QString& symbol, const QColor& tint, const QString& text, std::optional<Action> action,
               std::function<void()> onDismiss, QWidget* parent)
    : QWidget(parent), symbol_(symbol), tint_(tint), text_(text) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(6);

    auto* icon = new QLabel(this);
    icon->setFixedSize(13, 13);
    icon->setPixmap(SymbolIcons::pixmap(symbol, 13, tint, devicePixelRatioF()));
    row->addWidget(icon, 0, Qt::AlignTop);

    label_ = ViewStyle::wrapping(text, ViewStyle::caption(), this);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The stretch gives the text all spare width and so pushes the buttons to the far edge; top
    // alignment keeps them level with the first line when the text wraps.
    row->addWidget(label_, 1, Qt::AlignTop);

    if (action) {
        action_ = new QPushButton(action->title, this);
        action_->setAccessibleName(action->title);
        action_->setFlat(true);
        action_->setCursor(Qt::PointingHandCursor);
        action_->setFont(ViewStyle::caption());
        action_->setStyleSheet(
            QStringLiteral("QPushButton { border: none; padding: 0 2px; color: palette(link); }"));
        action_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // A link in the line of text, not a push button's height.
        action_->setFixedHeight(QFontMetrics(ViewStyle::caption()).height() + 2);
        // Copied out because the parameter is gone by the time of a click. The function may be
        // empty, and then a click does nothing.
        const auto run = action->run;
        connect(action_, &QPushButton::clicked, this, [run] {
            if (run)
                run();
        });
        row->addWidget(action_, 0, Qt::AlignTop);
    }
    // An empty function means no cross at all, so the click handler can call it without a check.
    if (onDismiss) {
        dismiss_ = new QToolButton(this);
        dismiss_->setAccessibleName(QString::fromLatin1(kDismiss));
        dismiss_->setToolTip(QString::fromLatin1(kDismiss));
        dismiss_->setAutoRaise(true);
        dismiss_->setFixedSize(14, 14);
        dismiss_->setIconSize(QSize(10, 10));
        dismiss_->setStyleSheet(
            QStringLiteral("QToolButton { border: none; padding: 0; background: transparent; }"));
        dismiss_->setIcon(SymbolIcons::icon(QStringLiteral("xmark"), ViewStyle::secondary(palette())));
        connect(dismiss_, &QToolButton::clicked, this, [onDismiss] { onDismiss(); });
        row->addWidget(dismiss_, 0, Qt::AlignTop);
    }
}

QString Banner::text() const {
    return text_;
}

void Banner::setText(const QString& text) {
    // Equal text returns early and leaves the label, with any selection in it, untouched.
    if (text_ == text)
        return;
    text_ = text;
    ViewStyle::setText(label_, text);
}

void Banner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // A widget paints before its children, so this fill lies behind the icon, text and buttons.
    p.setBrush(ViewStyle::faded(tint_, 0.12));
    p.drawRoundedRect(QRectF(rect()), 7, 7);
}

} // namespace tevra
