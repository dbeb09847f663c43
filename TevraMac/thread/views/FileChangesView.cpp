/*
 * Shows the files an answer changed as a header with totals over a list that folds open. The
 * constructor builds the header and every file row at once from the changes it is given, with the
 * list hidden, so opening and closing only flips visibility. A click on the header goes to
 * setExpanded(), which keeps the flag, the list and the chevron in step and then emits
 * expandedChanged(). The static helpers turn actions and counts into symbols and text, and serve
 * both the header and the rows.
 */
#include "FileChangesView.h"

#include "ElidedLabel.h"
#include "SymbolIcons.h"
#include "TevraPalette.h"
#include "TextBlockView.h"
#include "ViewStyle.h"

#include <QAbstractButton>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <limits>

namespace tevra {

namespace {

// Adds n to a total that never falls: zero and negative n leave it as it was.
qint64 addSaturating(qint64 total, qint64 n) {
    if (n <= 0)
        return total;
    // The test subtracts from the limit, as total + n could itself overflow, which is undefined
    // for signed numbers. With total at max - 5 and n = 10, total is above max - 10, so the result
    // is held at max.
    if (total > std::numeric_limits<qint64>::max() - n)
        return std::numeric_limits<qint64>::max();
    return total + n;
}

QFont monoDigits(const QFont& f) {
    QFont out = f;
    out.setStyleHint(QFont::Monospace);
    return out;
}

QLabel* count(const QString& text, const QColor& colour, QWidget* parent) {
    auto* l = ViewStyle::label(text, monoDigits(ViewStyle::caption()), parent);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colour);
    l->setPalette(p);
    return l;
}

QLabel* symbol(const QString& name, int side, const QColor& colour, QWidget* parent) {
    auto* l = new QLabel(parent);
    // The pixmap is drawn for the parent's pixel ratio, so it stays sharp on a high-density
    // screen.
    l->setPixmap(SymbolIcons::pixmap(name, side, colour, parent->devicePixelRatioF()));
    l->setAlignment(Qt::AlignCenter);
    return l;
}

// The header: a button whose whole rectangle takes clicks.
class HeaderButton : public QAbstractButton {
public:
    explicit HeaderButton(QWidget* parent) : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        // Focus comes by Tab and not by a click, so the focus frame below does not appear after a
        // mouse press.
        setFocusPolicy(Qt::TabFocus);
    }
    // The size follows the row of labels placed inside; without a layout it is an invalid size,
    // which means no preference.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }

protected:
    // The child labels draw the content, so the button itself paints just a frame while it has the
    // keyboard focus.
    void paintEvent(QPaintEvent*) override {
        if (hasFocus()) {
            QPainter p(this);
            p.setPen(QPen(palette().color(QPalette::Highlight), 1));
            // A one-pixel outline reaches one pixel past the rectangle's width and height, so both
            // are cut by 1 to keep the right and bottom edges inside the widget.
            p.drawRect(rect().adjusted(0, 0, -1, -1));
        }
    }
};

} // namespace

FileChangesView::Totals FileChangesView::totals(const QList<ChatFileChange>& changes) {
    Totals t;
    for (const ChatFileChange& c : changes) {
        // Additions of 5, -2 and 7 give 12: the negative one is skipped, not subtracted.
        t.additions = addSaturating(t.additions, c.additions);
        t.deletions = addSaturating(t.deletions, c.deletions);
    }
    return t;
}

QString FileChangesView::countText(qsizetype n) {
    return QString::number(n) + (n == 1 ? QStringLiteral(" file changed") : QStringLiteral(" files changed"));
}

// Matches the exact words "created" and "deleted"; any other action, an empty one included, gets
// the pencil.
QString FileChangesView::symbolFor(const QString& action) {
    if (action == QStringLiteral("created"))
        return QStringLiteral("plus.square");
    if (action == QStringLiteral("deleted"))
        return QStringLiteral("minus.square");
    return QStringLiteral("pencil");
}

QString FileChangesView::addedText(qint64 n) {
    return QStringLiteral("+") + QString::number(std::max<qint64>(n, 0));
}

QString FileChangesView::deletedText(qint64 n) {
    return QString(QChar(0x2212)) + QString::number(std::max<qint64>(n, 0));
}

