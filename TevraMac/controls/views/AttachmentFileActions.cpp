/*
 * Carries out the user's actions on an attachment: open, show in the file manager, save a copy,
 * put on the clipboard. Dialogs, clipboard, beep and launching go through one shared set of
 * functions that desktop() creates on first use and resetDesktop puts back. The copying itself is
 * done here, by copyReplacing, which either replaces the target whole or leaves it as it was.
 */
#include "AttachmentFileActions.h"

#include "AttachmentFiles.h"
#include "FileRevealer.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tevra {

namespace {

AttachmentFileActions::Desktop liveDesktop() {
    AttachmentFileActions::Desktop d;
    d.openFile = [](const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
    d.reveal = [](const QString& path) { return FileRevealer().reveal(path); };
    d.askSavePath = [](QWidget* parent, const QString& suggested) -> std::optional<QString> {
        const QString chosen = QFileDialog::getSaveFileName(parent, QStringLiteral("Save As"), suggested);
        // Qt returns an empty text when the dialog is cancelled.
        if (chosen.isEmpty())
            return std::nullopt;
        return chosen;
    };
    d.putOnClipboard = [](const QString& path) {
        auto* data = new QMimeData;
        const QUrl url = QUrl::fromLocalFile(path);
        data->setUrls({url});
        // File managers of the desktop paste a copy of the file from this form.
        data->setData(QStringLiteral("x-special/gnome-copied-files"), "copy\n" + url.toEncoded());
        // The clipboard takes ownership of the data, so it must not be deleted here.
        QApplication::clipboard()->setMimeData(data);
    };
    d.beep = [] { QApplication::beep(); };
    return d;
}

// The source opened for reading only when it is a regular file: a pipe would block.
int openRegular(const QString& path) {
    // O_NONBLOCK lets the open return even on a pipe nobody writes to, O_NOCTTY keeps a terminal
    // from becoming the controlling one, and O_CLOEXEC keeps the descriptor out of started
    // programs.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return -1;
    struct stat st {};
    // Checks the open descriptor rather than the path, so the answer is about the very file that
    // will be read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    // Reads block normally again.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The caller owns the descriptor and has to close it.
    return fd;
}

bool sameFile(const QString& a, const QString& b) {
    struct stat sa {
    }, sb{};
    // stat follows links, so a link and its target count as the same file. A target that does not
    // exist yet gives false, and the copy goes ahead.
    if (::stat(QFile::encodeName(a).constData(), &sa) != 0 ||
        ::stat(QFile::encodeName(b).constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

} // namespace

bool AttachmentFileActions::opensDirectly(const QString& path) {
    return AttachmentFiles::opensDirectly(path);
}

void AttachmentFileActions::open(const QString& path) {
    if (opensDirectly(path))
        desktop().openFile(path);
    else
        desktop().reveal(path);
}

void AttachmentFileActions::reveal(const QString& path) {
    desktop().reveal(path);
}

void AttachmentFileActions::saveCopy(const QString& path, const QString& name, QWidget* parent) {
    // Only the last component is kept, so a name such as "a/b.txt" suggests "b.txt" and adds no
    // folders.
    const QString fileName = name.isEmpty() ? QFileInfo(path).fileName() : QFileInfo(name).fileName();
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    const QString suggested = downloads.isEmpty() ? fileName : QDir(downloads).filePath(fileName);
    const std::optional<QString> target = desktop().askSavePath(parent, suggested);
    // A cancelled dialog ends quietly; the beep is for a failed copy.
    if (!target || target->isEmpty())
        return;
    if (!copyReplacing(path, *target))
        desktop().beep();
}

void AttachmentFileActions::copy(const QString& path) {
    desktop().putOnClipboard(path);
}

bool AttachmentFileActions::copyReplacing(const QString& source, const QString& target) {
    // Saving a file onto itself needs no work and counts as success.
    if (sameFile(source, target))
        return true;
    const int fd = openRegular(source);
    if (fd < 0)
        return false;
    QFile in;
    // On success the QFile owns the descriptor and closes it on every later return; on failure it
    // did not take it, so it is closed by hand.
    if (!in.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    // Written beside the target and renamed over it once whole.
    QSaveFile out(target);
    // Without the fallback, open fails where no temporary file can be made, instead of writing
    // straight into the target.
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    // Copies in pieces of 65536 bytes: a file of 150000 takes reads of 65536, 65536 and 18928. The
    // buffer can start uninitialized because only the n bytes just read are written.
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(buffer.data(), buffer.size());
        if (n < 0) {
            out.cancelWriting();
            return false;
        }
        if (n == 0)
            break;
        // A short write counts as a failure, and cancelling discards the temporary file.
        if (out.write(buffer.constData(), n) != n) {
            out.cancelWriting();
            return false;
        }
    }
    // The target is replaced only at this point, so the result has to be checked: an error while
    // finishing shows up here.
    return out.commit();
}

AttachmentFileActions::Desktop& AttachmentFileActions::desktop() {
    // Returned by reference, so assigning through it changes the functions for all later calls.
    static Desktop d = liveDesktop();
    return d;
}

void AttachmentFileActions::resetDesktop() {
    desktop() = liveDesktop();
}

} // namespace tevra
