#pragma once

#include "AppProfile.h"
#include "DiagnosticsLog.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tevra {

// What the export says about this installation; the application model answers it.
class DiagnosticsAbout {
public:
    virtual ~DiagnosticsAbout() = default;
    virtual QMap<QString, QString> aboutRecord() const = 0;
};

// The diagnostics log every model writes to, and its export as a zip. Main thread only.
class Diagnostics : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList lines READ lines NOTIFY linesChanged)

public:
    // Runs blocking work away from the main thread; the task ends when the work has.
    using BlockingWork = std::function<QCoro::Task<>(std::function<void()>)>;

    // `about` is not owned and must outlive this object.
    Diagnostics(AppProfile profile, QString temporaryFolder, BlockingWork blockingWork,
                const DiagnosticsAbout& about, QObject* parent = nullptr);

    QStringList lines() const { return log_.lines(); }
    // One stamped, redacted line in the diagnostics log.
    void append(const QString& text) { log_.append(text); }
    // Redacts and appends off the main thread (host output, however fast it comes).
    DiagnosticsLog& log() { return log_; }

    // Writes the diagnostics zip; absent on success, else the reason.
    QCoro::Task<std::optional<QString>> exportDiagnostics(QString destination);
    QMap<QString, QString> aboutRecord() const { return about_.aboutRecord(); }

signals:
    void linesChanged();

private:
    DiagnosticsLog log_;
    AppProfile profile_;
    QString temporaryFolder_;
    BlockingWork blockingWork_;
    const DiagnosticsAbout& about_;
};

} // namespace tevra
