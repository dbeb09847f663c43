/*
 * Builds a fixed line of spinner and status label; the status is read once in the constructor, so
 * a new status needs a new row.
 */
#include "WorkingRow.h"

#include "BusySpinner.h"
#include "ViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>

namespace tevra {

QString WorkingRow::text(const QString& status) {
    return status.isEmpty() ? QStringLiteral("Working…") : status;
}

WorkingRow::WorkingRow(const QString& status, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("workingRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* spinner = new BusySpinner(14, this);
    // The row's own name speaks for the spinner, which has nothing to add.
    spinner->setAccessibleName(QString());
    row->addWidget(spinner);
    auto* label = ViewStyle::label(text(status), ViewStyle::font(12), this);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, ViewStyle::secondary(palette()));
    label->setPalette(pal);
    row->addWidget(label);
    // Takes the spare width, so spinner and label stay together.
    row->addStretch(1);
    // One element for assistive tools: the text says it all.
    setAccessibleName(text(status));
}

} // namespace tevra
