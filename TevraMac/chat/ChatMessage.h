#pragma once

#include "ChatAction.h"
#include "ChatAttachment.h"
#include "ChatFileChange.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace tevra {

// One message of a thread. Identified by `id`; `rowKey` is the identity of its row.
struct ChatMessage {
    QString id;
    QString rowKey;
    QString role = QStringLiteral("assistant"); // "user", "assistant" or "system"
    QString text;
    double createdAt = 0;
    double updatedAt = 0;
    QString origin;
    std::optional<QString> clientMessageId;
    std::optional<QString> status; // this app writes "sending" and "error"
    std::optional<QString> statusText;
    std::optional<QString> error;
    QList<ChatFileChange> fileChanges;
    QList<ChatAction> actions;
    QList<ChatAttachment> attachments;
    bool callTurn = false;

    bool isLocal() const { return id.startsWith(QStringLiteral("local:")); }
    bool isSending() const { return status && *status == QStringLiteral("sending"); }
    bool isFailed() const { return status && *status == QStringLiteral("error"); }

    // Absent without a non-empty "id".
    static std::optional<ChatMessage> fromJson(const QJsonObject& json);
    // The bubble shown while a message is being sent: a fresh "local:" id, status "sending".
    static ChatMessage pending(const QString& text, double at, const QList<ChatAttachment>& attachments);

    bool operator==(const ChatMessage&) const = default;
};

} // namespace tevra