FileChangesView::FileChangesView(const QList<ChatFileChange>& changes, QWidget* parent)
    : QWidget(parent), changes_(changes) {
    setObjectName(QStringLiteral("fileChanges"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(6);

    const QColor secondary = ViewStyle::secondary(palette());
    const Totals t = totals(changes);
    header_ = new HeaderButton(this);
    header_->setObjectName(QStringLiteral("fileChangesHeader"));
    header_->setAccessibleName(QString::number(changes.size()) + QStringLiteral(" files changed"));
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* chevron = symbol(QStringLiteral("chevron.right"), 9, secondary, header_);
    // setExpanded() finds the chevron by this name, so the two must change together.
    chevron->setObjectName(QStringLiteral("fileChangesChevron"));
    // A fixed width keeps the rest of the header still when the chevron is swapped.
    chevron->setFixedWidth(10);
    row->addWidget(chevron);
    row->addWidget(symbol(QStringLiteral("doc.on.doc"), 14, ViewStyle::primary(palette()), header_));
    row->addWidget(ViewStyle::label(countText(changes.size()), ViewStyle::font(12, QFont::Medium), header_));
    row->addWidget(count(addedText(t.additions), TevraPalette::success(), header_));
    row->addWidget(count(deletedText(t.deletions), ViewStyle::red(), header_));
    row->addStretch(1);
    column->addWidget(header_);
    connect(header_, &QAbstractButton::clicked, this, [this] { setExpanded(!expanded_); });

    list_ = new QWidget(this);
    auto* rows = new QVBoxLayout(list_);
    // The indent of 16 is the chevron's width of 10 plus the spacing of 6, so the rows start under
    // the header's document symbol.
    rows->setContentsMargins(16, 0, 0, 0);
    rows->setSpacing(6);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(10);
    for (const ChatFileChange& c : changes) {
        auto* line = new QWidget(list_);
        line->setObjectName(QStringLiteral("fileChangeRow"));
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(6);
        auto* icon = symbol(symbolFor(c.action), 12, secondary, line);
        icon->setObjectName(symbolFor(c.action));
        icon->setFixedWidth(14);
        h->addWidget(icon);
        auto* path = new ElidedLabel(line);
        path->setObjectName(QStringLiteral("fileChangePath"));
        path->setFont(mono);
        // A path too long for the row loses its middle, which leaves the file name at its end
        // readable.
        path->setElideMode(Qt::ElideMiddle);
        path->setText(c.path);
        h->addWidget(path, 1);
        // The spacer comes on top of the layout's own spacing of 6, which makes the gap between
        // path and counts 8.
        h->addSpacing(8 - 6);
        h->addWidget(count(addedText(c.additions), TevraPalette::success(), line));
        h->addWidget(count(deletedText(c.deletions), ViewStyle::red(), line));
        rows->addWidget(line);
    }
    // Hidden explicitly to match expanded_ being false; otherwise showing the view would show the
    // list too.
    list_->hide();
    column->addWidget(list_);
}

QList<QWidget*> FileChangesView::rows() const {
    // The row widgets exist while closed as well, but callers get an empty list until the view is
    // open.
    if (!expanded_)
        return {};
    return list_->findChildren<QWidget*>(QStringLiteral("fileChangeRow"), Qt::FindDirectChildrenOnly);
}

void FileChangesView::setExpanded(bool expanded) {
    // Setting the state it already has emits nothing, so a listener may call back with the same
    // value without a loop.
    if (expanded == expanded_)
        return;
    expanded_ = expanded;
    list_->setVisible(expanded);
    if (auto* chevron = header_->findChild<QLabel*>(QStringLiteral("fileChangesChevron")))
        chevron->setPixmap(
            SymbolIcons::pixmap(expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                                9, ViewStyle::secondary(palette()), devicePixelRatioF()));
    // The height has changed, so the parent's layout has to ask for the size again.
    updateGeometry();
    emit expandedChanged(expanded);
}

void FileChangesView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Moved in by half a pixel, the one-pixel outline falls on whole pixels and is not cut at the
    // edges.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p.fillPath(shape, ViewStyle::faded(ViewStyle::primary(palette()), 0.04));
    p.setPen(QPen(ViewStyle::separator(palette()), 1));
    p.drawPath(shape);
}

} // namespace tevra
