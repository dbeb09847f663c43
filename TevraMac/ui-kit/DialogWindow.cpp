#include "DialogWindow.h"

#include "SymbolIcons.h"
#include "ViewStyle.h"

#include <QApplication>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

namespace tevra {

void DialogWindow::apply(QWidget* dialog) {
    // CustomizeWindowHint keeps the window manager to the hints named here.
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint);
}

void DialogWindow::applyToMessageBox(QMessageBox* box, bool destructive) {
    apply(box);
    const QString symbol =
        destructive ? QStringLiteral("exclamationmark.triangle") : QStringLiteral("info.circle");
    const QColor colour = destructive ? ViewStyle::orange() : box->palette().color(QPalette::Highlight);
    box->setIconPixmap(SymbolIcons::pixmap(symbol, 40, colour, box->devicePixelRatioF()));
    // The title bar shows the title with the application's name after it, beside the
    // window manager's buttons; the box is at least that wide, and never a narrow strip.
    QString shown = box->windowTitle();
    if (!QGuiApplication::applicationDisplayName().isEmpty())
        shown += QStringLiteral(" \u2014 ") + QGuiApplication::applicationDisplayName();
    const int titleWidth = QFontMetrics(QApplication::font("QMdiSubWindowTitleBar")).horizontalAdvance(shown);
    const int width = qMax(420, titleWidth + 140);
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(),
                      0, 1, grid->columnCount());
    else
        box->setMinimumWidth(width);
}

} // namespace tevra
