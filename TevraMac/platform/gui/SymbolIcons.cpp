/*
 * Draws named one-colour symbols from SVG resources at the size and pixel ratio asked for. A
 * request goes from pixmap(), which looks in Qt's pixmap cache, to image(), which works out the
 * pixel size, and on to render(), which uses a parsed drawing kept per name. paint() and the icon
 * engine both go through pixmap(), so they share its cache. The static tables and caches have no
 * locking.
 */
#include "SymbolIcons.h"

#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPixmapCache>
#include <QSet>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <memory>

namespace tevra {

namespace {

// Symbol name to drawing. Later views add their symbols here.
const QHash<QString, QString>& table() {
    static const QHash<QString, QString> files = [] {
        // These names are also the file names: "xmark" becomes ":/tevra/symbols/xmark.svg", so a
        // new entry needs a resource of exactly that name.
        const char* const names[] = {
            "airplane",
            "arrow.clockwise",
            "arrow.down.circle.fill",
            "arrow.up.circle.fill",
            "bolt",
            "bubble.left.and.bubble.right",
            "bubble.left.and.bubble.right.fill",
            "checkmark",
            "checkmark.circle.fill",
            "checkmark.square",
            "chevron.down",
            "chevron.left.forwardslash.chevron.right",
            "chevron.right",
            "chevron.up",
            "clock",
            "cpu",
            "desktopcomputer",
            "display",
            "doc",
            "doc.on.doc",
            "ellipsis",
            "ellipsis.circle",
            "exclamationmark.circle",
            "exclamationmark.circle.fill",
            "exclamationmark.triangle",
            "exclamationmark.triangle.fill",
            "folder",
            "folder.badge.plus",
            "folder.fill",
            "gearshape",
            "hammer",
            "hand.raised.fill",
            "info.circle",
            "iphone",
            "iphone.radiowaves.left.and.right",
            "laptopcomputer",
            "line.3.horizontal",
            "lock.fill",
            "lock.open.fill",
            "lock.shield",
            "magnifyingglass",
            "mic",
            "mic.fill",
            "mic.slash",
            "minus.square",
            "paperclip",
            "pause.fill",
            "pencil",
            "person.crop.circle",
            "person.crop.circle.badge.exclamationmark",
            "phone.fill",
            "photo",
            "play.fill",
            "plus",
            "plus.square",
            "qrcode",
            "rectangle.portrait.and.arrow.right",
            "rectangle.stack.badge.plus",
            "shield",
            "sparkles",
            "square",
            "square.and.pencil",
            "stethoscope",
            "stop.fill",
            "terminal",
            "xmark",
            "xmark.circle.fill",
        };
        QHash<QString, QString> out;
        for (const char* name : names)
            out.insert(QLatin1String(name),
                       QStringLiteral(":/tevra/symbols/") + QLatin1String(name) + QStringLiteral(".svg"));
        return out;
    }();
    return files;
}

// Returns a pointer owned by the static cache, which callers must not delete; null for an unknown
// name or a drawing that does not load.
QSvgRenderer* renderer(const QString& name) {
    static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
    if (auto it = renderers.constFind(name); it != renderers.constEnd())
        return it->get();
    const QString path = SymbolIcons::resourcePath(name);
    if (path.isEmpty())
        return nullptr;
    auto made = std::make_shared<QSvgRenderer>(path);
    // The null pointer is stored too, so a drawing that failed to load is not parsed again at each
    // request.
    if (!made->isValid())
        made.reset();
    renderers.insert(name, made);
    return made.get();
}

// Renders the symbol to `px` pixels square in black, then takes the colour wherever the
// drawing is not transparent.
QImage render(const QString& name, int px, const QColor& colour) {
    QSvgRenderer* svg = renderer(name);
    if (!svg || px < 1)
        return {};
    QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    svg->render(&p, QRectF(0, 0, px, px));
    // SourceIn scales the colour by the alpha already in the image, so the smooth edges of the
    // drawing stay partly transparent.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(image.rect(), colour);
    p.end();
    return image;
}

// Keeps just the name and colour and draws from the SVG for each size, so an icon stays sharp
// where a stored pixmap would be stretched.
class SymbolIconEngine : public QIconEngine {
public:
    SymbolIconEngine(QString name, QColor colour) : name_(std::move(name)), colour_(std::move(colour)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        SymbolIcons::paint(painter, rect, name_, colourFor(mode));
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override {
        // The symbol takes the shorter side and is centred in the rest. For 24 by 16 at scale 2,
        // side is 16, the output is 48 by 32 pixels, and the square is drawn at (4, 0) in
        // device-independent units.
        const int side = std::min(size.width(), size.height());
        QPixmap square = SymbolIcons::pixmap(name_, side, colourFor(mode), scale);
        if (square.isNull() || size.width() == size.height())
            return square;
        QPixmap out(size * scale);
        out.setDevicePixelRatio(scale);
        out.fill(Qt::transparent);
        QPainter p(&out);
        p.drawPixmap(QPointF((size.width() - side) / 2.0, (size.height() - side) / 2.0), square);
        return out;
    }
    QIconEngine* clone() const override { return new SymbolIconEngine(name_, colour_); }
    QString key() const override { return QStringLiteral("tevra.symbol"); }
    // Looks at the name alone; a known symbol whose drawing fails to load still counts as not null
    // and paints nothing.
    bool isNull() override { return !SymbolIcons::has(name_); }

private:
    // Disabled multiplies the colour's own alpha: an opaque colour drops to 0.45, one at 0.5 to
    // 0.225. Active and Selected look like Normal.
    QColor colourFor(QIcon::Mode mode) const {
        if (mode != QIcon::Disabled)
            return colour_;
        QColor faded = colour_;
        faded.setAlphaF(colour_.alphaF() * 0.45f);
        return faded;
    }

    QString name_;
    QColor colour_;
};

// A view asking for a symbol the table lacks draws nothing: say so once per name.
void warnUnknown(const QString& name) {
    static QSet<QString> told;
    if (told.contains(name))
        return;
    told.insert(name);
    qWarning("tevra: no symbol named \"%s\"", qUtf8Printable(name));
}

} // namespace

QStringList SymbolIcons::names() {
    // QHash gives its keys in no fixed order, so they are sorted for a stable result.
    QStringList out = table().keys();
    out.sort();
    return out;
}

bool SymbolIcons::has(const QString& name) {
    return table().contains(name);
}

QString SymbolIcons::resourcePath(const QString& name) {
    return table().value(name);
}

QImage SymbolIcons::image(const QString& name, double side, const QColor& colour, qreal pixelRatio) {
    // The comparisons are negated so that NaN is refused as well. The last one bounds the memory
    // of one image: side 2048 at ratio 2 is exactly 4096 pixels and still passes.
    if (!(side >= 1) || !(pixelRatio > 0) || !std::isfinite(side * pixelRatio) || side * pixelRatio > 4096)
        return {};
    // Rounds to whole pixels: 17 at ratio 1.25 is 21.25 and gives 21. A small ratio can round to
    // 0, which render() answers with a null image.
    const int px = int(std::lround(side * pixelRatio));
    QImage out = render(name, px, colour);
    if (!out.isNull())
        out.setDevicePixelRatio(pixelRatio);
    return out;
}

QPixmap SymbolIcons::pixmap(const QString& name, double side, const QColor& colour, qreal pixelRatio) {
    if (!has(name)) {
        warnUnknown(name);
        return {};
    }
    // Everything that changes the pixels is in the key, alpha included, so a faded icon has its
    // own entry. "xmark" at side 16 in opaque red at ratio 2 gives
    // "tevra.symbol|xmark|16.00|ffff0000|2.00". Sides that agree to two decimals share one pixmap.
    const QString key = QStringLiteral("tevra.symbol|%1|%2|%3|%4")
                            .arg(name)
                            .arg(side, 0, 'f', 2)
                            .arg(colour.rgba(), 8, 16)
                            .arg(pixelRatio, 0, 'f', 2);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;
    const QImage drawn = image(name, side, colour, pixelRatio);
    // A failed drawing is not put in the cache; the next request tries again.
    if (drawn.isNull())
        return {};
    cached = QPixmap::fromImage(drawn);
    cached.setDevicePixelRatio(pixelRatio);
    QPixmapCache::insert(key, cached);
    return cached;
}

void SymbolIcons::paint(QPainter* painter, const QRectF& rect, const QString& name, const QColor& colour) {
    if (!painter)
        return;
    const double side = std::min(rect.width(), rect.height());
    // Drawing at the device's own ratio keeps the pixmap from being scaled up on a high-density
    // screen.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QPixmap pm = pixmap(name, side, colour, ratio);
    if (pm.isNull())
        return;
    // In a rectangle of 30 by 20 at the origin, side is 20 and the symbol starts at (5, 0).
    painter->drawPixmap(QPointF(rect.center().x() - side / 2.0, rect.center().y() - side / 2.0), pm);
}

QIcon SymbolIcons::icon(const QString& name, const QColor& colour) {
    if (!has(name)) {
        warnUnknown(name);
        return {};
    }
    // The QIcon takes ownership of the engine.
    return QIcon(new SymbolIconEngine(name, colour));
}

} // namespace tevra
