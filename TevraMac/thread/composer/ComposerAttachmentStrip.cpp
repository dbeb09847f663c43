/*
 * Shows the attached files as chips in a row widget inside a scroll area, and keeps the strip's
 * fixed height in step with whether a scroll bar is needed. Data comes in through setAttachments,
 * which compares the new list with the stored one, reuses chips by file id, builds the missing
 * ones with makeChip and then resizes the row and the strip. The height is fitted again after a
 * change of chips and after a resize, since either can make the row overflow. A remove button only
 * reports its file's id through onRemove_; the chip goes once the owner passes a list without that
 * file.
 */
#include "ComposerAttachmentStrip.h"

#include "ComposerAttachmentIcon.h"
#include "ElidedLabel.h"
#include "SymbolIcons.h"
#include "ViewStyle.h"

#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace tevra {

namespace {

constexpr int kChipPad = 6;
// 32 for the picture plus 6 above and 6 below gives 44.
constexpr int kChipHeight = ComposerAttachmentIcon::kSide + 2 * kChipPad;

// The rounded, faintly filled background of a chip.
class Chip : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 8, 8);
        p.fillPath(shape, ViewStyle::faded(ViewStyle::primary(palette()), 0.06));
    }
};

} // namespace

ComposerAttachmentStrip::ComposerAttachmentStrip(QWidget* parent)
    : QScrollArea(parent), row_(new QWidget), layout_(new QHBoxLayout(row_)) {
    setObjectName(QStringLiteral("composerAttachments"));
    setAccessibleName(QStringLiteral("Attached files"));
    setFrameShape(QFrame::NoFrame);
    // Chips wider than the composer scroll sideways, with a bar that shows there are more.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(false);
    viewport()->setAutoFillBackground(false);
    row_->setAutoFillBackground(false);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(8);
    // The scroll area does not resize the row, so the layout holds it at its own size hint.
    // Without this, chips would be squeezed or cut instead of scrolling.
    layout_->setSizeConstraint(QLayout::SetFixedSize);
    setWidget(row_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(kChipHeight);
}

// Counts in steps of 1000, with one decimal above plain bytes: 1234567 gives "1.2 MB" where the
// system locale writes a decimal point.
QString ComposerAttachmentStrip::sizeText(qint64 size) {
    if (size < 0)
        return QString();
    return QLocale::system().formattedDataSize(size, 1, QLocale::DataSizeSIFormat);
}

// Asks for the width of the whole row, while the zero minimum width below still lets a layout make
// the strip narrower and leave the rest to scrolling.
QSize ComposerAttachmentStrip::sizeHint() const {
    return QSize(row_->sizeHint().width(), height());
}

QSize ComposerAttachmentStrip::minimumSizeHint() const {
    return QSize(0, height());
}

// Uses the row's size hint, not its current width, so the answer depends on the chips and not on
// whether the row has been resized yet.
bool ComposerAttachmentStrip::overflows() const {
    return row_->sizeHint().width() > width();
}

void ComposerAttachmentStrip::fitHeight() {
    const int wanted = kChipHeight + (overflows() ? horizontalScrollBar()->sizeHint().height() : 0);
    // Setting the height causes another resizeEvent, which leads back here; this test ends that
    // round. The minimum is checked too, because a layout can give the right height by chance
    // before it has been fixed.
    if (height() == wanted && minimumHeight() == wanted)
        return;
    setFixedHeight(wanted);
    updateGeometry();
}

void ComposerAttachmentStrip::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    fitHeight();
}

// Reads the layout and not the row's children, so a chip that was taken out and awaits deletion is
// not listed.
QList<QWidget*> ComposerAttachmentStrip::chips() const {
    QList<QWidget*> out;
    for (int i = 0; i < layout_->count(); ++i) {
        if (QWidget* w = layout_->itemAt(i)->widget())
            out.append(w);
    }
    return out;
}

