/*
 * Gathers logs into a staging folder and packs that folder as a zip. Staging writes the
 * application log, the ends of the host logs, some hang reports and a text of facts, redacting the
 * logs and reports on the way. Packing then walks whatever the folder holds, so it relies on
 * staging having finished. Both steps report failure as a readable reason, and a failed pack
 * leaves no archive behind.
 */
#include "DiagnosticsExport.h"

#include "AtomicFile.h"
#include "LogRedactor.h"
#include "MainThreadWatchdog.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <zip.h>

#include <algorithm>

namespace tevra {

namespace {

constexpr int kFileMode = 0600;
// The modes the archive stores, with their file types (in the high half of the attributes).
constexpr zip_uint32_t kZipFolderMode = 040700;
constexpr zip_uint32_t kZipFileMode = 0100600;

// Takes the index straight from an add call, so a failed add (a negative index) and a failed mode
// change end in the same false. The shift puts the Unix mode in the upper 16 bits: 0100600 is
// 0x8180 and is stored as 0x81800000.
bool setMode(zip_t* archive, zip_int64_t index, zip_uint32_t mode) {
    return index >= 0 &&
           zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, mode << 16) == 0;
}

bool makeFolder(const QString& path, QString* error) {
    if (QDir().mkpath(path))
        return true;
    *error = QStringLiteral("Could not create the folder ") + path + QLatin1Char('.');
    return false;
}

bool writeText(const QString& path, const QString& text, QString* error) {
    return AtomicFile::write(path, text.toUtf8(), kFileMode, error);
}

// The last `limit` bytes of a file, read without the rest; absent when it cannot be read.
std::optional<QByteArray> tail(const QString& path, qint64 limit) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 size = file.size();
    // A file of 10 bytes with a limit of 4 is read from byte 6; a file within the limit is read
    // from its start.
    if (size > limit && !file.seek(size - limit))
        return std::nullopt;
    QByteArray data = file.read(limit);
    // Null data alone is no failure, as an empty file may give it; only a recorded file error is.
    if (data.isNull() && file.error() != QFileDevice::NoError)
        return std::nullopt;
    return data;
}

QString zipFailure(const QString& why) {
    return QStringLiteral("The logs could not be compressed (") + why + QStringLiteral(").");
}

QString zipError(zip_t* archive) {
    return QString::fromLocal8Bit(zip_error_strerror(zip_get_error(archive)));
}

} // namespace

QString DiagnosticsExport::stagingName() {
    // Part of a fresh UUID keeps exports that run at the same time in separate staging folders.
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return QStringLiteral("Tevra Diagnostics ") + uuid.left(8);
}

QString DiagnosticsExport::folderName(const QDateTime& localTime) {
    // A dot stands between hours and minutes, because a colon is troublesome in macOS file names.
    return QStringLiteral("Tevra Diagnostics ") + localTime.toString(QStringLiteral("yyyy-MM-dd HH.mm"));
}

QString DiagnosticsExport::redactLines(const QString& text) {
    // Each line is redacted by itself and joined again, so the line breaks stay as they were.
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines)
        line = LogRedactor::redact(line);
    return lines.join(QLatin1Char('\n'));
}

