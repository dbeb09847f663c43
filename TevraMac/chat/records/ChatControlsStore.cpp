/*
 * Keeps the picks of each chat in a hash and mirrors it to a JSON file when a path is given. The
 * constructor reads the file once through decode(), which yields either all entries or a reason
 * that goes to the file's damaged(). From then on set(), remove() and removeHost() change the hash
 * first and call save() only when something changed, and save() writes the whole hash. wipe()
 * deletes the files instead of writing an empty list.
 */
#include "ChatControlsStore.h"

#include "JsonForm.h"
#include "StoreFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <variant>

namespace tevra {

namespace {

const QString kVersion = QStringLiteral("version");
const QString kChats = QStringLiteral("chats");
const QString kHostId = QStringLiteral("hostId");
const QString kSessionId = QStringLiteral("sessionId");
const QString kControls = QStringLiteral("controls");

using Entries = QList<std::pair<ChatKey, ChatControls>>;

// The entries of a decoded file in file order, or why the whole file is unreadable (a
// reason that quotes nothing of it).
std::variant<Entries, QString> decode(const QByteArray& data) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError)
        return QStringLiteral("not JSON: %1 at byte %2")
            .arg(error.errorString(), QString::number(error.offset));
    if (!document.isObject())
        return QStringLiteral("its top level is not an object");
    const QJsonObject root = document.object();
    // Only the presence of a whole number is checked; its value does not change how the rest is
    // read.
    if (!JsonForm::wholeNumber(root.value(kVersion)))
        return QStringLiteral("\"version\" is missing or not a whole number");
    if (!root.value(kChats).isArray())
        return QStringLiteral("\"chats\" is missing or not an array");
    Entries entries;
    for (const QJsonValue& element : root.value(kChats).toArray()) {
        // The count of entries so far is also the index of this element, since an earlier one was
        // either appended or ended the decoding: a fault in the third element is reported as entry
        // 2.
        const QString where = QStringLiteral("entry %1 of \"chats\"").arg(entries.size());
        if (!element.isObject())
            return where + QStringLiteral(" is not an object");
        const QJsonObject entry = element.toObject();
        const QJsonValue host = entry.value(kHostId);
        const QJsonValue session = entry.value(kSessionId);
        if (!host.isString() || !session.isString())
            return where + QStringLiteral(" lacks a text \"hostId\" or \"sessionId\"");
        // A missing "controls" fails here because an undefined value is not an object, while an
        // empty object passes and is dropped later by load().
        const std::optional<ChatControls> controls = ChatControls::fromJson(entry.value(kControls));
        if (!controls)
            return where + QStringLiteral(" has no valid \"controls\"");
        entries.append({ChatKey{host.toString(), session.toString()}, *controls});
    }
    return entries;
}

} // namespace

ChatControlsStore::ChatControlsStore(std::optional<QString> path, StoreLog log) : m_path(std::move(path)) {
    // The file must be set up before load(), which returns at once without it.
    if (m_path)
        m_file.emplace(*m_path, std::move(log));
    load();
}

void ChatControlsStore::load() {
    if (!m_file)
        return;
    const std::optional<QByteArray> data = m_file->load();
    if (!data)
        return;
    const auto decoded = decode(*data);
    if (const QString* why = std::get_if<QString>(&decoded)) {
        m_file->damaged(*why);
        return;
    }
    // Entries without picks are skipped so that the map holds only records with picks. If a chat
    // occurs twice, the later entry with picks replaces the earlier one.
    for (const auto& [key, controls] : std::get<Entries>(decoded)) {
        if (controls.hasPicks())
            m_all.insert(key, controls);
    }
}

void ChatControlsStore::save() {
    if (!m_file)
        return;
    // A hash has no dependable order; sorting the keys makes equal picks give the same sequence of
    // entries in the file.
    QList<ChatKey> keys = m_all.keys();
    std::sort(keys.begin(), keys.end());
    QJsonArray chats;
    for (const ChatKey& key : keys) {
        chats.append(QJsonObject{
            {kHostId, key.hostId}, {kSessionId, key.sessionId}, {kControls, m_all.value(key).toJson()}});
    }
    m_file->write(QJsonObject{{kVersion, 1}, {kChats, chats}});
}

void ChatControlsStore::set(const ChatControls& controls, const ChatKey& key) {
    // An unknown chat reads as a record with no picks, so setting an empty record for it counts as
    // no change and writes nothing.
    const ChatControls old = m_all.value(key);
    if (old == controls)
        return;
    if (controls.hasPicks())
        m_all.insert(key, controls);
    else
        m_all.remove(key);
    save();
}

void ChatControlsStore::remove(const ChatKey& key) {
    if (m_all.remove(key))
        save();
}

void ChatControlsStore::removeHost(const QString& hostId) {
    // All chats of the host go in one pass, followed by a single write however many there were.
    const qsizetype removed = m_all.removeIf([&](const auto& it) { return it.key().hostId == hostId; });
    if (removed > 0)
        save();
}

void ChatControlsStore::wipe() {
    m_all.clear();
    if (!m_file)
        return;
    // Emptied on purpose (logout): the kept copy of a damaged file holds the same kind of
    // data and goes too.
    QFile::remove(m_file->path());
    QFile::remove(m_file->keptPath());
    m_file->release();
}

} // namespace tevra
