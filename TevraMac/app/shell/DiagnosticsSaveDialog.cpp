/*
 * Asks for a zip path in a save dialog, then hands it to a coroutine that awaits the model's
 * export. The caller gets no result: a failure reaches the user only through the message box at
 * the end, and a success shows nothing.
 */
#include "DiagnosticsSaveDialog.h"

#include "Diagnostics.h"
#include "DialogWindow.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QStandardPaths>

namespace tevra {

QString DiagnosticsSaveDialog::suggestedName(const QDateTime& localTime) {
    // A dot parts hours and minutes because some file systems refuse a colon in names: 14:05
    // becomes 14.05.
    return QStringLiteral("Tevra Diagnostics ") + localTime.toString(QStringLiteral("yyyy-MM-dd HH.mm")) +
           QStringLiteral(".zip");
}

void DiagnosticsSaveDialog::run(Diagnostics* model, QWidget* parent) {
    if (!model)
        return;
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Emptiness is tested apart because QDir takes an empty path as the current directory, which
    // would pass exists().
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    const QString path =
        QFileDialog::getSaveFileName(parent, QStringLiteral("Export Diagnostics"),
                                     folder + QLatin1Char('/') + suggestedName(QDateTime::currentDateTime()),
                                     QStringLiteral("Zip archive (*.zip)"));
    if (path.isEmpty())
        return;
    exportTo(model, parent, path);
}

QCoro::Task<> DiagnosticsSaveDialog::exportTo(Diagnostics* model, QWidget* parent, QString path) {
    // Either object may be destroyed during the await. Without the model nothing is shown; without
    // the parent the box opens on its own.
    QPointer<Diagnostics> guard = model;
    QPointer<QWidget> window = parent;
    const std::optional<QString> error = co_await model->exportDiagnostics(path);
    if (!guard || !error)
        co_return;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Export Diagnostics"),
                    QStringLiteral("The diagnostics could not be exported."), QMessageBox::Ok, window);
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(*error);
    DialogWindow::applyToMessageBox(&box, true);
    box.exec();
}

} // namespace tevra