DiagnosticsExport::Staged DiagnosticsExport::stage(const QStringList& appLog, const QString& hostData,
                                                   const QMap<QString, QString>& about, const QString& into,
                                                   const std::optional<QString>& hangReports) {
    Staged result;
    QString error;
    // Every early end goes through here, so a failed result still lists, sorted, the files written
    // up to then.
    auto fail = [&] {
        result.error = error;
        std::sort(result.written.begin(), result.written.end());
        return result;
    };
    const QDir out(into);
    if (!makeFolder(into, &error))
        return fail();

    // The log lines were redacted when they were appended; a secret the application has
    // learned since is taken out now.
    QStringList logLines;
    logLines.reserve(appLog.size());
    for (const QString& line : appLog)
        logLines.append(LogRedactor::removeKnownSecrets(line));
    if (!writeText(out.filePath(QStringLiteral("app.log")),
                   logLines.join(QLatin1Char('\n')) + QLatin1Char('\n'), &error))
        return fail();
    result.written.append(QStringLiteral("app.log"));

    // Root and paths are both cleaned, so the prefix test and the cut below compare like with
    // like. With the root "/d/logs", "/d/logs/a/b.log" becomes "a/b.log", and the subfolder is
    // rebuilt under "host-logs".
    const QString root = QDir::cleanPath(QDir(hostData).absoluteFilePath(QStringLiteral("logs")));
    if (QFileInfo(root).isDir()) {
        // Regular files only: a link could pull a file from elsewhere into the archive.
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = QDir::cleanPath(it.next());
            if (QFileInfo(path).suffix() != QLatin1String("log") || !path.startsWith(root + QLatin1Char('/')))
                continue;
            const QString relative = path.mid(root.size() + 1);
            const std::optional<QByteArray> bytes = tail(path, kHostLogTail);
            // A log that cannot be read is skipped, as it should not cost the user the rest of the
            // export. Failing to write a copy does end the staging.
            if (!bytes)
                continue;
            const QString target = out.filePath(QStringLiteral("host-logs/") + relative);
            if (!makeFolder(QFileInfo(target).absolutePath(), &error))
                return fail();
            if (!writeText(target, redactLines(QString::fromUtf8(*bytes)), &error))
                return fail();
            result.written.append(QStringLiteral("host-logs/") + relative);
        }
    }

    if (hangReports) {
        const QStringList reports = MainThreadWatchdog::reports(*hangReports);
        // The bound counts reports tried, not reports written: one that cannot be opened still
        // uses up its place.
        for (qsizetype i = 0; i < std::min<qsizetype>(reports.size(), kHangReports); ++i) {
            QFile file(reports[i]);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QString text = QString::fromUtf8(file.readAll());
            const QString hangs = out.filePath(QStringLiteral("hangs"));
            if (!makeFolder(hangs, &error))
                return fail();
            const QString name = QFileInfo(reports[i]).fileName();
            if (!writeText(QDir(hangs).filePath(name), redactLines(text), &error))
                return fail();
            result.written.append(QStringLiteral("hangs/") + name);
        }
    }

    QStringList lines;
    for (auto it = about.cbegin(); it != about.cend(); ++it) // QMap: sorted by key
        lines.append(it.key() + QStringLiteral(": ") + it.value());
    if (!writeText(out.filePath(QStringLiteral("about.txt")),
                   lines.join(QLatin1Char('\n')) + QLatin1Char('\n'), &error))
        return fail();
    result.written.append(QStringLiteral("about.txt"));
    std::sort(result.written.begin(), result.written.end());
    return result;
}

std::optional<QString> DiagnosticsExport::zip(const QString& source, const QString& destination) {
    const QFileInfo sourceInfo(source);
    if (!sourceInfo.isDir())
        return zipFailure(QStringLiteral("nothing to pack"));
    // An earlier file of that name goes first, so a failed export cannot leave an old archive that
    // looks like the new one.
    QFile::remove(destination);

    int code = 0;
    zip_t* archive = zip_open(QFile::encodeName(destination).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive) {
        // No archive exists to ask for the reason, so the text is made from the code that
        // zip_open() returned.
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const QString why = QString::fromLocal8Bit(zip_error_strerror(&error));
        zip_error_fini(&error);
        return zipFailure(why);
    }

    // The folder itself is the archive's top entry, as a folder packed with its parent is.
    const QString top = sourceInfo.fileName();
    const QString base = QDir::cleanPath(sourceInfo.absoluteFilePath());
    QStringList entries;
    QDirIterator it(base, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries.append(QDir::cleanPath(it.next()));
    // Gives the archive a fixed order, with a folder ahead of its contents because its path is the
    // shorter prefix.
    std::sort(entries.begin(), entries.end());

    // Drops the archive unwritten and removes the destination. Callers pass the reason as a
    // finished string, since it has to be read from the archive before the discard frees it.
    auto abandon = [&](const QString& why) {
        zip_discard(archive);
        QFile::remove(destination);
        return zipFailure(why);
    };
    if (!setMode(archive,
                 zip_dir_add(archive, (top + QLatin1Char('/')).toUtf8().constData(), ZIP_FL_ENC_UTF_8),
                 kZipFolderMode))
        return abandon(zipError(archive));
    for (const QString& path : entries) {
        // The base is cut off and the top folder put in front: for the base "/s/T", "/s/T/hangs/x"
        // is stored as "T/hangs/x".
        const QString name = top + QLatin1Char('/') + path.mid(base.size() + 1);
        const QFileInfo info(path);
        if (info.isDir()) {
            if (!setMode(
                    archive,
                    zip_dir_add(archive, (name + QLatin1Char('/')).toUtf8().constData(), ZIP_FL_ENC_UTF_8),
                    kZipFolderMode))
                return abandon(zipError(archive));
            continue;
        }
        // Offset 0 and length -1 mean the whole file. libzip reads it only when the archive is
        // closed, so the staged files must stay in place until then.
        zip_source_t* file = zip_source_file(archive, QFile::encodeName(path).constData(), 0, -1);
        if (!file)
            return abandon(zipError(archive));
        const zip_int64_t added =
            zip_file_add(archive, name.toUtf8().constData(), file, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (added < 0) {
            // The archive takes over the source only when the add succeeds; after a failure it is
            // still ours to free.
            zip_source_free(file);
            return abandon(zipError(archive));
        }
        if (!setMode(archive, added, kZipFileMode))
            return abandon(zipError(archive));
    }
    // The archive is written (to a temporary file, then renamed) only here.
    if (zip_close(archive) != 0)
        return abandon(zipError(archive));
    return std::nullopt;
}

} // namespace tevra
