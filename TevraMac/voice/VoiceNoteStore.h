#pragma once

#include "ChatKey.h"
#include "StoreFile.h"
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
// to its note. Main thread only. The index in memory stays the truth for the run; file
// failures go to the log, and an index that could not be read or decoded is kept as
// "index.json.bad" before it is replaced (or it is not replaced). Recordings exist only on
// this computer: nothing is swept while a kept index may still name them.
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
    explicit VoiceNoteStore(const QString& directory, Clock now = {}, StoreLog log = {},
                            QObject* parent = nullptr);

    // A throw-away store in the temporary folder, "TevraVoiceNotes-" + a fresh UUID. Its
    // folder must stay private: created 0700, and used only while it is a real folder of
    // this user that no one else may enter.
    static std::unique_ptr<VoiceNoteStore> temporary(StoreLog log = {});

    // The names the store gives recordings: letters, digits, "-" and "_", then ".wav".
    static bool isRecordingName(const QString& name);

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
    // Forgets every note and deletes the folder (logout), never following a link.
    void wipe();

    // The recording's path inside the store folder: the folder joined with the last path
    // component of the note's file. Absent when that is not one of the store's names.
    std::optional<QString> url(const VoiceNote& note) const;
    // Creates the folder (0700) when nothing is at its path; true when it can be used.
    bool ensureDirectory();
    // Writes a recording under one of the store's names, atomically and 0600 from the
    // start; false when the name is not the store's or the write fails.
    bool writeRecording(const QString& fileName, const QByteArray& data);
    // Sets a regular file (never what a link leads to) to 0600.
    void protect(const QString& filePath);
    // Deletes unreferenced ".wav" files modified more than a day ago.
    void sweep();

signals:
    void revisionChanged(qint64 revision);

private:
    VoiceNoteStore(const QString& directory, bool privateFolder, Clock now, StoreLog log, QObject* parent);

    QString indexPath() const;
    // The folder may be used now (a private one is checked again at every use).
    bool folderUsable() const;
    void removeStaleRecordingTemporaries();
    void load();
    void save();
    void bump();
    void log(const QString& line) const;

    QString m_directory;
    bool m_private = false;
    Clock m_now;
    StoreLog m_log;
    StoreFile m_index;
    QHash<Key, VoiceNote> m_notes;
    qint64 m_revision = 0;
    bool m_folderFailing = false; // one line per run of saves without a usable folder
};

size_t qHash(const VoiceNoteStore::Key& key, size_t seed = 0) noexcept;

} // namespace tevra
