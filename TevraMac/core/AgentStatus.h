#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace tevra {

// One agent command-line tool as the host reports it. Identified by `id`.
struct AgentStatus {
    QString id; // "claude", "codex" or "copilot"
    QString name;
    bool installed = false;
    bool authenticated = false;
    bool canSignOut = false;
    QString detail;
    QString state; // "checking" until the host's first report

    QJsonObject toJson() const;
    // Strict: every key present with its type, else absent.
    static std::optional<AgentStatus> fromJson(const QJsonObject& object);

    bool operator==(const AgentStatus&) const = default;
};

} // namespace tevra
