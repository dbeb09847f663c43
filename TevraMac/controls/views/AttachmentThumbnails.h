#pragma once

#include <QCache>
#include <QImage>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <optional>

namespace tevra {

// Small previews of picture files, decoded off the GUI thread and kept in one memory cache,
// so that scrolling a thread or redrawing the composer decodes no file twice. Paths come
// from hosts and agents: only regular files up to `maxFileSize` are read, so a name that
// turns out to be a pipe or a device never blocks a worker. `load` and the cache belong to
// the GUI thread; `make` runs anywhere.
class AttachmentThumbnails {
public:
    static constexpr int cacheLimit = 300;
    static constexpr qint64 maxFileSize = 64LL * 1024 * 1024;

    static AttachmentThumbnails& shared();

    AttachmentThumbnails();
    ~AttachmentThumbnails();
    AttachmentThumbnails(const AttachmentThumbnails&) = delete;
    AttachmentThumbnails& operator=(const AttachmentThumbnails&) = delete;

    // "path|modification seconds|maxPixel"; 0.0 for a time that cannot be read.
    static QString key(const QString& path, int maxPixel);

    // The cached preview, without decoding anything.
    std::optional<QImage> cached(const QString& path, int maxPixel) const;
    // Calls `done` on the GUI thread with the preview, or a null image when none could be
    // made (nothing is cached then, so a later load tries again). A cache hit answers at
    // once, inside this call. Nothing is called once `context` is gone.
    void load(const QString& path, int maxPixel, QObject* context, std::function<void(const QImage&)> done);

    // Decodes one preview whose longer side is at most `maxPixel`, orientation applied; a
    // null image for anything that is not a readable picture in a regular file within
    // the size limit.
    static QImage make(const QString& path, int maxPixel);

    qsizetype cachedCount() const { return cache_.count(); }
    void clear() { cache_.clear(); }
    // Waits for the decodes under way (tests and shutdown).
    void waitForDone() { pool_.waitForDone(); }

private:
    QCache<QString, QImage> cache_;
    QThreadPool pool_;
};

} // namespace tevra
