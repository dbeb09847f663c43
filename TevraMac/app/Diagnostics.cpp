/*
 * Builds the diagnostics zip without blocking the main thread. The inputs are copied on the main
 * thread, the blocking work stages and packs them in a temporary folder, and the result is logged
 * and returned once the work has ended. Changes in the log are passed on as this object's own
 * signal.
 */
#include "Diagnostics.h"

#include "DiagnosticsExport.h"

#include <QDir>
#include <QPointer>

namespace tevra {

Diagnostics::Diagnostics(AppProfile profile, QString temporaryFolder, BlockingWork blockingWork,
                         const DiagnosticsAbout& about, QObject* parent)
    : QObject(parent), profile_(std::move(profile)),
      temporaryFolder_(temporaryFolder.isEmpty() ? QDir::tempPath() : std::move(temporaryFolder)),
      blockingWork_(std::move(blockingWork)), about_(about) {
    connect(&log_, &DiagnosticsLog::changed, this, &Diagnostics::linesChanged);
}

QCoro::Task<std::optional<QString>> Diagnostics::exportDiagnostics(QString destination) {
    QPointer<Diagnostics> self(this);
    // Everything the work needs is read here, on the main thread.
    const QStringList appLog = lines();
    const QString hostData = profile_.hostDataURL;
    const QString hangs = QDir(profile_.storageURL).filePath(QStringLiteral("hangs"));
    const QMap<QString, QString> about = aboutRecord();
    const QString staging = QDir(temporaryFolder_).filePath(DiagnosticsExport::stagingName());
    const QString packed =
        QDir(staging).filePath(DiagnosticsExport::folderName(QDateTime::currentDateTime()));

    // Shared with the work, which fills it in; it is read only after the wait.
    auto outcome = std::make_shared<std::optional<QString>>();
    // Captures copies and no members, so the work can finish even if this object is destroyed
    // meanwhile.
    auto work = blockingWork_([=] {
        const DiagnosticsExport::Staged staged =
            DiagnosticsExport::stage(appLog, hostData, about, packed, hangs);
        *outcome = staged.error ? staged.error : DiagnosticsExport::zip(packed, destination);
        // Runs after success and failure alike, so no staged logs stay behind.
        QDir(staging).removeRecursively();
    });
    co_await std::move(work);
    if (self) {
        if (*outcome)
            self->append(QStringLiteral("Diagnostics export failed: ") + **outcome);
        else
            self->append(QStringLiteral("Diagnostics exported"));
    }
    co_return *outcome;
}

} // namespace tevra
