#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

namespace tevra {

// Where a store's failures go: one whole sentence per failure, naming the file and the
// reason, never the file's contents. Called on the store's thread (the main thread).
using StoreLog = std::function<void(const QString& line)>;

// The one JSON file of a store under the storage folder. A file that exists but could not
// be read or decoded is "guarded": nothing replaces it before a copy is kept as
// <file>.bad, and when no copy can be made the write is refused and the file stays.
class StoreFile {
public:
    explicit StoreFile(QString path, StoreLog log = {});

    const QString& path() const { return path_; }
    // Where a guarded file is kept before it is replaced.
    QString keptPath() const { return path_ + QStringLiteral(".bad"); }
    void setLog(StoreLog log) { log_ = std::move(log); }

    // The whole file, after removing what interrupted writes left beside it. Absent when
    // there is no file, or when it exists but cannot be read (it is then guarded).
    std::optional<QByteArray> load();
    // The bytes that load() gave could not be decoded: the file is guarded. `reason` says
    // what is wrong without quoting the file.
    void damaged(const QString& reason);
    // A guarded file is still in place and has not been kept aside.
    bool guarded() const { return guarded_; }
    // The store dropped its file's contents on purpose (logout): nothing is guarded any more.
    void release() { guarded_ = false; }

    // Makes the folder and keeps a guarded file aside: true when the file may be replaced.
    bool prepareWrite(QString* error = nullptr);
    // Writes `data` atomically with mode 0600; `prepareWrite` must have succeeded.
    bool writeData(const QByteArray& data, QString* error = nullptr);
    // Both steps for a compact JSON object. An object with no faithful JSON form is not
    // written at all, so the file never holds what would not read back.
    bool write(const QJsonObject& object);

    // Creates the folder and its missing parents; each folder it creates gets 0700, and an
    // existing one keeps its mode. On failure returns false and, when asked, a reason.
    static bool makeFolders(const QString& path, QString* error = nullptr);

    // The whole file. Absent when it cannot be opened or read; `missing` then tells whether
    // nothing is at the path, and `error` says why.
    static std::optional<QByteArray> read(const QString& path, bool* missing = nullptr,
                                          QString* error = nullptr);

    // Keeps the file at `path` as `path` + ".bad" (replacing an older copy), mode 0600: a
    // second name for the same file where possible (so even a file we cannot read is kept),
    // else a copy of its bytes. False with a reason when neither works; `kept` tells whether
    // there was a file to keep.
    static bool keepAside(const QString& path, QString* error = nullptr, bool* kept = nullptr);

private:
    void log(const QString& line) const;

    QString path_;
    StoreLog log_;
    bool guarded_ = false;
    bool writeFailing_ = false; // one line per run of failed writes
};

} // namespace tevra
