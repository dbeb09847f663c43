/*
 * Lays out, shapes and paints one chat row: an avatar beside two lines, with title, spinner and
 * time above place, preview and unread badge. geometry() places the parts by arithmetic, drawing()
 * shapes the texts into those places with the row's top left at (0, 0), and the static paint()
 * moves the result to its spot and draws it. Only that last step needs the spinner phase, so one
 * drawing can serve many frames. Fonts and metrics are shared by all rows and follow the
 * application font.
 */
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
#include <QStyle>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <vector>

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
// Least free space right of the title and of the preview, on top of the stack spacing.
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
    // QFontMetricsF has no default constructor, so each starts from a plain font until get() fills
    // it.
    QFontMetricsF titleM{QFont()}, timeM{QFont()}, chipM{QFont()}, previewM{QFont()}, badgeM{QFont()};
    QString key;

    // Hands out the one shared instance, rewritten in place when the application font's key
    // changes. The metrics are remade after the fonts, since a QFontMetricsF does not follow later
    // changes to the font it came from.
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

// A corner radius of half the height makes the ends half circles; a rectangle as wide as it is
// high becomes a circle.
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
    // A phase of 0.5 gives lead 4; phases past 1 wrap round.
    const int lead = int(std::floor(phase * 8)) % 8;
    QPen pen;
    pen.setWidthF(1.4);
    pen.setCapStyle(Qt::RoundCap);
    for (int i = 0; i < 8; ++i) {
        // Spoke 0 points straight up and the rest follow clockwise, as y grows downwards.
        const double a = (i / 8.0) * 2 * M_PI - M_PI / 2;
        // Steps since the lead passed this spoke. With lead 4, spoke 4 has age 0 and full opacity,
        // spoke 3 has age 1 and 0.9, and spoke 5 has age 7 and 0.3.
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

// The first case that applies wins: a draft, but only in an unselected row; the status text while
// the chat works; then the chat's preview, or a fixed text when that is empty. A draft therefore
// hides the status of a working chat. Selected rows use whites because their background is filled
// with rust.
QList<ChatRowView::Run> ChatRowView::preview(const QPalette& palette) const {
    if (draft && !selected)
        return {Run{QString::fromLatin1(text::draft), ViewStyle::red()},
                Run{*draft, ViewStyle::secondary(palette)}};
    if (chat.working && !chat.statusText.isEmpty())
        return {Run{chat.statusText, selected ? white(0.9) : TevraPalette::rust()}};
    const QString shown = chat.preview.isEmpty() ? QString::fromLatin1(text::noMessages) : chat.preview;
    return {Run{shown, selected ? white(0.85) : ViewStyle::secondary(palette)}};
}

// 99 reads "99" and 100 reads "99+", which bounds the width of the badge.
QString ChatRowView::badgeText(int unread) {
    return unread < 100 ? QString::number(unread) : QStringLiteral("99+");
}

// Joins the row's texts with commas for a screen reader. Unlike the badge it gives the count in
// full: 150 is said as "150 unread".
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
    return HostText::spoken(parts.join(QStringLiteral(", ")));
}

