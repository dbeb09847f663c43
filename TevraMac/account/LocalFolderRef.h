#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace tevra {

struct ChatConnection;

// One of this Mac's own folders as registered with the account.
struct LocalFolderRef {
    QString connectionId; // the local chat connection it was made from; not sent
    QString hostId;       // never empty
    QString workspaceId;  // never empty
    QString sessionId;    // never empty
    std::optional<QString> relayUrl;
    QString name;

    // From a local connection whose pairing offer carries the account's "localFirst" ids.
    static std::optional<LocalFolderRef> fromConnection(const ChatConnection& connection);
    // "hostId", "workspaceId", "sessionId", "name", "hostKind" "desktop", and "relayUrl" when set.
    QJsonObject wire() const;

    bool operator==(const LocalFolderRef&) const = default;
};

} // namespace tevra
