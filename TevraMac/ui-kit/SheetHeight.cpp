/*
 * Resizes a visible sheet to the height its layout asks for, at once or from the event loop.
 */
#include "SheetHeight.h"

#include <QLayout>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace tevra {

void SheetHeight::fitSoon(QWidget* sheet) {
    QPointer<QWidget> guard(sheet);
    // The sheet is the timer's context, so destroying it first cancels the call.
    QTimer::singleShot(0, sheet, [guard] {
        if (guard)
            fit(guard);
    });
}

void SheetHeight::fit(QWidget* sheet) {
    QLayout* layout = sheet->layout();
    if (!layout || !sheet->isVisible())
        return;
    // Pending layout changes must be applied before the hints are read.
    layout->activate();
    const int height = std::max(layout->sizeHint().height(), layout->minimumSize().height());
    if (height != sheet->height())
        sheet->resize(sheet->width(), height);
}

} // namespace tevra
