#pragma once

#include "ChatKey.h"
#include "VoiceNote.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tevra {

// The recordings of sent voice messages and "index.json", which ties each user message
// to its note. Main thread only; every file error is ignored and the index in memory
// stays the truth for the run.
class VoiceNoteStore : public QObject {
    Q_OBJECT

public:
    struct Key {
        QString hostId;
        QString sessionId;
        // "local:" + UUID while pending, "u:" + the client message id once sent.
        QString messageId;

        friend bool operator==(const Key&, const Key&) = default;
    };

    using Clock = std::function<QDateTime()>;

    // Loads the index, then sweeps stale unreferenced recordings. The folder is not
    // created here. Without a clock the system clock is used.
    explicit VoiceNoteStore(const QString& directory, Clock now = {}, QObject* parent = nullptr);

    // A throw-away store in the temporary folder, "TevraVoiceNotes-" + a fresh UUID.
    static std::unique_ptr<VoiceNoteStore> temporary();

    qint64 revision() const { return m_revision; }
    const QString& directory() const { return m_directory; }
    const QHash<Key, VoiceNote>& notes() const { return m_notes; }

    void attach(const VoiceNote& note, const ChatKey& chat, const QString& messageId);
    std::optional<VoiceNote> note(const ChatKey& chat, const QString& messageId) const;
    void rename(const ChatKey& chat, const QString& from, const QString& to);
    // Removes and returns the entry's note; the recording stays.
    std::optional<VoiceNote> detach(const ChatKey& chat, const QString& messageId);
    // Deletes the note's recording unless some entry still holds a note with its id.
    void discard(const VoiceNote& note);
    // Drops every entry of the chat and discards their recordings.
    void removeChat(const ChatKey& chat);
    // Forgets every note and deletes the folder (logout).
    void wipe();

    // The recording's path: always inside the store folder.
    QString url(const VoiceNote& note) const;
    // Creates the folder (0700) when nothing exists at its path.
    void ensureDirectory();
    // Sets a file to 0600.
    void protect(const QString& filePath);
    // Deletes unreferenced ".wav" files modified more than a day ago.
    void sweep();

signals:
    void revisionChanged(qint64 revision);

private:
    QString indexPath() const;
    void load();
    void save();
    void bump();

    QString m_directory;
    Clock m_now;
    QHash<Key, VoiceNote> m_notes;
    qint64 m_revision = 0;
    // "index.json" exists but could not be read or decoded.
    bool m_damaged = false;
};

size_t qHash(const VoiceNoteStore::Key& key, size_t seed = 0) noexcept;

} // namespace tevra
