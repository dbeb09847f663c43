#include "VoiceNoteStore.h"

#include "JsonForm.h"
#include "StoreFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <sys/stat.h>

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

constexpr qint64 kSweepAgeSeconds = 86'400;

// The entries of a decoded index in file order, or absent when anything is missing or
// mistyped.
std::optional<QList<std::pair<VoiceNoteStore::Key, VoiceNote>>> decode(const QByteArray& data) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject root = document.object();
    if (!JsonForm::wholeNumber(root.value(kVersion)) || !root.value(kNotes).isArray())
        return std::nullopt;
    QList<std::pair<VoiceNoteStore::Key, VoiceNote>> entries;
    for (const QJsonValue& element : root.value(kNotes).toArray()) {
        if (!element.isObject())
            return std::nullopt;
        const QJsonObject entry = element.toObject();
        const QJsonValue keyValue = entry.value(kKey);
        if (!keyValue.isObject())
            return std::nullopt;
        const QJsonObject key = keyValue.toObject();
        const QJsonValue host = key.value(kHostId);
        const QJsonValue session = key.value(kSessionId);
        const QJsonValue message = key.value(kMessageId);
        if (!host.isString() || !session.isString() || !message.isString())
            return std::nullopt;
        const std::optional<VoiceNote> note = VoiceNote::fromJson(entry.value(kNote));
        if (!note)
            return std::nullopt;
        entries.append({VoiceNoteStore::Key{host.toString(), session.toString(), message.toString()}, *note});
    }
    return entries;
}

} // namespace

size_t qHash(const VoiceNoteStore::Key& key, size_t seed) noexcept {
    return qHashMulti(seed, key.hostId, key.sessionId, key.messageId);
}

VoiceNoteStore::VoiceNoteStore(const QString& directory, Clock now, QObject* parent)
    : QObject(parent), m_directory(directory),
      m_now(now ? std::move(now) : Clock(&QDateTime::currentDateTime)) {
    load();
    sweep();
}

std::unique_ptr<VoiceNoteStore> VoiceNoteStore::temporary() {
    const QString name =
        QStringLiteral("TevraVoiceNotes-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return std::make_unique<VoiceNoteStore>(QDir(QDir::tempPath()).filePath(name));
}

QString VoiceNoteStore::indexPath() const {
    return QDir(m_directory).filePath(kIndexName);
}

void VoiceNoteStore::bump() {
    ++m_revision;
    emit revisionChanged(m_revision);
}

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
    const VoiceNote moved = *it;
    m_notes.erase(it);
    m_notes.insert(Key{chat.hostId, chat.sessionId, to}, moved);
    bump();
    save();
}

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

void VoiceNoteStore::discard(const VoiceNote& note) {
    for (const VoiceNote& held : std::as_const(m_notes)) {
        if (held.id == note.id)
            return;
    }
    // QFile::remove never deletes a folder, whatever the note's file name resolves to.
    QFile::remove(url(note));
}

void VoiceNoteStore::removeChat(const ChatKey& chat) {
    QList<VoiceNote> removed;
    for (auto it = m_notes.begin(); it != m_notes.end();) {
        if (it.key().hostId == chat.hostId && it.key().sessionId == chat.sessionId) {
            removed.append(*it);
            it = m_notes.erase(it);
        } else {
            ++it;
        }
    }
    if (removed.isEmpty())
        return;
    for (const VoiceNote& note : removed)
        discard(note);
    bump();
    save();
}

void VoiceNoteStore::wipe() {
    m_notes.clear();
    QDir(m_directory).removeRecursively();
    m_damaged = false;
    bump();
}

QString VoiceNoteStore::url(const VoiceNote& note) const {
    return QDir(m_directory).filePath(QFileInfo(note.file).fileName());
}

void VoiceNoteStore::ensureDirectory() {
    if (QFileInfo::exists(m_directory) || QFileInfo(m_directory).isSymLink())
        return;
    StoreFile::makeFolders(m_directory);
}

void VoiceNoteStore::protect(const QString& filePath) {
    ::chmod(QFile::encodeName(filePath).constData(), 0600);
}

void VoiceNoteStore::sweep() {
    // With the index unusable every recording looks unreferenced; deleting them would
    // lose the notes that the index still names.
    if (m_damaged)
        return;
    const QDir dir(m_directory);
    if (!dir.exists())
        return;
    QSet<QString> referenced;
    for (const VoiceNote& note : std::as_const(m_notes))
        referenced.insert(QFileInfo(url(note)).fileName());
    const QDateTime cutoff = m_now().addSecs(-kSweepAgeSeconds);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (entry.suffix() != QLatin1String("wav") || referenced.contains(entry.fileName()))
            continue;
        const QDateTime modified = entry.lastModified();
        if (!modified.isValid() || modified < cutoff)
            QFile::remove(entry.absoluteFilePath());
    }
}

void VoiceNoteStore::load() {
    if (!QFileInfo::exists(indexPath()))
        return;
    m_damaged = true;
    const std::optional<QByteArray> data = StoreFile::read(indexPath());
    if (!data)
        return;
    const auto entries = decode(*data);
    if (!entries)
        return;
    for (const auto& [key, note] : *entries)
        m_notes.insert(key, note);
    m_damaged = false;
}

void VoiceNoteStore::save() {
    ensureDirectory();
    QList<std::pair<Key, VoiceNote>> entries;
    entries.reserve(m_notes.size());
    for (auto it = m_notes.cbegin(); it != m_notes.cend(); ++it)
        entries.append({it.key(), it.value()});
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.second.createdAt < b.second.createdAt; });
    QJsonArray notes;
    for (const auto& [key, note] : entries) {
        notes.append(QJsonObject{
            {kKey,
             QJsonObject{{kHostId, key.hostId}, {kSessionId, key.sessionId}, {kMessageId, key.messageId}}},
            {kNote, note.toJson()}});
    }
    const QString path = indexPath();
    if (!StoreFile::writeJson(path, QJsonObject{{kVersion, 1}, {kNotes, notes}}, m_damaged))
        return;
    m_damaged = false;
    protect(path);
}

} // namespace tevra
