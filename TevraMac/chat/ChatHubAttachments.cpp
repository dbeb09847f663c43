// Files, pasted pictures and the voice note of the composer.
#include "ChatHub.h"

#include "AttachmentFiles.h"
#include "PasteFolder.h"
#include "VoiceNoteStore.h"

#include <QDateTime>
#include <QFile>

#include <sys/stat.h>

namespace tevra {

// Works on a copy of the composer's list and sets it once at the end, collecting problems on the
// way so that one bad file does not stop the others. URLs that are not local files, and files
// already in the list, are skipped without a message.
void ChatHub::attach(const QList<QUrl>& urls) {
    if (!selection_)
        return;
    QList<ComposerAttachment> list = composer_->attachments();
    QStringList problems;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile())
            continue;
        const QString path = AttachmentFiles::standardizedPath(url.toLocalFile());
        if (path.isEmpty() || path == QStringLiteral("/"))
            continue;
        const QUrl standard = QUrl::fromLocalFile(path);
        // The list grows inside this loop, so the check also catches the same file given twice in
        // one call. Comparing standardized paths lets two spellings of a path count as one file.
        if (std::any_of(list.cbegin(), list.cend(),
                        [&](const ComposerAttachment& a) { return a.url == standard; }))
            continue;
        const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        struct stat st {};
        // stat follows symbolic links, so a link to a folder is reported as a folder and a
        // dangling link as unreadable.
        const bool known = ::stat(QFile::encodeName(path).constData(), &st) == 0;
        if (known && S_ISDIR(st.st_mode)) {
            problems.append(name + QStringLiteral(" is a folder: attach the files inside it."));
            continue;
        }
        if (!known || !S_ISREG(st.st_mode) || st.st_size < 0) {
            problems.append(name + QStringLiteral(" could not be read."));
            continue;
        }
        if (st.st_size > kMaxFileBytes) {
            problems.append(name + QStringLiteral(" is larger than 25 MB."));
            continue;
        }
        // Counts the files already in the composer as well as those added by this loop. Once the
        // list is full no later file can fit, so the loop stops and the limit is reported once.
        if (list.size() > kMaxFiles - 1) {
            problems.append(QStringLiteral("A message takes at most ") + QString::number(kMaxFiles) +
                            QStringLiteral(" files."));
            break;
        }
        if (auto a = ComposerAttachment::make(path, qint64(st.st_size), pasteDirectory_))
            list.append(*a);
    }
    // With three problems, the user then sees the first one followed by " (2 more not attached)".
    composer_->setAttachments(list);
    // Said at the composer, where the files went, after the change that clears an older one.
    if (problems.size() == 1)
        composer_->setAttachmentError(problems.first());
    else if (problems.size() > 1)
        composer_->setAttachmentError(problems.first() + QStringLiteral(" (") +
                                      QString::number(problems.size() - 1) +
                                      QStringLiteral(" more not attached)"));
    composer_->requestFocus();
}

void ChatHub::attachImage(const QByteArray& data) {
    if (!selection_)
        return;
    std::optional<QString> written;
    // A missing folder and a failed write both leave the result empty, so they share one message.
    if (PasteFolder::ensure(pasteDirectory_))
        written = PastedImages::write(data, QDateTime::currentDateTime(), pasteDirectory_, pictureConverter_);
    if (!written) {
        composer_->setAttachmentError(QStringLiteral("That picture could not be attached."));
        return;
    }
    // Going through attach applies the same size, count and duplicate rules as for any other file.
    attach({QUrl::fromLocalFile(*written)});
}

void ChatHub::removeAttachment(const QUuid& id) {
    QList<ComposerAttachment> list = composer_->attachments();
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i].id != id)
            continue;
        const ComposerAttachment gone = list.takeAt(i);
        // The composer lets go of the attachment before its file is removed, so it never lists a
        // file that was just deleted.
        composer_->setAttachments(list);
        removePasted({gone});
        return;
    }
}

void ChatHub::removePasted(const QList<ComposerAttachment>& files) const {
    for (const ComposerAttachment& f : files) {
        // Only pasted pictures are removed from disk; a file the user picked is their own and must
        // stay.
        if (f.isPasted)
            PastedImages::remove(f.path(), pasteDirectory_);
    }
}

void ChatHub::removeVoiceNote() {
    const std::optional<VoiceNote> note = composer_->voiceNote();
    if (!note)
        return;
    // The note was copied above because discard still needs it after the composer is cleared.
    composer_->setVoiceNote(std::nullopt);
    voiceNotes_->discard(*note);
}

std::optional<VoiceNote> ChatHub::voiceNote(const ChatKey& key, const ChatMessage& message) const {
    if (message.role != QStringLiteral("user"))
        return std::nullopt;
    if (auto note = voiceNotes_->note(key, message.id))
        return note;
    // Falls back to the row key when nothing is stored under the message id. If the two are equal,
    // a second lookup would only repeat the first.
    if (message.rowKey != message.id)
        return voiceNotes_->note(key, message.rowKey);
    return std::nullopt;
}

} // namespace tevra
