/*
 * Decodes picture files into bounded previews on a small thread pool and keeps the results in a
 * cache keyed by path, modification time and size limit. A load first looks in the cache; on a
 * miss a worker runs make() and posts the image back to the context object's thread, where it is
 * cached and handed to the callback. Workers never touch the cache themselves, which is why it
 * needs no lock.
 */
#include "AttachmentThumbnails.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tevra {

AttachmentThumbnails& AttachmentThumbnails::shared() {
    static AttachmentThumbnails instance;
    return instance;
}

AttachmentThumbnails::AttachmentThumbnails() : cache_(cacheLimit) {
    // Two decoders at most: a thread full of pictures must not take every core.
    pool_.setMaxThreadCount(2);
}

// Workers hold a pointer to this object, so they must finish before its members go away.
AttachmentThumbnails::~AttachmentThumbnails() {
    pool_.waitForDone();
}

// A changed modification time gives a new key, so an edited file misses the cache and is decoded
// again; the old entry stays until it is evicted or cleared. A file that cannot be read by stat
// gives, for example, "/a/b.png|0.000000000|600".
QString AttachmentThumbnails::key(const QString& path, int maxPixel) {
    double seconds = 0;
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0)
        seconds = double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9;
    return path + QLatin1Char('|') + QString::number(seconds, 'f', 9) + QLatin1Char('|') +
           QString::number(maxPixel);
}

std::optional<QImage> AttachmentThumbnails::cached(const QString& path, int maxPixel) const {
    if (const QImage* hit = cache_.object(key(path, maxPixel)))
        return *hit;
    return std::nullopt;
}

void AttachmentThumbnails::load(const QString& path, int maxPixel, QObject* context,
                                std::function<void(const QImage&)> done) {
    const QString k = key(path, maxPixel);
    if (const QImage* hit = cache_.object(k)) {
        done(*hit);
        return;
    }
    QPointer<QObject> guard(context);
    // The key was taken before decoding. If the file changes meanwhile, the result is stored under
    // the earlier time and a later load misses it.
    pool_.start([this, path, maxPixel, k, guard, done = std::move(done)]() mutable {
        QImage image = make(path, maxPixel);
        if (!guard)
            return;
        QMetaObject::invokeMethod(
            guard.data(),
            [this, k, image = std::move(image), guard, done = std::move(done)]() {
                // The cache takes ownership of the new image. Each entry has the default cost of
                // 1, so cacheLimit counts pictures, not bytes.
                if (!image.isNull())
                    cache_.insert(k, new QImage(image));
                if (guard)
                    done(image);
            },
            Qt::QueuedConnection);
    });
}

QImage AttachmentThumbnails::make(const QString& path, int maxPixel) {
    if (path.isEmpty() || maxPixel < 1)
        return {};
    // Opened without blocking and checked on the open descriptor: a pipe or device (also
    // behind a link, or swapped in after a look at the name) is refused before any read.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return {};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 || st.st_size > maxFileSize) {
        ::close(fd);
        return {};
    }
    QFile file;
    // From here on the QFile owns the descriptor and closes it on each return; before this point
    // every failure has to close it by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    QImageReader reader(&file);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    // Scaling during the decode avoids holding the full picture where the format supports it: 6000
    // x 4000 with a limit of 600 is read as 600 x 400. A very thin 10000 x 5 would round to 600 x
    // 0, so each side is kept at 1 or more.
    if (full.isValid() && (full.width() > maxPixel || full.height() > maxPixel))
        reader.setScaledSize(full.scaled(maxPixel, maxPixel, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // Formats that cannot scale while decoding come out whole: scale them here.
    if (image.width() > maxPixel || image.height() > maxPixel)
        image = image.scaled(maxPixel, maxPixel, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace tevra
