/*
 * Maps a chat message, named by host, session and message id, to its voice note, and mirrors that
 * map in an index file beside the WAV recordings. Construction loads the index and then sweeps old
 * recordings that no entry names. Later changes alter the map first, announce a new revision and
 * then rewrite the whole index. Recordings are written and deleted separately from their entries:
 * a new one has to be attached before it grows old enough for a sweep, and one is discarded only
 * after its entry is gone.
 */
#include "VoiceNoteStore.h"

#include "AtomicFile.h"
#include "PrivateFolder.h"
#include "VersionedDocument.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>

namespace tevra {

namespace {

const QString kIndexName = QStringLiteral("index.json");
const QString kVersion = QStringLiteral("version");
const QString kNotes = QStringLiteral("notes");
const QString kKey = QStringLiteral("key");
const QString kNote = QStringLiteral("note");
const QString kHostId = QStringLiteral("hostId");
const QString kSessionId = QStringLiteral("sessionId");
const QString kMessageId = QStringLiteral("messageId");

// One day of grace for a recording that no entry names, such as one written but not yet attached.
constexpr qint64 kSweepAgeSeconds = 86'400;
// Counts the characters before ".wav", so the longest accepted name has 132.
constexpr qsizetype kMaxRecordingStem = 128;

using Entries = QList<std::pair<VoiceNoteStore::Key, VoiceNote>>;

// The entries of a decoded index in file order, or why the whole file is unreadable.
std::variant<Entries, QString> decode(const QByteArray& data) {
    using Entry = std::pair<VoiceNoteStore::Key, VoiceNote>;
    return VersionedDocument::entries<Entry>(
        data, kNotes, [](const QJsonObject& entry) -> std::variant<Entry, QString> {
            const QJsonValue keyValue = entry.value(kKey);
            if (!keyValue.isObject())
                return QStringLiteral("has no \"key\" object");
            const QJsonObject key = keyValue.toObject();
            const QJsonValue host = key.value(kHostId);
            const QJsonValue session = key.value(kSessionId);
            const QJsonValue message = key.value(kMessageId);
            // toString() turns a non-string into an empty string, so without this test faulty
            // entries could end up sharing one key.
            if (!host.isString() || !session.isString() || !message.isString())
                return QStringLiteral("lacks a text \"hostId\", \"sessionId\" or \"messageId\"");
            const std::optional<VoiceNote> note = VoiceNote::fromJson(entry.value(kNote));
            if (!note)
                return QStringLiteral("has no valid \"note\"");
            return Entry{VoiceNoteStore::Key{host.toString(), session.toString(), message.toString()}, *note};
        });
}

// What follows the last "/" of a note's file; the store never looks at folders in it.
QString lastComponent(const QString& file) {
    // Without a slash lastIndexOf gives -1, so mid(0) returns the whole name; "a/b/x.wav" gives
    // "x.wav" and "a/" gives an empty string.
    return file.mid(file.lastIndexOf(QLatin1Char('/')) + 1);
}

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

// Deletes the entry only when it is a regular file (never a folder, never through a link).
bool removeRegularFile(const QString& path) {
    const QByteArray name = native(path);
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    return ::unlink(name.constData()) == 0;
}

} // namespace

size_t qHash(const VoiceNoteStore::Key& key, size_t seed) noexcept {
    return qHashMulti(seed, key.hostId, key.sessionId, key.messageId);
}

VoiceNoteStore::VoiceNoteStore(const QString& directory, Clock now, StoreLog log, QObject* parent)
    : VoiceNoteStore(directory, false, std::move(now), std::move(log), parent) {}

// m_index takes its path from m_directory, so m_directory must stay declared before it. An empty
// clock falls back to the system time.
VoiceNoteStore::VoiceNoteStore(const QString& directory, bool privateFolder, Clock now, StoreLog log,
                               QObject* parent)
    : QObject(parent), m_directory(QDir::cleanPath(directory)), m_private(privateFolder),
      m_now(now ? std::move(now) : Clock(&QDateTime::currentDateTime)), m_log(log),
      m_index(m_directory + QLatin1Char('/') + kIndexName, std::move(log)) {
    // The order matters: sweep() treats a recording without an entry as unreferenced, so the
    // entries must be in the map first.
    load();
    sweep();
}

// Each call gets its own folder name from a new UUID. The folder is not created here but by the
// first write, through ensureDirectory(), and the private flag makes later access go through the
// PrivateFolder checks.
std::unique_ptr<VoiceNoteStore> VoiceNoteStore::temporary(StoreLog log) {
    const QString name =
        QStringLiteral("TevraVoiceNotes-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString folder = QDir::cleanPath(QDir::tempPath()) + QLatin1Char('/') + name;
    return std::unique_ptr<VoiceNoteStore>(new VoiceNoteStore(folder, true, {}, std::move(log), nullptr));
}

// Accepts ASCII letters, digits, "-" and "_" before a lower-case ".wav". "take-1.wav" passes;
// ".wav" fails on its empty stem and "a.b.wav" on the inner dot. As no slash can pass, a path
// built from an accepted name stays directly inside the store's folder.
bool VoiceNoteStore::isRecordingName(const QString& name) {
    if (!name.endsWith(QLatin1String(".wav")))
        return false;
    const qsizetype stem = name.size() - 4;
    if (stem < 1 || stem > kMaxRecordingStem)
        return false;
    for (qsizetype i = 0; i < stem; ++i) {
        const QChar c = name[i];
        const bool ok = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                        (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                        (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') ||
                        c == QLatin1Char('_');
        if (!ok)
            return false;
    }
    return true;
}

QString VoiceNoteStore::indexPath() const {
    return m_index.path();
}

void VoiceNoteStore::log(const QString& line) const {
    if (m_log)
        m_log(line);
}

// An ordinary folder passes unchecked; only a private one is examined, and anew on each call.
bool VoiceNoteStore::folderUsable() const {
    return !m_private || PrivateFolder::check(m_directory);
}

void VoiceNoteStore::bump() {
    ++m_revision;
    emit revisionChanged(m_revision);
}

// An entry already held for that message is replaced, but its recording stays on disk. Listeners
// of the revision run before the index is written.
void VoiceNoteStore::attach(const VoiceNote& note, const ChatKey& chat, const QString& messageId) {
    m_notes.insert(Key{chat.hostId, chat.sessionId, messageId}, note);
    bump();
    save();
}

std::optional<VoiceNote> VoiceNoteStore::note(const ChatKey& chat, const QString& messageId) const {
    const auto it = m_notes.constFind(Key{chat.hostId, chat.sessionId, messageId});
    if (it == m_notes.cend())
        return std::nullopt;
    return *it;
}

void VoiceNoteStore::rename(const ChatKey& chat, const QString& from, const QString& to) {
    if (from == to)
        return;
    const auto it = m_notes.find(Key{chat.hostId, chat.sessionId, from});
    if (it == m_notes.end())
        return;
    // Copied before the erase, which invalidates the iterator. A note already held under the new
    // id is replaced.
    const VoiceNote moved = *it;
    m_notes.erase(it);
    m_notes.insert(Key{chat.hostId, chat.sessionId, to}, moved);
    bump();
    save();
}

// Removes the entry but leaves the recording, so the caller can attach the returned note elsewhere
// or hand it to discard().
std::optional<VoiceNote> VoiceNoteStore::detach(const ChatKey& chat, const QString& messageId) {
    const auto it = m_notes.find(Key{chat.hostId, chat.sessionId, messageId});
    if (it == m_notes.end())
        return std::nullopt;
    const VoiceNote removed = *it;
    m_notes.erase(it);
    bump();
    save();
    return removed;
}

// Deletes the recording unless an entry still holds a note with the same id. A note must therefore
// be detached first, or this call does nothing.
void VoiceNoteStore::discard(const VoiceNote& note) {
    for (const VoiceNote& held : std::as_const(m_notes)) {
        if (held.id == note.id)
            return;
    }
    const std::optional<QString> path = url(note);
    // A note whose file name is not one of the store's own has no path here, so nothing is deleted
    // for it.
    if (path && folderUsable())
        removeRegularFile(*path);
}

void VoiceNoteStore::removeChat(const ChatKey& chat) {
    QList<VoiceNote> removed;
    for (auto it = m_notes.begin(); it != m_notes.end();) {
        if (it.key().hostId == chat.hostId && it.key().sessionId == chat.sessionId) {
            removed.append(*it);
            // erase() returns the following entry, so only the other branch advances the iterator.
            it = m_notes.erase(it);
        } else {
            ++it;
        }
    }
    if (removed.isEmpty())
        return;
    // Runs after all the chat's entries are gone: if two of its messages shared a note, the second
    // entry would otherwise stop discard() from deleting the file. A note also held by another
    // chat keeps its recording.
    for (const VoiceNote& note : removed)
        discard(note);
    bump();
    save();
}

// The map is emptied even when the folder cannot be deleted. There is no save() here, as it would
// create the folder again just to hold an empty index.
void VoiceNoteStore::wipe() {
    m_notes.clear();
    QString error;
    if (!PrivateFolder::removeTree(m_directory, &error))
        log(QStringLiteral("Could not delete the voice notes: %1.").arg(error));
    // Emptied on purpose (logout): nothing left to guard.
    m_index.release();
    bump();
}

// Builds the path from the name alone and does not look whether the file exists.
std::optional<QString> VoiceNoteStore::url(const VoiceNote& note) const {
    const QString name = lastComponent(note.file);
    if (!isRecordingName(name))
        return std::nullopt;
    return m_directory + QLatin1Char('/') + name;
}

bool VoiceNoteStore::ensureDirectory() {
    if (m_private)
        return PrivateFolder::ensure(m_directory);
    struct stat st {};
    // lstat only tells whether the name is taken. The isDir() test below follows links, so a link
    // to a folder is accepted, while a plain file or a dangling link makes the call fail.
    if (::lstat(native(m_directory).constData(), &st) != 0) {
        if (!StoreFile::makeFolders(m_directory))
            return false;
    }
    return QFileInfo(m_directory).isDir();
}

bool VoiceNoteStore::writeRecording(const QString& fileName, const QByteArray& data) {
    // The name is tested first, so a refused one does not create the folder. The file is readable
    // and writable by its owner alone.
    if (!isRecordingName(fileName) || !ensureDirectory())
        return false;
    return AtomicFile::write(m_directory + QLatin1Char('/') + fileName, data, 0600);
}

void VoiceNoteStore::protect(const QString& filePath) {
    // O_NOFOLLOW refuses a link as the last component, and O_NONBLOCK keeps the open from waiting
    // on a pipe. Type check and mode change use the same descriptor, so both concern the same file
    // even if the path is replaced in between.
    const int fd = ::open(native(filePath).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        ::fchmod(fd, 0600);
    ::close(fd);
}

void VoiceNoteStore::sweep() {
    // With the index unusable every recording looks unreferenced; deleting them would
    // lose the notes that the index still names.
    if (m_index.guarded())
        return;
    struct stat kept {};
    if (::lstat(native(m_index.keptPath()).constData(), &kept) == 0) {
        log(QStringLiteral("Old recordings in %1 are not swept while the damaged index kept as %2 may still "
                           "name them.")
                .arg(m_directory, m_index.keptPath()));
        return;
    }
    if (!folderUsable())
        return;
    DIR* dir = ::opendir(native(m_directory).constData());
    if (!dir)
        return;
    // Every name an entry gives, one of the store's own or not, is kept.
    QSet<QString> referenced;
    for (const VoiceNote& note : std::as_const(m_notes))
        referenced.insert(lastComponent(note.file));
    // With the clock at noon on Tuesday, only files last modified before noon on Monday go; one
    // exactly a day old stays.
    const qint64 cutoffMs = m_now().addSecs(-kSweepAgeSeconds).toMSecsSinceEpoch();
    // The descriptor belongs to the directory stream and is closed by closedir(), so it needs no
    // close of its own.
    const int fd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        // Wider than isRecordingName(): an old "my note.wav" is swept too. Names without a dot, or
        // with only a leading one such as ".wav", are left alone.
        if (dot <= 0 || QStringView(name).mid(dot + 1) != QLatin1String("wav") || referenced.contains(name))
            continue;
        struct stat st {};
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        // Seconds and nanoseconds become milliseconds to match the cutoff: 5 s and 250,000,000 ns
        // give 5250.
        const qint64 modifiedMs = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
        if (modifiedMs < cutoffMs)
            ::unlinkat(fd, entry->d_name, 0);
    }
    ::closedir(dir);
}

void VoiceNoteStore::removeStaleRecordingTemporaries() {
    DIR* dir = ::opendir(native(m_directory).constData());
    if (!dir)
        return;
    const int fd = ::dirfd(dir);
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        // Only temporaries whose target is a recording name count, so one belonging to the index
        // is left. No age test is made: this runs during construction, before this store has
        // written anything.
        if (!isRecordingName(AtomicFile::temporaryTarget(QFile::decodeName(entry->d_name))))
            continue;
        struct stat st {};
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            ::unlinkat(fd, entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(dir);
    if (removed > 0) {
        log(QStringLiteral("Removed %1 unfinished %2 in %3.")
                .arg(QString::number(removed),
                     removed == 1 ? QStringLiteral("recording") : QStringLiteral("recordings"), m_directory));
    }
}

void VoiceNoteStore::load() {
    if (m_private) {
        // A fresh folder that does not exist yet holds nothing; one that is not private
        // is not read (someone else may have put it there).
        struct stat st {};
        if (::lstat(native(m_directory).constData(), &st) != 0)
            return;
        QString why;
        // A folder that fails the check leaves the store empty, with neither its temporaries nor
        // its index touched.
        if (!PrivateFolder::check(m_directory, &why)) {
            log(QStringLiteral("The voice-note folder is not used: %1.").arg(why));
            return;
        }
    }
    removeStaleRecordingTemporaries();
    const std::optional<QByteArray> data = m_index.load();
    if (!data)
        return;
    // Decoding finishes before the map is filled, so a damaged index contributes no entries at
    // all. When two entries share a key, the later one in the file wins.
    const auto decoded = decode(*data);
    if (const QString* why = std::get_if<QString>(&decoded)) {
        m_index.damaged(*why);
        return;
    }
    for (const auto& [key, note] : std::get<Entries>(decoded))
        m_notes.insert(key, note);
}

void VoiceNoteStore::save() {
    if (!ensureDirectory()) {
        // Logged once per run of failures: three failed saves give one line, and the next usable
        // folder arms it again. The map keeps its changes meanwhile, and the next save that gets
        // through writes them all.
        if (!m_folderFailing)
            log(QStringLiteral("Could not save %1: its folder cannot be used.").arg(indexPath()));
        m_folderFailing = true;
        return;
    }
    m_folderFailing = false;
    QList<std::pair<Key, VoiceNote>> entries;
    entries.reserve(m_notes.size());
    for (auto it = m_notes.cbegin(); it != m_notes.cend(); ++it)
        entries.append({it.key(), it.value()});
    // Puts the oldest notes first, so the file's order follows creation time and not the map's
    // iteration order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.second.createdAt < b.second.createdAt; });
    QJsonArray notes;
    for (const auto& [key, note] : entries) {
        notes.append(QJsonObject{
            {kKey,
             QJsonObject{{kHostId, key.hostId}, {kSessionId, key.sessionId}, {kMessageId, key.messageId}}},
            {kNote, note.toJson()}});
    }
    // The index is 0600 from its creation: nothing to narrow after the rename.
    m_index.write(QJsonObject{{kVersion, 1}, {kNotes, notes}});
}

} // namespace tevra