void ComposerAttachmentStrip::setAttachments(const QList<ComposerAttachment>& attachments) {
    // The composer bar passes its list on each refresh, so an unchanged list has to leave the
    // chips alone.
    if (attachments_ == attachments)
        return;
    attachments_ = attachments;
    // Chips are few (at most ten): rebuilt whole, keeping a loaded thumbnail's chip where
    // the same file stays.
    QHash<QUuid, QWidget*> old;
    // chips() returns its own list, so widgets can leave the layout during the loop. They stay
    // children of the row until they are added again or deleted.
    for (QWidget* chip : chips()) {
        layout_->removeWidget(chip);
        old.insert(chip->property("attachmentId").toUuid(), chip);
    }
    for (const ComposerAttachment& item : attachments_) {
        // Taking a chip out of the map marks it as kept. Going from files A, B to B, C moves B's
        // chip, builds one for C and leaves A's in the map for deletion below.
        QWidget* chip = old.take(item.id);
        if (!chip)
            chip = makeChip(item);
        layout_->addWidget(chip);
    }
    // Deletion waits for the event loop, because the click that removed the file may still be
    // running inside this chip's own button.
    for (QWidget* gone : std::as_const(old))
        gone->deleteLater();
    // The layout has to settle first: adjustSize and the overflow test in fitHeight both read the
    // row's size hint.
    layout_->activate();
    row_->adjustSize();
    fitHeight();
    updateGeometry();
}

// The axis with the larger movement wins, so an ordinary vertical wheel scrolls sideways too.
// Pixel deltas are used as they are; otherwise the angle is halved, so a usual notch of 120 moves
// 60 pixels.
void ComposerAttachmentStrip::wheelEvent(QWheelEvent* event) {
    const QPoint pixels = event->pixelDelta();
    const QPoint angle = event->angleDelta();
    int step = 0;
    if (!pixels.isNull())
        step = std::abs(pixels.x()) >= std::abs(pixels.y()) ? pixels.x() : pixels.y();
    else
        step = (std::abs(angle.x()) >= std::abs(angle.y()) ? angle.x() : angle.y()) / 2;
    QScrollBar* bar = horizontalScrollBar();
    const int before = bar->value();
    bar->setValue(before - step);
    // The bar clamps its value, so at either end nothing moves and the event is left for a parent
    // to use.
    event->setAccepted(bar->value() != before);
}

QWidget* ComposerAttachmentStrip::makeChip(const ComposerAttachment& item) {
    auto* chip = new Chip(row_);
    chip->setObjectName(QStringLiteral("composerAttachment-") + item.id.toString(QUuid::WithoutBraces));
    // setAttachments finds the chip again by this property.
    chip->setProperty("attachmentId", item.id);
    chip->setAccessibleName(item.name);
    chip->setMaximumWidth(kChipMaxWidth);
    chip->setFixedHeight(kChipHeight);
    auto* row = new QHBoxLayout(chip);
    row->setContentsMargins(kChipPad, kChipPad, kChipPad, kChipPad);
    row->setSpacing(6);
    row->addWidget(new ComposerAttachmentIcon(item, chip));

    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(0);
    auto* name = new ElidedLabel(chip);
    name->setObjectName(QStringLiteral("composerAttachmentName"));
    name->setFont(ViewStyle::caption());
    name->setElideMode(Qt::ElideMiddle);
    name->setText(item.name);
    name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* size = new ElidedLabel(chip);
    size->setFont(ViewStyle::caption2());
    size->setColour(ViewStyle::secondary(palette()));
    size->setText(sizeText(item.size));
    texts->addStretch(1);
    texts->addWidget(name);
    texts->addWidget(size);
    texts->addStretch(1);
    row->addLayout(texts, 1);

    auto* remove = new QToolButton(chip);
    remove->setObjectName(QStringLiteral("composerAttachmentRemove"));
    remove->setAutoRaise(true);
    remove->setIcon(SymbolIcons::icon(QStringLiteral("xmark.circle.fill"), ViewStyle::secondary(palette())));
    remove->setIconSize(QSize(16, 16));
    ViewStyle::setToolTip(remove, QStringLiteral("Remove"));
    remove->setAccessibleName(QStringLiteral("Remove ") + item.name);
    remove->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    // Copied because the click comes long after the reference to the item may have ended.
    const QUuid id = item.id;
    connect(remove, &QToolButton::clicked, this, [this, id] {
        if (onRemove_)
            onRemove_(id);
    });
    row->addWidget(remove);
    // Names of any length fit in the 240-wide chip, cut in the middle.
    const int natural = kChipPad * 2 + ComposerAttachmentIcon::kSide + 6 +
                        std::max(QFontMetrics(ViewStyle::caption()).horizontalAdvance(item.name),
                                 QFontMetrics(ViewStyle::caption2()).horizontalAdvance(sizeText(item.size))) +
                        6 + 20;
    // The fixed parts add up to 76: 12 padding, 32 picture, two gaps of 6 and 20 for the button.
    // Text 100 wide gives a chip of 176; from 164 upwards the chip stays at 240 and the labels
    // elide.
    chip->setFixedWidth(std::min(kChipMaxWidth, natural));
    return chip;
}

} // namespace tevra
