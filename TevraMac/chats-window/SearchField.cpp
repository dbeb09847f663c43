#include "SearchField.h"

#include "SymbolIcons.h"
#include "ViewStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>

namespace tevra {

namespace {

namespace text {
const char* const placeholder = "Search";
const char* const clear = "Clear search";
} // namespace text

constexpr int kSymbol = 13;

} // namespace

SearchField::SearchField(QWidget* parent) : QWidget(parent) {
    setFont(ViewStyle::font(13));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 5, 8, 5);
    row->setSpacing(6);

    glass_ = new QLabel(this);
    glass_->setFixedSize(kSymbol + 2, kSymbol + 2);
    row->addWidget(glass_, 0, Qt::AlignVCenter);

    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("chatSearch"));
    field_->setAccessibleName(QString::fromLatin1(text::placeholder));
    field_->setPlaceholderText(QString::fromLatin1(text::placeholder));
    field_->setFrame(false);
    field_->setFont(ViewStyle::font(13));
    field_->setAttribute(Qt::WA_MacShowFocusRect, false);
    field_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; padding: 0; }"));
    field_->setClearButtonEnabled(false);
    row->addWidget(field_, 1, Qt::AlignVCenter);

    clear_ = new QToolButton(this);
    clear_->setAutoRaise(true);
    clear_->setAccessibleName(QString::fromLatin1(text::clear));
    clear_->setToolTip(QString::fromLatin1(text::clear));
    clear_->setFocusPolicy(Qt::NoFocus);
    clear_->setIconSize(QSize(kSymbol, kSymbol));
    clear_->setFixedSize(kSymbol + 4, kSymbol + 4);
    clear_->setStyleSheet(
        QStringLiteral("QToolButton { border: none; padding: 0; background: transparent; }"));
    row->addWidget(clear_, 0, Qt::AlignVCenter);
    clear_->hide();

    connect(field_, &QLineEdit::textEdited, this, [this](const QString& t) {
        showClear();
        emit textEdited(t);
    });
    connect(field_, &QLineEdit::textChanged, this, &SearchField::showClear);
    connect(clear_, &QToolButton::clicked, this, [this] {
        field_->clear();
        showClear();
        emit textEdited(QString());
    });
    tint();
}

QString SearchField::text() const {
    return field_->text();
}

void SearchField::setText(const QString& text) {
    if (field_->text() == text)
        return;
    field_->setText(text);
    showClear();
}

void SearchField::showClear() {
    clear_->setVisible(!field_->text().isEmpty());
}

void SearchField::tint() {
    const QColor secondary = ViewStyle::secondary(palette());
    glass_->setPixmap(
        SymbolIcons::pixmap(QStringLiteral("magnifyingglass"), kSymbol, secondary, devicePixelRatioF()));
    clear_->setIcon(SymbolIcons::icon(QStringLiteral("xmark.circle.fill"), secondary));
}

void SearchField::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange && clear_)
        tint();
    QWidget::changeEvent(event);
}

void SearchField::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ViewStyle::faded(ViewStyle::primary(palette()), 0.06));
    p.drawRoundedRect(QRectF(rect()), 7, 7);
}

} // namespace tevra
