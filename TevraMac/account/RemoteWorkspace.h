#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace tevra {

// A project folder served by another computer of the account. Identified by `key`.
struct RemoteWorkspace {
    QString key;  // never empty; remote chat connections are named by it
    QString name; // never empty
    std::optional<QString> hostKind;
    QString status; // "online", "connecting", "pairing", "waiting", "error" or "offline"
    std::optional<QString> error;
    qint64 chatsCount = 0;
    std::optional<QString> failure;
    bool checking = false;

    // Absent for this Mac's own folders ("local" true) and without a key.
    static std::optional<RemoteWorkspace> fromJson(const QJsonObject& json);
    // An array, or an object's "workspaces" array; the first workspace of each key wins.
    static QList<RemoteWorkspace> list(const std::optional<QJsonValue>& value);
    // One of the six status words for a host's word (the record's `status` takes the name); an unknown word
    // falls back on `online`.
    static QString statusOf(const std::optional<QString>& word, std::optional<bool> online);

    bool operator==(const RemoteWorkspace&) const = default;
};

} // namespace tevra
