#pragma once

#include <QString>
#include <QStringList>

namespace tevra {

// What a catalog says about the agent's default model.
struct AgentDefaultModel {
    QString displayName;
    QString description;
    QStringList efforts;

    friend bool operator==(const AgentDefaultModel&, const AgentDefaultModel&) = default;
};

} // namespace tevra
