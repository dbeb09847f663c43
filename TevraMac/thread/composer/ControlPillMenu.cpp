/*
 * Builds a pill's popup menu once from the data it is given, then places it next to the pill and
 * paints its rounded panel. The constructor stacks the heading, the rows and the optional note,
 * and ties each row's click to the callback it was handed. After that showAbove sizes, positions
 * and shows the window, and hiding it emits closed. Painting and the window mask use the same
 * corner radius, so the two have to change together.
 */
#include "ControlPillMenu.h"

#include "ControlPillRow.h"
#include "ViewStyle.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tevra {

namespace {
constexpr int kPad = 8;
} // namespace

// The options are read here only, so a changed list needs a new menu. The object names start with
// the identifier: "mode" gives "mode-menu", "mode-title", "mode-rows" and "mode-hint".
ControlPillMenu::ControlPillMenu(const QString& title, const QList<ControlPill::Option>& options,
                                 const std::optional<QString>& footer, const QString& identifier,
                                 std::function<void(const ControlPill::Option&)> picked, QWidget* parent)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint) {
    setObjectName(identifier + QStringLiteral("-menu"));
    setAccessibleName(title);
    setAttribute(Qt::WA_TranslucentBackground);
    // A press on the pill that closes the menu is not replayed to open it again.
    setAttribute(Qt::WA_NoMouseReplay);
    setFixedWidth(kWidth);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kPad, kPad, kPad, kPad);
    column->setSpacing(2);

    QFont headingFont = ViewStyle::caption();
    headingFont.setWeight(QFont::DemiBold);
    QLabel* heading = ViewStyle::label(title, headingFont, this);
    heading->setObjectName(identifier + QStringLiteral("-title"));
    QPalette hp = heading->palette();
    hp.setColor(QPalette::WindowText, ViewStyle::secondary(palette()));
    heading->setPalette(hp);
    heading->setContentsMargins(10, 2, 10, 2);
    column->addWidget(heading);

    // 300 - 2 * 8 = 284. The rows need this number up front because they break their subtitles,
    // and so find their height, before the layout has sized them.
    const int rowWidth = kWidth - 2 * kPad;
    // Created without a parent: the scroll area or the column below takes ownership, whichever
    // branch runs.
    auto* rowsBox = new QWidget;
    auto* rowsLayout = new QVBoxLayout(rowsBox);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(1);
    for (const ControlPill::Option& option : options) {
        auto* row = new ControlPillRow(option, identifier, rowWidth, rowsBox);
        // The callback and the option are captured by value, so a click does not depend on the
        // constructor's arguments still existing.
        connect(row, &QAbstractButton::clicked, this, [picked, option] { picked(option); });
        rowsLayout->addWidget(row);
        rows_.append(row);
    }
    // Nine rows go straight into the column and ten get the scroll area. With fewer than ten,
    // scroll_ stays null, so callers of scroll() must check it.
    if (options.size() >= kScrollFrom) {
        scroll_ = new QScrollArea(this);
        scroll_->setObjectName(identifier + QStringLiteral("-rows"));
        scroll_->setFrameShape(QFrame::NoFrame);
        scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        scroll_->setWidgetResizable(true);
        scroll_->setFixedHeight(kScrollHeight);
        scroll_->viewport()->setAutoFillBackground(false);
        rowsBox->setAutoFillBackground(false);
        scroll_->setWidget(rowsBox);
        column->addWidget(scroll_);
    } else {
        column->addWidget(rowsBox);
    }

    // An absent footer leaves out the divider as well as the note.
    if (footer) {
        auto* divider = new QFrame(this);
        divider->setFrameShape(QFrame::HLine);
        divider->setFixedHeight(1);
        // HexArgb keeps the separator colour's alpha, which the plain name() would drop.
        divider->setStyleSheet(QStringLiteral("background: %1; border: none;")
                                   .arg(ViewStyle::separator(palette()).name(QColor::HexArgb)));
        column->addSpacing(3);
        column->addWidget(divider);
        column->addSpacing(3);
        QLabel* note = ViewStyle::wrapping(*footer, ViewStyle::caption(), this);
        note->setObjectName(identifier + QStringLiteral("-hint"));
        note->setAccessibleName(*footer);
        QPalette np = note->palette();
        np.setColor(QPalette::WindowText, ViewStyle::secondary(palette()));
        note->setPalette(np);
        note->setContentsMargins(10, 0, 10, 2);
        column->addWidget(note);
    }
    adjustSize();
}

void ControlPillMenu::showAbove(QWidget* anchor) {
    // The height has to be final first, since the position is counted up from the anchor's top: an
    // anchor at y 700 and a 250-high menu give y 450.
    adjustSize();
    const QPoint topLeft = anchor->mapToGlobal(QPoint(0, 0));
    QPoint at(topLeft.x(), topLeft.y() - height());
    if (const QScreen* screen = anchor->screen()) {
        const QRect area = screen->availableGeometry();
        // Keeps the menu on the anchor's screen: with an area from 0 to 1439, an anchor at x 1300
        // gives 1139. The inner max covers an area narrower than the menu, because std::clamp
        // needs its upper bound not to be below the lower one.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - width())));
        // No room above: it opens below the pill instead.
        if (at.y() < area.top())
            at.setY(topLeft.y() + anchor->height());
    }
    move(at);
    show();
}

void ControlPillMenu::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    // Sent on hiding, whatever caused it, so a listener need not tell a pick from a click outside.
    emit closed();
}

// Without a compositor a translucent window's corners come out black: the window itself is
// cut to its rounded shape.
void ControlPillMenu::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 10, 10);
    // The mask follows the window's size, so it is rebuilt on each resize.
    setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

void ControlPillMenu::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half-pixel inset centres the 1-wide outline on whole pixels, inside the window's edge.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    p.fillPath(shape, ViewStyle::windowBackground(palette()));
    p.setPen(QPen(ViewStyle::separator(palette()), 1));
    p.drawPath(shape);
}

} // namespace tevra