// Works from the outside in: padding, avatar, then two lines between x0 and x1. A rectangle 288
// wide at 0 has its content from 10 to 278, the avatar from 10 to 48 and the text from 58 to 278.
// The boxes are not mirrored for right-to-left layouts; only the text inside them follows the
// direction.
ChatRowView::Geometry ChatRowView::geometry(const QRectF& rect) const {
    const RowFonts& f = RowFonts::get();
    Geometry g;
    g.background = rect;
    const QRectF content = rect.adjusted(kPadX, kPadY, -kPadX, -kPadY);
    g.avatar = QRectF(content.left(), content.center().y() - kAvatar / 2, kAvatar, kAvatar);
    const double x0 = g.avatar.right() + kGap;
    // In a row too narrow for text, the text column gets zero width rather than a negative one.
    const double x1 = std::max(x0, content.right());

    // Each line is as high as its tallest part present, and the two are centred as one block, so a
    // chip or badge that appears can shift the title line too.
    const double h1 = std::max({f.titleM.height(), f.timeM.height(), chat.working ? kSpinner : 0.0});
    const bool hasChip = place && !place->isEmpty();
    const double chipH = f.chipM.height() + 2 * kChipPadY;
    const double badgeH = f.badgeM.height() + 2 * kBadgePadY;
    const double h2 = std::max({f.previewM.height(), hasChip ? chipH : 0.0, unread >= 1 ? badgeH : 0.0});
    const double top = content.center().y() - (h1 + kLineSpacing + h2) / 2;

    // First line: title, spacer, spinner while working, time label at its full width.
    g.timeText = timeLabel();
    // Rounded up so that the label is not clipped for a fraction of a pixel.
    const double timeW = std::ceil(f.timeM.horizontalAdvance(g.timeText));
    g.time = QRectF(x1 - timeW, top, timeW, h1);
    double right = g.time.left();
    if (chat.working) {
        g.spinner = QRectF(right - kStackSpacing - kSpinner, top + (h1 - kSpinner) / 2, kSpinner, kSpinner);
        right = g.spinner->left();
    }
    // With x1 at 278, a time label 40 wide starts at 238. An idle chat's title gets 238 - 16 - 58
    // = 164; in a working one the spinner starts at 220 and the title gets 146.
    g.title = QRectF(x0, top, std::max(0.0, right - 2 * kStackSpacing - kMinSpacer - x0), h1);

    // Second line: place chip, preview, spacer, unread badge.
    const double y2 = top + h1 + kLineSpacing;
    double end = x1;
    if (unread >= 1) {
        const double w = std::ceil(f.badgeM.horizontalAdvance(badgeText(unread))) + 2 * kBadgePadX;
        // At least as wide as high, so a narrow number sits in a circle and not in an upright
        // oval.
        g.badge = QRectF(x1 - std::max(w, badgeH), y2 + (h2 - badgeH) / 2, std::max(w, badgeH), badgeH);
        end = g.badge->left() - kStackSpacing;
    }
    // The preview ends before the spacer; in a narrow row the chip gives way too.
    const double previewEnd = std::max(x0, end - kStackSpacing - kMinSpacer);
    double left = x0;
    if (hasChip) {
        // With x0 at 58, x1 at 278 and no badge, previewEnd is 268 and the room is 268 - 58 - 6 -
        // 10 = 194. A long name then stops at 110, the chip spans 58 to 178 and the preview 184 to
        // 268. With no room, the chip keeps just its side padding.
        const double room = std::max(0.0, previewEnd - x0 - kStackSpacing - 2 * kChipPadX);
        const double textW = std::min({kChipMaxText, std::ceil(f.chipM.horizontalAdvance(*place)), room});
        g.chip = QRectF(left, y2 + (h2 - chipH) / 2, textW + 2 * kChipPadX, chipH);
        left = std::min(previewEnd, g.chip->right() + kStackSpacing);
    }
    g.preview = QRectF(left, y2, std::max(0.0, previewEnd - left), h2);
    return g;
}

namespace {

// One text as QPainter::drawText(rect, flags, text) draws it, laid out once: the same
// lines at the same places, the same clip where the text does not fit its rectangle.
class ShapedText {
public:
    // Holds no layout, so draw() does nothing; chip and badge stay like this in a row without
    // them.
    ShapedText() = default;
    ShapedText(QPainter* p, const QFont& font, const QRectF& r, Qt::Alignment flags, const QString& str,
               const QColor& colour)
        : rect_(r), colour_(colour) {
        const Qt::LayoutDirection direction = p->layoutDirection();
        // Right-to-left layouts swap left and right here, once, so bounds() and draw() can test
        // the flags as they stand.
        align_ = QStyle::visualAlignment(direction, flags);
        // Several variants, longest first, stand apart by U+009C: the first that fits is drawn.
        const QStringList variants = str.split(QChar(0x9c));
        // Each lay() replaces the one before. The last variant is kept even when it does not fit,
        // and draw() clips it.
        for (qsizetype v = 0; v < variants.size(); ++v) {
            lay(font, direction, variants[v]);
            if (v + 1 == variants.size() || r.contains(bounds(r)))
                break;
        }
    }

