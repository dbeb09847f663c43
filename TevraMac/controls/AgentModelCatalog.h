#pragma once

#include "AgentDefaultModel.h"
#include "AgentModelOption.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tevra {

// One agent's models and reasoning efforts on one host, as "tevra.desktop.agentCatalog"
// reports them. An immutable value, replaced whole by a newer reply.
struct AgentModelCatalog {
    QList<AgentModelOption> models;
    std::optional<AgentDefaultModel> defaultModel;

    // No models and no default: a catalog that has not arrived yet.
    static const AgentModelCatalog& empty();

    // Never fails: entries without a non-empty text "id" and repeated ids are dropped, and a
    // member of the wrong type reads as missing.
    static AgentModelCatalog fromJson(const QJsonObject& reply);

    // The efforts of that model, or with no id those of the default model. Absent when the
    // catalog says nothing about it (unknown id, no default); an empty list means none.
    std::optional<QStringList> efforts(const std::optional<QString>& modelId) const;
    // The first model with that id.
    std::optional<AgentModelOption> find(const std::optional<QString>& modelId) const;

    // The texts of an array, in order, without non-texts, empty texts and repeats.
    static QStringList strings(const QJsonValue& value);

    friend bool operator==(const AgentModelCatalog&, const AgentModelCatalog&) = default;
};

} // namespace tevra
