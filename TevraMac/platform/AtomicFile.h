#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tevra {

// Every file under the storage folder is written through here: a temporary file in the
// same folder, flushed to disk, then renamed over the target.
class AtomicFile {
public:
    // Writes `data` to `path`. `mode` (e.g. 0600) is set on the new file before the rename
    // when given; the temporary is 0600 from its creation. On failure returns false and,
    // when `error` is given, a reason.
    static bool write(const QString& path, const QByteArray& data, std::optional<int> mode = std::nullopt,
                      QString* error = nullptr);

    // Creates the folder and its missing parents; the folder itself gets mode 0700.
    static bool ensurePrivateFolder(const QString& path, QString* error = nullptr);

    // The name of the file whose write left the temporary `entry` (".name.XXXXXX"), or ""
    // when `entry` is not such a temporary.
    static QString temporaryTarget(const QString& entry);

    // Deletes the temporaries that interrupted writes of `path` left beside it (regular
    // files only); returns how many went.
    static int removeStaleTemporaries(const QString& path);
};

} // namespace tevra
