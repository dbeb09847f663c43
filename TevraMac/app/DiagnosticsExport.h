#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace tevra {

// Puts the diagnostics log, the hosts' log files, the newest hang reports and a description
// of the installation into one staging folder, redacting on the way, and packs that folder
// into a zip file. Touches only the file system: safe on any thread.
class DiagnosticsExport {
public:
    // Each host log contributes at most its last 8 MiB.
    static constexpr qint64 kHostLogTail = 8 * 1024 * 1024;
    static constexpr int kHangReports = 5;

    struct Staged {
        QStringList written;          // relative paths, sorted
        std::optional<QString> error; // the failure that stopped staging
    };

    // "Tevra Diagnostics " and the first 8 hex digits of a new UUID, in upper case: a folder
    // of this export's own, that holds the folder that is packed.
    static QString stagingName();
    // The packed folder: "Tevra Diagnostics yyyy-MM-dd HH.mm" at the local time given, as
    // the suggested file name of the zip.
    static QString folderName(const QDateTime& localTime);

    // Writes "app.log", "host-logs/...", "hangs/..." and "about.txt" into `into`.
    static Staged stage(const QStringList& appLog, const QString& hostData,
                        const QMap<QString, QString>& about, const QString& into,
                        const std::optional<QString>& hangReports);

    // A zip of `source` whose entries all lie in one top folder named like `source`;
    // replaces `destination`. Folders are stored readable by their owner only (0700), files
    // as 0600. The failure's text, else absent.
    static std::optional<QString> zip(const QString& source, const QString& destination);

    // Redacts each line of `text` (split at line feeds, empty pieces kept).
    static QString redactLines(const QString& text);

private:
    DiagnosticsExport() = delete;
};

} // namespace tevra
