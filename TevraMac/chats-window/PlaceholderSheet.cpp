/*
 * Builds a small dialog from a heading, one wrapped sentence and a Close button; the given title
 * serves as both window title and heading.
 */
#include "PlaceholderSheet.h"

#include "ViewStyle.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tevra {

PlaceholderSheet::PlaceholderSheet(const QString& title, QWidget* parent) : QDialog(parent) {
    setWindowTitle(title);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(24, 20, 24, 16);
    stack->setSpacing(12);
    QLabel* heading = ViewStyle::label(title, ViewStyle::headline(), this);
    stack->addWidget(heading);
    QLabel* words =
        ViewStyle::wrapping(QStringLiteral("Nothing is here yet: this sheet is not part of this build."),
                            ViewStyle::body(), this);
    stack->addWidget(words);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Close has the reject role, so the box reports it as rejected, never accepted, and the dialog
    // ends with the Rejected result.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    stack->addWidget(buttons);
    setMinimumWidth(360);
}

} // namespace tevra