    // Drawn moved by `offset`: the same arithmetic as drawText in the moved rectangle (a
    // translated painter would round a clip of broken pixels differently).
    void draw(QPainter* p, const QPointF& offset) const {
        if (!layout_)
            return;
        const QRectF r = rect_.translated(offset);
        const QRectF b = bounds(r);
        const bool clip = !r.contains(b);
        if (clip) {
            p->save();
            // Intersecting keeps the clip that is already set, so the text cannot escape the row
            // either.
            p->setClipRect(r, Qt::IntersectClip);
        }
        p->setPen(colour_);
        const double yoff = b.top() - r.top();
        for (int i = 0; i < layout_->lineCount(); ++i) {
            const QTextLine line = layout_->lineAt(i);
            // Each line is aligned by its own advance, while bounds() goes by the widest line.
            const double advance = line.horizontalAdvance();
            double xoff = 0;
            if (align_ & Qt::AlignRight)
                xoff = r.width() - advance;
            else if (align_ & Qt::AlignHCenter)
                xoff = (r.width() - advance) / 2;
            line.draw(p, QPointF(r.x() + xoff, r.y() + yoff));
        }
        if (clip)
            p->restore();
    }

private:
    // Shapes one variant and measures it into width_ and height_, which bounds() reads. An empty
    // text leaves no layout, a width of 0 and the height of the font.
    void lay(const QFont& font, Qt::LayoutDirection direction, QString text) {
        layout_.reset();
        // QTextLayout breaks a line at LineSeparator, not at a newline character.
        for (QChar& c : text) {
            if (c == QLatin1Char('\r') || c == QLatin1Char('\t'))
                c = QLatin1Char(' ');
            else if (c == QLatin1Char('\n'))
                c = QChar::LineSeparator;
        }
        const QFontMetricsF fm(font);
        height_ = fm.height();
        width_ = 0;
        if (text.isEmpty())
            return;
        layout_ = std::make_shared<QTextLayout>(text, font);
        QTextOption option;
        option.setTextDirection(direction);
        // Alignment is left to draw(): the line width set below is huge, and right-aligned text
        // would land far outside the rectangle.
        option.setAlignment(Qt::AlignLeft);
        layout_->setTextOption(option);
        // Keeps the shaped glyphs after endLayout(), which would otherwise drop them and leave
        // draw() to shape the text again.
        layout_->setCacheEnabled(true);
        layout_->beginLayout();
        const double leading = fm.leading();
        double height = -leading;
        while (true) {
            QTextLine l = layout_->createLine();
            if (!l.isValid())
                break;
            l.setLineWidth(0x01000000);
            height += leading;
            // Lines stand on whole pixels.
            height = std::ceil(height);
            l.setPosition(QPointF(0, height));
            height += l.ascent() + l.descent();
            width_ = std::max(width_, l.naturalTextWidth());
            // Once the rectangle's height is filled, later lines are neither laid out nor counted
            // in height_.
            if (height >= rect_.height())
                break;
        }
        layout_->endLayout();
        height_ = height;
    }

    // Where the text lands in `r`.
    QRectF bounds(const QRectF& r) const {
        // Offsets go negative when the text is larger than `r`: 16 high and centred in 14, it
        // starts 1 above. The callers' contains() test then fails, which moves the constructor on
        // to the next variant and makes draw() clip.
        double yoff = 0;
        double xoff = 0;
        if (align_ & Qt::AlignBottom)
            yoff = r.height() - height_;
        else if (align_ & Qt::AlignVCenter)
            yoff = (r.height() - height_) / 2;
        if (align_ & Qt::AlignRight)
            xoff = r.width() - width_;
        else if (align_ & Qt::AlignHCenter)
            xoff = (r.width() - width_) / 2;
        return QRectF(r.x() + xoff, r.y() + yoff, width_, height_);
    }

    // QTextLayout cannot be copied, so it is held by pointer; copies of a ShapedText share it, and
    // draw() only reads it.
    std::shared_ptr<QTextLayout> layout_;
    QRectF rect_;
    QColor colour_;
    Qt::Alignment align_;
    double width_ = 0;
    double height_ = 0;
};

} // namespace

// What the static paint() needs, with colours and selection settled when it was made: later
// changes to the row or palette do not reach it. The rectangles in `g` and in the texts are
// relative to the row's top left corner.
class ChatRowView::Drawing {
public:
    QSizeF size;
    Geometry g;
    bool selected = false;
    ChatAgentKind agent = ChatAgentKind::claude;
    QColor spinner;
    QColor chipFill;
    QColor badgeFill;
    ShapedText title, time, chip, badge;
    std::vector<ShapedText> preview;
};

