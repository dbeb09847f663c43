/*
 * Draws a clickable card with an icon, a name and a detail line, all painted by hand. Whether a
 * path was given decides everything at construction: with one the card gets an icon, a hand cursor
 * and a click action, without one it stays inert and is painted dimmed. The size hints and the
 * painting repeat the same margins, gaps and font sizes, so a change to one must be made in the
 * other.
 */
#include "FileAttachmentCard.h"

#include "AttachmentFileActions.h"
#include "SymbolIcons.h"
#include "ViewStyle.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>

namespace tevra {

namespace {

constexpr int kIcon = 28;
constexpr int kMaxWidth = 320;

// The fraction of the pixel size is dropped. Measuring and painting both take their fonts from
// here, which keeps the widths in step.
QFont captionFont(const QFont& base, double pixels) {
    QFont f = base;
    f.setPixelSize(int(pixels));
    return f;
}

} // namespace

// A missing file whose attachment still names a path counts as gone; one without a path counts as
// never having been here. An absent or negative size gives "File", while 0 is formatted as a real
// size.
QString FileAttachmentCard::detailText(const ChatAttachment& attachment, bool onThisMac) {
    if (!onThisMac)
        return attachment.path ? QStringLiteral("No longer on this computer")
                               : QStringLiteral("Not on this computer");
    if (!attachment.size || *attachment.size < 0)
        return QStringLiteral("File");
    // SI units count in thousands, so 1500000 reads as 1.5 MB in an English locale.
    return QLocale().formattedDataSize(*attachment.size, 1, QLocale::DataSizeSIFormat);
}

FileAttachmentCard::FileAttachmentCard(const ChatAttachment& attachment, const std::optional<QString>& path,
                                       QWidget* parent)
    : QAbstractButton(parent), attachment_(attachment), path_(path),
      detail_(detailText(attachment, path.has_value())) {
    setObjectName(QStringLiteral("attachmentFile"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    const QString& name = attachment.name;
    if (!path_) {
        setToolTip(attachment.path ? QStringLiteral("This file is no longer on this computer")
                                   : QStringLiteral("This file was never on this computer"));
        setAccessibleName(QStringLiteral("File ") + name + QStringLiteral(", not on this computer"));
        setFocusPolicy(Qt::NoFocus);
        // Leaving here skips the click connection, so the handler below can dereference path_
        // without a check.
        return;
    }
    // Only the wording depends on this; the click goes to open() in both cases, which makes the
    // same choice itself.
    const bool direct = AttachmentFileActions::opensDirectly(*path_);
    ViewStyle::setToolTip(this,
                          direct ? QStringLiteral("Open ") + name
                                 : QStringLiteral("Show ") + name + QStringLiteral(" in the file manager"));
    setAccessibleName(
        QStringLiteral("File ") + name +
        (direct ? QStringLiteral(". Opens it.") : QStringLiteral(". Shows it in the file manager.")));
    setCursor(Qt::PointingHandCursor);
    icon_ = QFileIconProvider().icon(QFileInfo(*path_));
    connect(this, &QAbstractButton::clicked, this, [this] { AttachmentFileActions::open(*path_); });
}

QSize FileAttachmentCard::sizeHint() const {
    const QFontMetrics name(captionFont(font(), 13)), detail(captionFont(font(), 10));
    const int text = std::max(name.horizontalAdvance(attachment_.name), detail.horizontalAdvance(detail_));
    // Left margin, icon, gap, text, 4 spare and right margin: a text 100 wide gives 160. The cap
    // of 320 is reached at a text width of 260, and longer names are elided when painted.
    const int w = std::min(kMaxWidth, 10 + kIcon + 8 + text + 4 + 10);
    // The taller of the icon and the two text lines, plus 12 of padding: lines of 16 and 12 give
    // max(28, 29) + 12 = 41.
    const int h = std::max(kIcon, name.height() + 1 + detail.height()) + 12;
    return {w, h};
}

QSize FileAttachmentCard::minimumSizeHint() const {
    // Leaves 40 for text, 96 in all, so a layout can squeeze the card well below its preferred
    // width.
    return {10 + kIcon + 8 + 40 + 10, sizeHint().height()};
}

void FileAttachmentCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!path_)
        p.setOpacity(0.65);
    // The half-pixel inset puts the centre of a 1-wide stroke on pixel centres and keeps the
    // rounded edge inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(r, 10, 10);
    const QColor primary = palette().color(QPalette::WindowText);
    QColor fill = primary;
    fill.setAlphaF(isDown() ? 0.12 : 0.06);
    p.fillPath(shape, fill);
    QColor secondary = primary;
    secondary.setAlphaF(0.55);

    const QRect iconRect(10, (height() - kIcon) / 2, kIcon, kIcon);
    // The symbol stands in both for a card without a file and for a file whose system icon came
    // back null.
    if (path_ && !icon_.isNull())
        icon_.paint(&p, iconRect);
    else
        SymbolIcons::paint(&p, QRectF(iconRect).adjusted(4, 4, -4, -4),
                           attachment_.kind == QStringLiteral("image") ? QStringLiteral("photo")
                                                                       : QStringLiteral("doc"),
                           secondary);

    const QFont nameFont = captionFont(font(), 13), detailFont = captionFont(font(), 10);
    const QFontMetrics nm(nameFont), dm(detailFont);
    // QRect::right() is the last pixel inside the rectangle, 37 here, so 1 is added before the gap
    // of 8 and the text starts at 46.
    const int x = iconRect.right() + 1 + 8;
    // Clamped because a widget narrower than 56 would otherwise give a negative width.
    const int textWidth = std::max(0, width() - x - 10);
    const int top = (height() - (nm.height() + 1 + dm.height())) / 2;
    p.setFont(nameFont);
    p.setPen(primary);
    p.drawText(QRect(x, top, textWidth, nm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               nm.elidedText(attachment_.name, Qt::ElideMiddle, textWidth));
    p.setFont(detailFont);
    p.setPen(secondary);
    p.drawText(QRect(x, top + nm.height() + 1, textWidth, dm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               dm.elidedText(detail_, Qt::ElideRight, textWidth));
    if (hasFocus()) {
        p.setOpacity(1);
        p.setPen(QPen(palette().color(QPalette::Highlight), 2));
        p.setBrush(Qt::NoBrush);
        p.drawPath(shape);
    }
}

} // namespace tevra
