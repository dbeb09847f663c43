/*
 * Runs one export of the logs to an archive at a path the user picks. Control goes from the
 * blocking file chooser to the `started` callback and then into a coroutine, which awaits the
 * model and reports one outcome line through `finished`, for success and failure alike. The
 * archive is shown in the file manager only after a successful write, and a cancelled chooser ends
 * the run before either callback.
 */
#include "DiagnosticsExportPanel.h"

#include "Diagnostics.h"
#include "FileRevealer.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

namespace tevra {

namespace {

// The parameters are taken by value so that the coroutine owns its copies; references into run()
// would dangle once the export suspends and run() returns.
QCoro::Task<> exportTo(QPointer<Diagnostics> model, QString path,
                       std::function<void(std::optional<QString>)> finished,
                       DiagnosticsExportPanel::Revealer revealer) {
    if (!model) {
        if (finished)
            finished(QStringLiteral("The logs could not be exported: Tevra is shutting down."));
        co_return;
    }
    const std::optional<QString> error = co_await model->exportDiagnostics(path);
    if (error) {
        if (finished)
            finished(QStringLiteral("The logs could not be exported: ") + *error);
        co_return;
    }
    if (finished)
        finished(QStringLiteral("Saved ") + QFileInfo(path).fileName() + QStringLiteral("."));
    if (revealer)
        revealer(path);
}

} // namespace

void DiagnosticsExportPanel::run(Diagnostics* model, std::function<void(std::optional<QString>)> finished,
                                 std::function<void()> started, Options options) {
    const FileChooser chooser = options.chooser ? options.chooser : FileChooser(&chooseFile);
    const std::optional<QString> path = chooser(options.parent, suggestedName());
    if (!path || path->isEmpty())
        return;
    if (started)
        started();
    Revealer revealer =
        options.revealer ? options.revealer : Revealer([](const QString& p) { FileRevealer().reveal(p); });
    // The task is deliberately dropped: a QCoro task starts at once and carries on after its
    // handle is destroyed, so run() returns at the export's first suspension.
    exportTo(QPointer<Diagnostics>(model), *path, std::move(finished), std::move(revealer));
}

QString DiagnosticsExportPanel::suggestedName(const QDateTime& now) {
    // A dot stands between hours and minutes, which keeps a colon out of the file name: at 14:07
    // the name ends in "14.07.zip".
    return QStringLiteral("Tevra Diagnostics ") + now.toString(QStringLiteral("yyyy-MM-dd HH.mm")) +
           QStringLiteral(".zip");
}

std::optional<QString> DiagnosticsExportPanel::chooseFile(QWidget* parent, const QString& suggestedName) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("Zip archives (*.zip)"));
    // A name typed without an extension gets this one, so "logs" comes back as "logs.zip".
    dialog.setDefaultSuffix(QStringLiteral("zip"));
    dialog.setWindowTitle(QStringLiteral("Tevra's logs from this computer, with secrets removed."));
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    dialog.setDirectory(documents.isEmpty() ? QDir::homePath() : documents);
    dialog.selectFile(suggestedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

} // namespace tevra
