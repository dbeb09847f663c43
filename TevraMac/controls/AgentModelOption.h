#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace tevra {

// One model an agent offers on a host.
struct AgentModelOption {
    // What the host understands; never empty, unique within one catalog.
    QString id;
    // Shown to the user; never empty (the id when the host gave no name).
    QString displayName;
    QString description;
    bool isDefault = false;
    // Reasoning efforts the model supports, in the host's order, without empty or repeated ones.
    QStringList efforts;
    // A short tag shown beside the model; never an empty string.
    std::optional<QString> badge;

    friend bool operator==(const AgentModelOption&, const AgentModelOption&) = default;
};

} // namespace tevra
