#include "ChatMessage.h"

#include "LooseJson.h"

#include <QUuid>

namespace tevra {

namespace {

template <typename T> QList<T> readList(const QJsonObject& json, const QString& key) {
    QList<T> out;
    for (const QJsonObject& o : loose::objects(json, key)) {
        if (auto item = T::fromJson(o))
            out.append(*item);
    }
    return out;
}

} // namespace

std::optional<ChatMessage> ChatMessage::fromJson(const QJsonObject& json) {
    const auto id = loose::nonEmptyText(json, QStringLiteral("id"));
    if (!id)
        return std::nullopt;
    ChatMessage m;
    m.id = *id;
    m.rowKey = *id;
    const QString role = loose::textOr(json, QStringLiteral("role"));
    if (role == QStringLiteral("user") || role == QStringLiteral("system"))
        m.role = role;
    m.text = loose::textOr(json, QStringLiteral("text"));
    m.createdAt = loose::number(json, QStringLiteral("createdAt")).value_or(0);
    m.updatedAt = loose::number(json, QStringLiteral("updatedAt")).value_or(m.createdAt);
    m.origin = loose::textOr(json, QStringLiteral("origin"));
    m.clientMessageId = loose::text(json, QStringLiteral("clientMessageId"));
    if (!m.clientMessageId &&
        (m.id.startsWith(QStringLiteral("u:")) || m.id.startsWith(QStringLiteral("a:"))))
        m.clientMessageId = m.id.mid(2);
    m.status = loose::text(json, QStringLiteral("status"));
    m.statusText = loose::text(json, QStringLiteral("statusText"));
    m.error = loose::text(json, QStringLiteral("error"));
    m.fileChanges = readList<ChatFileChange>(json, QStringLiteral("fileChanges"));
    m.actions = readList<ChatAction>(json, QStringLiteral("actions"));
    m.attachments = readList<ChatAttachment>(json, QStringLiteral("attachments"));
    m.callTurn = loose::boolean(json, QStringLiteral("callTurn"));
    return m;
}

ChatMessage ChatMessage::pending(const QString& text, double at, const QList<ChatAttachment>& attachments) {
    ChatMessage m;
    m.id = QStringLiteral("local:") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    m.rowKey = m.id;
    m.role = QStringLiteral("user");
    m.text = text;
    m.createdAt = at;
    m.updatedAt = at;
    m.origin = QStringLiteral("desktop");
    m.status = QStringLiteral("sending");
    m.attachments = attachments;
    return m;
}

} // namespace tevra
