// The diagnostics export.

#include "AccountModel.h"
#include "AccountStatus.h"
#include "AppModel.h"
#include "DiagnosticsExport.h"

#include <QDir>
#include <QSysInfo>

namespace tevra {

QMap<QString, QString> AppModel::aboutRecord() const {
    const QVariantMap info = AppProfile::buildInfoDictionary();
    // A key that is missing or does not hold a string reads "development", so the record has a
    // version and a build even without that bundle information.
    const auto textOr = [&](const char* key) {
        const QVariant v = info.value(QLatin1String(key));
        return v.typeId() == QMetaType::QString ? v.toString() : QStringLiteral("development");
    };
    return QMap<QString, QString>{
        {QStringLiteral("app"), profile_.appName},
        {QStringLiteral("version"), textOr("CFBundleShortVersionString")},
        {QStringLiteral("build"), textOr("CFBundleVersion")},
        {QStringLiteral("system"), QSysInfo::prettyProductName() + QStringLiteral(" (") +
                                       QSysInfo::kernelType() + QLatin1Char(' ') + QSysInfo::kernelVersion() +
                                       QLatin1Char(')')},
        {QStringLiteral("account"), accountStatusName(account_->snapshot().status)},
        {QStringLiteral("folders"), QString::number(settings_.extraFolders.size() + 1)},
        {QStringLiteral("remoteWorkspaces"), QString::number(account_->workspaces().size())},
    };
}

// Returns nullopt on success and the error text on failure. The destination is taken by value
// because the coroutine still needs it after the caller has moved on.
QCoro::Task<std::optional<QString>> AppModel::exportDiagnostics(QString destination) {
    QPointer<AppModel> self(this);
    // Everything the work needs is read here, on the main thread.
    const QStringList appLog = diagnostics();
    const QString hostData = profile_.hostDataURL;
    const QString hangs = QDir(profile_.storageURL).filePath(QStringLiteral("hangs"));
    const QMap<QString, QString> about = aboutRecord();
    // The packed folder is placed inside this one, so removing the staging folder clears both.
    const QString staging = QDir(temporaryFolder_).filePath(DiagnosticsExport::stagingName());
    const QString packed =
        QDir(staging).filePath(DiagnosticsExport::folderName(QDateTime::currentDateTime()));

    // Shared ownership keeps the result slot alive for the worker and the coroutine alike. The
    // lambda works on copies of the locals and touches no member of the model.
    auto outcome = std::make_shared<std::optional<QString>>();
    auto work = blockingWork_([=] {
        // Zipping is tried only when staging succeeded; otherwise the staging error is the
        // outcome.
        const DiagnosticsExport::Staged staged =
            DiagnosticsExport::stage(appLog, hostData, about, packed, hangs);
        *outcome = staged.error ? staged.error : DiagnosticsExport::zip(packed, destination);
        QDir(staging).removeRecursively();
    });
    co_await std::move(work);
    // The model may be destroyed during the wait. The log line is then skipped, but the caller
    // still gets the outcome.
    if (self) {
        if (*outcome)
            self->appendLog(QStringLiteral("Diagnostics export failed: ") + **outcome);
        else
            self->appendLog(QStringLiteral("Diagnostics exported"));
    }
    co_return *outcome;
}

} // namespace tevra
