/*
 * Keeps each chat's picks in memory and mirrors them to a JSON file when a path was given. The
 * constructor loads the file once; after that each real change rewrites it whole through save.
 * Only controls that hold a pick are kept, so a chat without an entry simply has defaults. wipe
 * differs from the removals: it deletes files instead of writing a shorter one.
 */
#include "ChatControlsStore.h"

#include "StoreFile.h"
#include "VersionedDocument.h"

#include <QFile>
#include <QJsonArray>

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

// The entries of a decoded file in file order, or why the whole file is unreadable.
std::variant<Entries, QString> decode(const QByteArray& data) {
    using Entry = std::pair<ChatKey, ChatControls>;
    return VersionedDocument::entries<Entry>(
        data, kChats, [](const QJsonObject& entry) -> std::variant<Entry, QString> {
            const QJsonValue host = entry.value(kHostId);
            const QJsonValue session = entry.value(kSessionId);
            // Both ids are needed to form the key. A returned text is the reason for the
            // rejection, as opposed to an entry.
            if (!host.isString() || !session.isString())
                return QStringLiteral("lacks a text \"hostId\" or \"sessionId\"");
            const std::optional<ChatControls> controls = ChatControls::fromJson(entry.value(kControls));
            if (!controls)
                return QStringLiteral("has no valid \"controls\"");
            return Entry{ChatKey{host.toString(), session.toString()}, *controls};
        });
}

} // namespace

ChatControlsStore::ChatControlsStore(std::optional<QString> path, StoreLog log) : m_path(std::move(path)) {
    // m_file exists only with a path, which is why load, save and wipe test it first; without it
    // the store lives in memory alone.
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
    // The store then starts empty, and the reason is passed to the file object.
    if (const QString* why = std::get_if<QString>(&decoded)) {
        m_file->damaged(*why);
        return;
    }
    for (const auto& [key, controls] : std::get<Entries>(decoded)) {
        // Later entries replace earlier ones with the same key, but one without picks is skipped
        // and so does not clear an earlier one.
        if (controls.hasPicks())
            m_all.insert(key, controls);
    }
}

void ChatControlsStore::save() {
    if (!m_file)
        return;
    QList<ChatKey> keys = m_all.keys();
    // Sorted so that the same picks give the same order in the file, however the table lists them.
    std::sort(keys.begin(), keys.end());
    QJsonArray chats;
    for (const ChatKey& key : keys) {
        chats.append(QJsonObject{
            {kHostId, key.hostId}, {kSessionId, key.sessionId}, {kControls, m_all.value(key).toJson()}});
    }
    m_file->write(QJsonObject{{kVersion, 1}, {kChats, chats}});
}

void ChatControlsStore::set(const ChatControls& controls, const ChatKey& key) {
    // An unknown key reads as default controls, so clearing a chat that has no picks does not
    // write the file.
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
    const qsizetype removed = m_all.removeIf([&](const auto& it) { return it.key().hostId == hostId; });
    // One write covers all chats of the host, and none happens if it had no entries.
    if (removed > 0)
        save();
}

void ChatControlsStore::wipe() {
    // Memory is cleared before the file check, so a store without a path is emptied too.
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
