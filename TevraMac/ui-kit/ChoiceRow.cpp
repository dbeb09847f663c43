/*
 * Lays out push buttons in wrapping lines and lets each one shorten its title to the width it
 * gets. The row reads the buttons' full-title hints, arrange() turns them into rectangles and
 * place() applies those; the resize then makes showTitle() pick the whole or the elided text.
 * sizeHint() measures height with the same arrange(), so measured and placed lines agree. In a
 * button, hint_ and frame_ are filled together by sizeHint(), which must run before frame_ is
 * read.
 */
#include "ChoiceRow.h"

#include "HostText.h"
#include "ViewStyle.h"

#include <QEvent>
#include <QResizeEvent>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>

namespace tevra {

namespace {

// The fewest characters of a title a squeezed button still shows.
constexpr int kLeastCharacters = 4;

} // namespace

ChoiceButton::ChoiceButton(const QString& title, QWidget* parent)
    : QPushButton(parent), title_(title), drawn_(HostText::shown(HostText::shortened(title))) {
    setAutoDefault(false);
    setAccessibleName(HostText::shortened(title));
    showTitle();
}

QSize ChoiceButton::sizeHint() const {
    if (!hint_.isValid()) {
        // The whole title's size, as the button would ask for it showing all of it.
        QStyleOptionButton option;
        initStyleOption(&option);
        // The option arrives with the button's current text, which may be elided. Without the
        // whole title put back, a squeezed button would hint its squeezed size and never grow
        // again.
        option.text = ViewStyle::menuText(drawn_);
        const QSize text = fontMetrics().size(Qt::TextShowMnemonic, option.text);
        option.rect.setSize(text);
        hint_ = style()->sizeFromContents(QStyle::CT_PushButton, &option, text, this);
        frame_ = hint_.width() - text.width();
    }
    return hint_;
}

QSize ChoiceButton::minimumSizeHint() const {
    const QSize whole = sizeHint(); // works frame_ out first
    // With a frame of 30 and an average character of 7, the least width is 30 + 28 = 58; a title
    // whose whole button needs only 45 keeps 45.
    const int least = frame_ + fontMetrics().averageCharWidth() * kLeastCharacters;
    return QSize(std::min(whole.width(), least), whole.height());
}

void ChoiceButton::resizeEvent(QResizeEvent* event) {
    QPushButton::resizeEvent(event);
    showTitle();
}

void ChoiceButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        // An invalid size marks both hint_ and frame_ as stale, so the showTitle() below measures
        // with the new font or style.
        hint_ = QSize();
        updateGeometry();
        showTitle();
    }
    QPushButton::changeEvent(event);
}

void ChoiceButton::showTitle() {
    const QFontMetrics metrics = fontMetrics();
    const int hinted = sizeHint().width(); // works frame_ out first
    const int whole = hinted - frame_;
    // The room the frame and padding leave for the title at this width.
    const int room = width() - frame_;
    // With a hint of 130 and a frame of 30 the title needs 100; at a width of 100 only 70 is left,
    // so it is elided.
    const QString shown = room >= whole ? drawn_ : metrics.elidedText(drawn_, Qt::ElideRight, room);
    elided_ = shown != drawn_ || drawn_.size() < title_.size();
    const QString text = ViewStyle::menuText(shown);
    if (text != this->text())
        setText(text);
    setToolTip(elided_ ? accessibleName() : QString());
}

ChoiceRow::ChoiceRow(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
}

ChoiceButton* ChoiceRow::add(const QString& title) {
    auto* button = new ChoiceButton(title, this);
    buttons_.append(button);
    // A child added to a parent that is already visible stays hidden until it is shown.
    button->show();
    place();
    updateGeometry();
    return button;
}

void ChoiceRow::clear() {
    // The buttons are deleted at once, so pointers from add() dangle afterwards, and a button's
    // own click handler must not call this.
    qDeleteAll(buttons_);
    buttons_.clear();
    updateGeometry();
}

int ChoiceRow::spacing() const {
    const int metric = style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, this);
    // A style may answer -1 when its spacing depends on the kinds of control; 6 then stands in.
    return metric >= 0 ? metric : 6;
}

int ChoiceRow::arrange(int width, QList<QRect>* places) const {
    const int gap = spacing();
    int x = 0;
    int y = 0;
    int lineHeight = 0;
    for (const ChoiceButton* button : buttons_) {
        const QSize hint = button->sizeHint();
        const int w = std::max(1, std::min(hint.width(), width));
        // The x > 0 test keeps a first button from leaving an empty line above it. At width 200
        // with gap 6, hints of 90, 80 and 70 start at 0, 96 and, since 182 + 70 is too much, 0 on
        // the next line. With heights of 24 that line is at y = 30 and the total is 54.
        if (x > 0 && x + w > width) {
            x = 0;
            y += lineHeight + gap;
            lineHeight = 0;
        }
        if (places)
            places->append(QRect(x, y, w, hint.height()));
        x += w + gap;
        lineHeight = std::max(lineHeight, hint.height());
    }
    return y + lineHeight;
}

QSize ChoiceRow::sizeHint() const {
    int natural = 0;
    for (const ChoiceButton* button : buttons_)
        natural += button->sizeHint().width();
    if (!buttons_.isEmpty())
        natural += spacing() * int(buttons_.size() - 1);
    // The height is for the current width, not the hinted one, so resizeEvent() has to ask the
    // layout again when the width changes.
    const int w = width() > 1 ? width() : natural;
    return QSize(natural, arrange(w, nullptr));
}

QSize ChoiceRow::minimumSizeHint() const {
    int least = 0;
    for (const ChoiceButton* button : buttons_)
        least = std::max(least, button->minimumSizeHint().width());
    return QSize(least, sizeHint().height());
}

bool ChoiceRow::event(QEvent* event) {
    // A button's size changed (its font, its style): the row places them again.
    if (event->type() == QEvent::LayoutRequest) {
        place();
        updateGeometry();
    }
    return QWidget::event(event);
}

void ChoiceRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
    // Another width may mean another number of lines: the layout asks again.
    if (event->size().width() != lastWidth_) {
        // Remembered so that a change of height alone, which may be the layout's answer to this
        // request, does not ask again.
        lastWidth_ = event->size().width();
        updateGeometry();
    }
}

void ChoiceRow::place() {
    QList<QRect> places;
    places.reserve(buttons_.size());
    arrange(width(), &places);
    for (int i = 0; i < buttons_.size(); ++i)
        buttons_[i]->setGeometry(places[i]);
}

} // namespace tevra
