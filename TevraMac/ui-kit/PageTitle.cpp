/*
 * Builds a plain-text heading label and the accessible interface that announces it. The
 * constructor registers the factory, picks a fixed-pitch font and sets the text before the
 * accessible name. The interface later reads that name back, so the spoken title can differ from
 * the characters the label displays.
 */
#include "PageTitle.h"

#include "ViewStyle.h"

#include <QAccessibleWidget>
#include <QFontDatabase>

namespace tevra {

namespace {

class HeadingAccessible : public QAccessibleWidget {
public:
    explicit HeadingAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Heading) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            // The title as given, not the isolate a label may show of it.
            const QString name = widget()->accessibleName();
            return name.isEmpty() ? static_cast<QLabel*>(widget())->text() : name;
        }
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* headingFactory(const QString& className, QObject* object) {
    // Null for any other class lets Qt go on to the next factory.
    if (className == QLatin1String("tevra::PageTitle") && object && object->isWidgetType())
        return new HeadingAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

} // namespace

PageTitle::PageTitle(const QString& text, QWidget* parent) : QLabel(parent) {
    // A static local runs its initialiser once, so many titles still install a single factory.
    static const bool installed = [] {
        QAccessible::installFactory(headingFactory);
        return true;
    }();
    Q_UNUSED(installed);

    setObjectName(QStringLiteral("pageTitle"));
    setTextFormat(Qt::PlainText);
    setOpenExternalLinks(false);
    setTextInteractionFlags(Qt::NoTextInteraction);
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Where the desktop names no fixed font, the family lookup finds the monospaced one.
    if (!QFontInfo(f).fixedPitch()) {
        f.setFamilies({QStringLiteral("monospace")});
        f.setStyleHint(QFont::Monospace);
        f.setFixedPitch(true);
    }
    f.setPixelSize(ViewStyle::largeTitle().pixelSize());
    f.setWeight(QFont::Medium);
    setFont(f);
    setForegroundRole(QPalette::WindowText);
    ViewStyle::setText(this, text);
    // Must follow setText, which may have named the label with the shortened text; here the full
    // title replaces it, and Page::title() returns this name.
    setAccessibleName(text);
}

} // namespace tevra
