#include "ChatRowView.h"

#include "AgentAvatar.h"
#include "ChatTime.h"
#include "HostText.h"
#include "TevraPalette.h"
#include "ViewStyle.h"

#include <QApplication>
#include <QCalendar>
#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace tevra {

namespace {

namespace text {
const char* const draft = "Draft: ";
const char* const noMessages = "No messages yet";
const char* const unreadSuffix = " unread";
const char* const working = "working";
} // namespace text

constexpr double kPadX = 10;
constexpr double kPadY = 7;
constexpr double kAvatar = 38;
constexpr double kGap = 10;         // avatar to text
constexpr double kStackSpacing = 6; // between the parts of one line
constexpr double kMinSpacer = 4;
constexpr double kLineSpacing = 3;
constexpr double kSpinner = 12;
constexpr double kChipMaxText = 110;
constexpr double kChipPadX = 5;
constexpr double kChipPadY = 1;
constexpr double kBadgePadX = 6;
constexpr double kBadgePadY = 1;

// The fonts of a row and their metrics, made again only when the application font changes.
struct RowFonts {
    QFont title, time, chip, preview, badge;
    QFontMetricsF titleM{QFont()}, timeM{QFont()}, chipM{QFont()}, previewM{QFont()}, badgeM{QFont()};
    QString key;

    static const RowFonts& get() {
        static RowFonts fonts;
        const QString key = QApplication::font().key();
        if (fonts.key != key) {
            fonts.key = key;
            fonts.title = ViewStyle::font(13, QFont::DemiBold);
            fonts.time = ViewStyle::caption();
            fonts.chip = ViewStyle::font(10, QFont::Medium);
            fonts.preview = ViewStyle::font(12);
            fonts.badge = ViewStyle::font(10, QFont::DemiBold);
            fonts.titleM = QFontMetricsF(fonts.title);
            fonts.timeM = QFontMetricsF(fonts.time);
            fonts.chipM = QFontMetricsF(fonts.chip);
            fonts.previewM = QFontMetricsF(fonts.preview);
            fonts.badgeM = QFontMetricsF(fonts.badge);
        }
        return fonts;
    }
};

QColor white(double opacity) {
    return ViewStyle::faded(Qt::white, opacity);
}

void capsule(QPainter* p, const QRectF& r, const QColor& fill) {
    p->setPen(Qt::NoPen);
    p->setBrush(fill);
    p->drawRoundedRect(r, r.height() / 2, r.height() / 2);
}

void spinner(QPainter* p, const QRectF& frame, const QColor& colour, double phase) {
    // A small indeterminate indicator: eight spokes, the lead one darkest.
    const QPointF c = frame.center();
    const double outer = frame.width() / 2 * 0.95;
    const double inner = outer * 0.45;
    const int lead = int(std::floor(phase * 8)) % 8;
    QPen pen;
    pen.setWidthF(1.4);
    pen.setCapStyle(Qt::RoundCap);
    for (int i = 0; i < 8; ++i) {
        const double a = (i / 8.0) * 2 * M_PI - M_PI / 2;
        const int age = (lead - i + 8) % 8;
        pen.setColor(ViewStyle::faded(colour, 1.0 - age * 0.1));
        p->setPen(pen);
        p->drawLine(QPointF(c.x() + std::cos(a) * inner, c.y() + std::sin(a) * inner),
                    QPointF(c.x() + std::cos(a) * outer, c.y() + std::sin(a) * outer));
    }
}

} // namespace

QString ChatRowView::timeLabel() const {
    return ChatTime::listLabel(chat.activityAt(), now, QCalendar(), QLocale());
}

QList<ChatRowView::Run> ChatRowView::preview(const QPalette& palette) const {
    if (draft && !selected)
        return {Run{QString::fromLatin1(text::draft), ViewStyle::red()},
                Run{*draft, ViewStyle::secondary(palette)}};
    if (chat.working && !chat.statusText.isEmpty())
        return {Run{chat.statusText, selected ? white(0.9) : TevraPalette::rust()}};
    const QString shown = chat.preview.isEmpty() ? QString::fromLatin1(text::noMessages) : chat.preview;
    return {Run{shown, selected ? white(0.85) : ViewStyle::secondary(palette)}};
}

QString ChatRowView::badgeText(int unread) {
    return unread < 100 ? QString::number(unread) : QStringLiteral("99+");
}

QString ChatRowView::accessibleText() const {
    QStringList parts{chat.displayTitle()};
    if (place && !place->isEmpty())
        parts << *place;
    QString line;
    for (const Run& r : preview(QPalette()))
        line += r.text;
    parts << line;
    if (chat.working)
        parts << QString::fromLatin1(text::working);
    const QString time = timeLabel();
    if (!time.isEmpty())
        parts << time;
    if (unread >= 1)
        parts << QString::number(unread) + QString::fromLatin1(text::unreadSuffix);
    return parts.join(QStringLiteral(", "));
}

