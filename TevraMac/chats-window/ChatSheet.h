#pragma once

#include <QString>

namespace tevra {

// The one sheet the chats page shows. Equal when the case and the host id are equal.
struct ChatSheet {
    enum class Kind { link, phones, connectComputer, logout };

    Kind kind = Kind::logout;
    QString hostId; // link and phones only

    static ChatSheet link(const QString& hostId) { return ChatSheet{Kind::link, hostId}; }
    static ChatSheet phones(const QString& hostId) { return ChatSheet{Kind::phones, hostId}; }
    static ChatSheet connectComputer() { return ChatSheet{Kind::connectComputer, {}}; }
    static ChatSheet logout() { return ChatSheet{Kind::logout, {}}; }

    // "link:" or "phones:" followed by the host id, "connectComputer", "logout".
    QString id() const;

    friend bool operator==(const ChatSheet&, const ChatSheet&) = default;
};

} // namespace tevra
