#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace tevra {

// A device (phone) paired with a folder's host, as the application shows it. Identified by `id`.
struct ConnectionStatus {
    QString id;        // never empty
    QString name;      // see displayName(id, model)
    QString transport; // "Local network" or "Relay"
    QString status;    // the host's word; "offline" when it gives none

    // Transport and status, plus the short id for a device that has its own name: its first
    // 8 characters, with "…" where that cut the id (a cut "iphone-15" must not read as
    // "iphone-1"). With `wholeId`, the whole id, for a tooltip.
    QString detail(bool wholeId = false) const;

    // The trimmed model text when it is a non-blank string, else "Phone " and the id's first 8 characters.
    static QString displayName(const QString& id, const QJsonValue& model);
    // The devices of a host's device list, in order; entries without a non-empty text "id" are dropped.
    static QList<ConnectionStatus> list(const QJsonValue& devices);
    static QList<ConnectionStatus> list(const QList<QJsonObject>& devices);

    QJsonObject toJson() const;
    // Strict: every key present with its type, else absent.
    static std::optional<ConnectionStatus> fromJson(const QJsonObject& object);

    bool operator==(const ConnectionStatus&) const = default;
};

} // namespace tevra