// Shapes the row for the painter's device and layout direction without drawing on it; the fonts
// set on `p` along the way are undone by the restore at the end. For the avatar only the agent is
// noted, and paint() draws it.
std::shared_ptr<const ChatRowView::Drawing> ChatRowView::drawing(QPainter* p, const QSizeF& size,
                                                                 const QPalette& palette) const {
    const RowFonts& f = RowFonts::get();
    auto d = std::make_shared<Drawing>();
    d->size = size;
    d->g = geometry(QRectF(QPointF(0, 0), size));
    const Geometry& g = d->g;
    d->selected = selected;
    d->agent = agent();
    const QColor foreground = selected ? QColor(Qt::white) : ViewStyle::primary(palette);
    const QColor secondary = ViewStyle::secondary(palette);
    d->spinner = selected ? QColor(Qt::white) : secondary;

    // The painter resolves each font for its device, as drawText would use it.
    p->save();
    const auto font = [p](const QFont& font) {
        p->setFont(font);
        return p->font();
    };
    d->title = ShapedText(p, font(f.title), g.title, Qt::AlignLeft | Qt::AlignVCenter,
                          f.titleM.elidedText(HostText::isolated(HostText::oneLine(chat.displayTitle())),
                                              Qt::ElideRight, g.title.width()),
                          foreground);
    d->time = ShapedText(p, font(f.time), g.time, Qt::AlignRight | Qt::AlignVCenter, g.timeText,
                         selected ? white(0.85) : secondary);
    if (g.chip) {
        d->chipFill = selected ? white(0.18) : ViewStyle::faded(ViewStyle::primary(palette), 0.07);
        const QRectF inner = g.chip->adjusted(kChipPadX, 0, -kChipPadX, 0);
        // Cut in the middle so that both ends of a long place name stay readable. The half pixel
        // of slack leaves a text uncut when it overshoots by less than that.
        d->chip = ShapedText(p, font(f.chip), inner, Qt::AlignCenter,
                             f.chipM.elidedText(HostText::isolated(HostText::oneLine(*place)),
                                                Qt::ElideMiddle, inner.width() + 0.5),
                             selected ? white(0.9) : secondary);
    }

    // The preview is one line: its runs follow each other and the last one is cut short.
    const QFont previewFont = font(f.preview);
    double x = g.preview.left();
    const double limit = g.preview.right();
    // In a box from 184 to 268, a "Draft: " 40 wide leaves 44 for the draft itself, which is
    // elided if wider. A box of zero width ends the loop at once, with no preview text.
    for (const Run& run : preview(palette)) {
        if (x >= limit)
            break;
        QString shown = HostText::isolated(HostText::oneLine(run.text));
        double w = f.previewM.horizontalAdvance(shown);
        if (x + w > limit) {
            shown = f.previewM.elidedText(shown, Qt::ElideRight, limit - x);
            w = f.previewM.horizontalAdvance(shown);
        }
        // One pixel wider than measured, so rounding does not clip the end; x moves on by the
        // measured width alone, so no gap opens between runs.
        d->preview.emplace_back(p, previewFont, QRectF(x, g.preview.top(), w + 1, g.preview.height()),
                                Qt::AlignLeft | Qt::AlignVCenter, shown, run.colour);
        x += w;
    }

    if (g.badge) {
        // The colours swap in a selected row: a rust badge would vanish on its rust background.
        d->badgeFill = selected ? QColor(Qt::white) : TevraPalette::rust();
        d->badge = ShapedText(p, font(f.badge), *g.badge, Qt::AlignCenter, badgeText(unread),
                              selected ? TevraPalette::rust() : QColor(Qt::white));
    }
    p->restore();
    return d;
}

// Builds a drawing for this one call and drops it. A caller that repaints often can keep the
// drawing and use the overload below.
void ChatRowView::paint(QPainter* p, const QRectF& rect, const QPalette& palette, double spinnerPhase) const {
    paint(p, *drawing(p, rect.size(), palette), rect.topLeft(), spinnerPhase);
}

void ChatRowView::paint(QPainter* p, const Drawing& d, const QPointF& topLeft, double spinnerPhase) {
    const auto at = [&topLeft](const QRectF& r) { return r.translated(topLeft); };
    const Geometry& g = d.g;
    p->save();
    // Stacked combining marks in a title or preview reach far out of their line: a row
    // never paints over its neighbours.
    p->setClipRect(at(g.background), Qt::IntersectClip);
    p->setRenderHint(QPainter::Antialiasing);
    // An unselected row gets no fill, so what was painted behind it shows through.
    if (d.selected) {
        p->setPen(Qt::NoPen);
        p->setBrush(TevraPalette::rust());
        p->drawRoundedRect(at(g.background), 8, 8);
    }

    AgentAvatar::paint(p, at(g.avatar), d.agent);

    d.title.draw(p, topLeft);
    if (g.spinner)
        spinner(p, at(*g.spinner), d.spinner, spinnerPhase);
    d.time.draw(p, topLeft);

    // The capsule goes first, as its fill would otherwise cover the text; the badge follows the
    // same order.
    if (g.chip) {
        capsule(p, at(*g.chip), d.chipFill);
        d.chip.draw(p, topLeft);
    }
    for (const ShapedText& run : d.preview)
        run.draw(p, topLeft);

    if (g.badge) {
        capsule(p, at(*g.badge), d.badgeFill);
        d.badge.draw(p, topLeft);
    }
    p->restore();
}

} // namespace tevra
