#pragma once

#include "AppError.h"

#include <QString>

namespace tevra {

// The chat hub's own errors, each with its user sentence.
class ChatHubError {
public:
    enum class Kind { hostNotReady = 0, badReply = 1, hostGone = 2, unknownChat = 3, refused = 4 };

    static ChatHubError hostNotReady(QString name) {
        return ChatHubError(Kind::hostNotReady, std::move(name));
    }
    static ChatHubError badReply(QString what) { return ChatHubError(Kind::badReply, std::move(what)); }
    static ChatHubError hostGone() { return ChatHubError(Kind::hostGone, {}); }
    static ChatHubError unknownChat() { return ChatHubError(Kind::unknownChat, {}); }
    static ChatHubError refused() { return ChatHubError(Kind::refused, {}); }

    Kind kind() const { return kind_; }
    const QString& payload() const { return payload_; }
    QString errorDescription() const;
    // AppError{"ChatHubError", code = the Kind's value, detail = payload, description}.
    AppError toAppError() const;

    bool operator==(const ChatHubError&) const = default;

private:
    ChatHubError(Kind kind, QString payload) : kind_(kind), payload_(std::move(payload)) {}

    Kind kind_;
    QString payload_;
};

// The user text of any error: its description, else its detail.
QString describeError(const AppError& error);

} // namespace tevra