ChatRowView::Geometry ChatRowView::geometry(const QRectF& rect) const {
    const RowFonts& f = RowFonts::get();
    Geometry g;
    g.background = rect;
    const QRectF content = rect.adjusted(kPadX, kPadY, -kPadX, -kPadY);
    g.avatar = QRectF(content.left(), content.center().y() - kAvatar / 2, kAvatar, kAvatar);
    const double x0 = g.avatar.right() + kGap;
    const double x1 = std::max(x0, content.right());

    const double h1 = std::max({f.titleM.height(), f.timeM.height(), chat.working ? kSpinner : 0.0});
    const bool hasChip = place && !place->isEmpty();
    const double chipH = f.chipM.height() + 2 * kChipPadY;
    const double badgeH = f.badgeM.height() + 2 * kBadgePadY;
    const double h2 = std::max({f.previewM.height(), hasChip ? chipH : 0.0, unread >= 1 ? badgeH : 0.0});
    const double top = content.center().y() - (h1 + kLineSpacing + h2) / 2;

    // First line: title, spacer, spinner while working, time label at its full width.
    const QString time = timeLabel();
    const double timeW = std::ceil(f.timeM.horizontalAdvance(time));
    g.time = QRectF(x1 - timeW, top, timeW, h1);
    double right = g.time.left();
    if (chat.working) {
        g.spinner = QRectF(right - kStackSpacing - kSpinner, top + (h1 - kSpinner) / 2, kSpinner, kSpinner);
        right = g.spinner->left();
    }
    g.title = QRectF(x0, top, std::max(0.0, right - 2 * kStackSpacing - kMinSpacer - x0), h1);

    // Second line: place chip, preview, spacer, unread badge.
    const double y2 = top + h1 + kLineSpacing;
    double end = x1;
    if (unread >= 1) {
        const double w = std::ceil(f.badgeM.horizontalAdvance(badgeText(unread))) + 2 * kBadgePadX;
        g.badge = QRectF(x1 - std::max(w, badgeH), y2 + (h2 - badgeH) / 2, std::max(w, badgeH), badgeH);
        end = g.badge->left() - kStackSpacing;
    }
    // The preview ends before the spacer; in a narrow row the chip gives way too.
    const double previewEnd = std::max(x0, end - kStackSpacing - kMinSpacer);
    double left = x0;
    if (hasChip) {
        const double room = std::max(0.0, previewEnd - x0 - kStackSpacing - 2 * kChipPadX);
        const double textW = std::min({kChipMaxText, std::ceil(f.chipM.horizontalAdvance(*place)), room});
        g.chip = QRectF(left, y2 + (h2 - chipH) / 2, textW + 2 * kChipPadX, chipH);
        left = std::min(previewEnd, g.chip->right() + kStackSpacing);
    }
    g.preview = QRectF(left, y2, std::max(0.0, previewEnd - left), h2);
    return g;
}

void ChatRowView::paint(QPainter* p, const QRectF& rect, const QPalette& palette, double spinnerPhase) const {
    const RowFonts& f = RowFonts::get();
    const Geometry g = geometry(rect);
    p->save();
    // Stacked combining marks in a title or preview reach far out of their line: a row
    // never paints over its neighbours.
    p->setClipRect(rect, Qt::IntersectClip);
    p->setRenderHint(QPainter::Antialiasing);
    if (selected) {
        p->setPen(Qt::NoPen);
        p->setBrush(TevraPalette::rust());
        p->drawRoundedRect(g.background, 8, 8);
    }
    const QColor foreground = selected ? QColor(Qt::white) : ViewStyle::primary(palette);
    const QColor secondary = ViewStyle::secondary(palette);

    AgentAvatar::paint(p, g.avatar, agent());

    p->setFont(f.title);
    p->setPen(foreground);
    p->drawText(
        g.title, Qt::AlignLeft | Qt::AlignVCenter,
        f.titleM.elidedText(HostText::isolated(chat.displayTitle()), Qt::ElideRight, g.title.width()));
    if (g.spinner)
        spinner(p, *g.spinner, selected ? QColor(Qt::white) : secondary, spinnerPhase);
    p->setFont(f.time);
    p->setPen(selected ? white(0.85) : secondary);
    p->drawText(g.time, Qt::AlignRight | Qt::AlignVCenter, timeLabel());

    if (g.chip) {
        capsule(p, *g.chip, selected ? white(0.18) : ViewStyle::faded(ViewStyle::primary(palette), 0.07));
        p->setFont(f.chip);
        p->setPen(selected ? white(0.9) : secondary);
        const QRectF inner = g.chip->adjusted(kChipPadX, 0, -kChipPadX, 0);
        p->drawText(inner, Qt::AlignCenter,
                    f.chipM.elidedText(HostText::isolated(*place), Qt::ElideMiddle, inner.width() + 0.5));
    }

    // The preview is one line: its runs follow each other and the last one is cut short.
    p->setFont(f.preview);
    double x = g.preview.left();
    const double limit = g.preview.right();
    for (const Run& run : preview(palette)) {
        if (x >= limit)
            break;
        QString shown = HostText::isolated(run.text);
        shown.replace(QLatin1Char('\n'), QLatin1Char(' '));
        const double full = f.previewM.horizontalAdvance(shown);
        if (x + full > limit)
            shown = f.previewM.elidedText(shown, Qt::ElideRight, limit - x);
        p->setPen(run.colour);
        const double w = f.previewM.horizontalAdvance(shown);
        p->drawText(QRectF(x, g.preview.top(), w + 1, g.preview.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    shown);
        x += w;
    }

    if (g.badge) {
        capsule(p, *g.badge, selected ? QColor(Qt::white) : TevraPalette::rust());
        p->setFont(f.badge);
        p->setPen(selected ? TevraPalette::rust() : QColor(Qt::white));
        p->drawText(*g.badge, Qt::AlignCenter, badgeText(unread));
    }
    p->restore();
}

} // namespace tevra
