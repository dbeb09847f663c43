#pragma once

#include "ChatAction.h"
#include "ChatAttachment.h"
#include "ChatFileChange.h"

#include <QJsonObject>
#include <QList>
#include <QSharedData>
#include <QSharedDataPointer>
#include <QString>

#include <optional>

namespace tevra {

// One message of a thread. Identified by `id`; `rowKey` is the identity of its row.
// A thread holds thousands of these: the fields most messages leave at their defaults sit
// behind one shared pointer that stays empty until one of them is set.
struct ChatMessage {
    QString id;
    QString rowKey;
    QString role = QStringLiteral("assistant"); // "user", "assistant" or "system"
    QString text;
    double createdAt = 0;
    double updatedAt = 0;
    QString origin;

    // The id under which the host accepted a message sent by a client.
    std::optional<QString> clientMessageId() const;
    void setClientMessageId(const std::optional<QString>& id);
    // Delivery state; this app writes "sending" and "error".
    const std::optional<QString>& status() const { return rare().status; }
    void setStatus(const std::optional<QString>& status);
    const std::optional<QString>& statusText() const { return rare().statusText; }
    void setStatusText(const std::optional<QString>& text);
    // Why sending failed.
    const std::optional<QString>& error() const { return rare().error; }
    void setError(const std::optional<QString>& error);
    const QList<ChatFileChange>& fileChanges() const { return rare().fileChanges; }
    void setFileChanges(const QList<ChatFileChange>& changes);
    const QList<ChatAction>& actions() const { return rare().actions; }
    void setActions(const QList<ChatAction>& actions);
    const QList<ChatAttachment>& attachments() const { return rare().attachments; }
    void setAttachments(const QList<ChatAttachment>& attachments);
    bool callTurn() const { return rare().callTurn; }
    void setCallTurn(bool callTurn);

    bool isLocal() const { return id.startsWith(QStringLiteral("local:")); }
    bool isSending() const { return status() == QStringLiteral("sending"); }
    bool isFailed() const { return status() == QStringLiteral("error"); }

    // Absent without a non-empty "id".
    static std::optional<ChatMessage> fromJson(const QJsonObject& json);
    // The bubble shown while a message is being sent: a fresh "local:" id, status "sending".
    static ChatMessage pending(const QString& text, double at, const QList<ChatAttachment>& attachments);

    bool operator==(const ChatMessage& other) const;

private:
    struct RareFields {
        std::optional<QString> clientMessageId;
        std::optional<QString> status;
        std::optional<QString> statusText;
        std::optional<QString> error;
        QList<ChatFileChange> fileChanges;
        QList<ChatAction> actions;
        QList<ChatAttachment> attachments;
        bool callTurn = false;

        bool operator==(const RareFields&) const = default;
    };
    struct Rare : QSharedData {
        RareFields fields;
    };

    const RareFields& rare() const;
    RareFields& editRare();

    QSharedDataPointer<Rare> rare_;
    // The client message id is the id after its "u:" or "a:", as read; kept as that rule
    // rather than as a second copy of the id.
    bool clientIdFromId_ = false;
};

} // namespace tevra
