/*
 * Combines a magnifying glass, a frameless line edit and a clear button into one rounded search
 * box. Every change of the text runs through the field's textChanged, which shows or hides the
 * button and passes the text on as textEdited, unless setText is at work. Escape and Down are
 * caught by an event filter before the field sees them. The icons are drawn in a palette colour
 * and so are made again when the palette changes.
 */
#include "SearchField.h"

#include "SymbolIcons.h"
#include "ViewStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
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
    // The box paints its own rounded background, so the field gives up its frame, fill and focus
    // ring.
    field_->setAttribute(Qt::WA_MacShowFocusRect, false);
    field_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; padding: 0; }"));
    field_->setClearButtonEnabled(false);
    row->addWidget(field_, 1, Qt::AlignVCenter);

    clear_ = new QToolButton(this);
    clear_->setAutoRaise(true);
    clear_->setAccessibleName(QString::fromLatin1(text::clear));
    clear_->setToolTip(QString::fromLatin1(text::clear));
    // A click on the button leaves the keyboard in the field, ready for the next search.
    clear_->setFocusPolicy(Qt::NoFocus);
    clear_->setIconSize(QSize(kSymbol, kSymbol));
    clear_->setFixedSize(kSymbol + 4, kSymbol + 4);
    clear_->setStyleSheet(
        QStringLiteral("QToolButton { border: none; padding: 0; background: transparent; }"));
    row->addWidget(clear_, 0, Qt::AlignVCenter);
    clear_->hide();

    // Any change but the list's own setText is the user's, however it came: typed keys, or
    // a screen reader or tevra-input setting the field's text.
    connect(field_, &QLineEdit::textChanged, this, [this](const QString& t) {
        showClear();
        if (!syncing_)
            emit textEdited(t);
    });
    connect(clear_, &QToolButton::clicked, this, &SearchField::clear);
    field_->installEventFilter(this);
    tint();
}

QString SearchField::text() const {
    return field_->text();
}

void SearchField::setText(const QString& text) {
    // Setting the same text again would still move the cursor to the end and drop the selection
    // and undo history.
    if (field_->text() == text)
        return;
    // textChanged is sent inside the field's setText, so the flag must be up around that call;
    // restoring the earlier value keeps it up for an outer call that is still running.
    const bool was = std::exchange(syncing_, true);
    field_->setText(text);
    syncing_ = was;
    showClear();
}

void SearchField::clear() {
    // syncing_ is left alone, so emptying a search does send textEdited, with an empty text; an
    // already empty field sends nothing.
    field_->clear();
}

bool SearchField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Escape empties a search; on an empty field it goes on to the window.
        if (key->key() == Qt::Key_Escape && !field_->text().isEmpty()) {
            clear();
            return true;
        }
        // A one-line field has no line below: Down goes on to the list, as in a search box.
        if (key->key() == Qt::Key_Down && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            emit downPressed();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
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
    // A palette change can arrive before the children exist. clear_ is created after glass_, so
    // once it is set tint can use both.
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
