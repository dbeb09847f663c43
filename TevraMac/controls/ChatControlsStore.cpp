#include "ChatControlsStore.h"

#include "JsonForm.h"
#include "StoreFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace tevra {

namespace {

const QString kVersion = QStringLiteral("version");
const QString kChats = QStringLiteral("chats");
const QString kHostId = QStringLiteral("hostId");
const QString kSessionId = QStringLiteral("sessionId");
const QString kControls = QStringLiteral("controls");

// The entries of a decoded file in file order, or absent when any required member is
// missing or mistyped.
std::optional<QList<std::pair<ChatKey, ChatControls>>> decode(const QByteArray& data) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject root = document.object();
    if (!JsonForm::wholeNumber(root.value(kVersion)) || !root.value(kChats).isArray())
        return std::nullopt;
    QList<std::pair<ChatKey, ChatControls>> entries;
    for (const QJsonValue& element : root.value(kChats).toArray()) {
        if (!element.isObject())
            return std::nullopt;
        const QJsonObject entry = element.toObject();
        const QJsonValue host = entry.value(kHostId);
        const QJsonValue session = entry.value(kSessionId);
        if (!host.isString() || !session.isString())
            return std::nullopt;
        const std::optional<ChatControls> controls = ChatControls::fromJson(entry.value(kControls));
        if (!controls)
            return std::nullopt;
        entries.append({ChatKey{host.toString(), session.toString()}, *controls});
    }
    return entries;
}

} // namespace

ChatControlsStore::ChatControlsStore(std::optional<QString> path) : m_path(std::move(path)) {
    load();
}

void ChatControlsStore::load() {
    if (!m_path)
        return;
    const std::optional<QByteArray> data = StoreFile::read(*m_path);
    if (!data)
        return;
    const auto entries = decode(*data);
    if (!entries) {
        m_damaged = true;
        return;
    }
    for (const auto& [key, controls] : *entries) {
        if (controls.hasPicks())
            m_all.insert(key, controls);
    }
}

void ChatControlsStore::save() {
    if (!m_path)
        return;
    QList<ChatKey> keys = m_all.keys();
    std::sort(keys.begin(), keys.end());
    QJsonArray chats;
    for (const ChatKey& key : keys) {
        chats.append(QJsonObject{
            {kHostId, key.hostId}, {kSessionId, key.sessionId}, {kControls, m_all.value(key).toJson()}});
    }
    if (StoreFile::writeJson(*m_path, QJsonObject{{kVersion, 1}, {kChats, chats}}, m_damaged))
        m_damaged = false;
}

void ChatControlsStore::set(const ChatControls& controls, const ChatKey& key) {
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
    if (removed > 0)
        save();
}

void ChatControlsStore::wipe() {
    m_all.clear();
    if (!m_path)
        return;
    QFile::remove(*m_path);
    // The kept copy of a damaged file holds the same kind of data.
    QFile::remove(*m_path + QStringLiteral(".bad"));
    m_damaged = false;
}

} // namespace tevra
