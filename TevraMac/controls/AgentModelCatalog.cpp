/*
 * Turns a host's JSON reply into a catalog value and answers lookups by model id. fromJson
 * collects the usable models first and then settles the default model, falling back on those
 * models when the reply declares none. Lookups scan the list in order and tell "unknown" apart
 * from "none".
 */
#include "AgentModelCatalog.h"

#include "LooseJson.h"

#include <QJsonArray>
#include <QSet>

namespace tevra {

namespace {

const QString kEfforts = QStringLiteral("supportedReasoningEfforts");

// A missing member and one of another type both give an empty text, so callers need a single
// check.
QString textOrEmpty(const QJsonObject& object, const QString& key) {
    const QJsonValue v = object.value(key);
    return v.isString() ? v.toString() : QString();
}

} // namespace

const AgentModelCatalog& AgentModelCatalog::empty() {
    // Built on first use and kept until the program ends, so the returned reference stays valid.
    static const AgentModelCatalog catalog;
    return catalog;
}

QStringList AgentModelCatalog::strings(const QJsonValue& value) {
    QStringList out;
    if (!value.isArray())
        return out;
    const QJsonArray array = value.toArray();
    // The set only answers whether a text was seen; the list keeps the order. ["low", 3, "",
    // "high", "low"] gives "low", "high".
    QSet<QString> taken;
    for (const QJsonValue& element : array) {
        if (!element.isString())
            continue;
        const QString text = element.toString();
        if (text.isEmpty() || taken.contains(text))
            continue;
        taken.insert(text);
        out.append(text);
    }
    return out;
}

AgentModelCatalog AgentModelCatalog::fromJson(const QJsonObject& reply) {
    AgentModelCatalog catalog;
    QSet<QString> ids;
    for (const QJsonObject& entry : loose::objects(reply, QStringLiteral("models"))) {
        const QJsonValue idValue = entry.value(QStringLiteral("id"));
        if (!idValue.isString())
            continue;
        const QString id = idValue.toString();
        if (id.isEmpty() || ids.contains(id))
            continue;
        // The first entry with an id wins whole; a later one with the same id does not fill in its
        // gaps.
        ids.insert(id);
        AgentModelOption option;
        option.id = id;
        option.displayName = textOrEmpty(entry, QStringLiteral("displayName"));
        if (option.displayName.isEmpty())
            option.displayName = id;
        option.description = textOrEmpty(entry, QStringLiteral("description"));
        const QJsonValue isDefault = entry.value(QStringLiteral("isDefault"));
        // Only a JSON true counts; 1 or "true" reads as false.
        option.isDefault = isDefault.isBool() && isDefault.toBool();
        option.efforts = strings(entry.value(kEfforts));
        if (const QString badge = textOrEmpty(entry, QStringLiteral("badge")); !badge.isEmpty())
            option.badge = badge;
        catalog.models.append(std::move(option));
    }

    const QJsonValue declared = reply.value(QStringLiteral("defaultModel"));
    // A declared object beats any isDefault flag, even when empty: {} yields a default with empty
    // texts and no efforts.
    if (declared.isObject()) {
        const QJsonObject object = declared.toObject();
        catalog.defaultModel = AgentDefaultModel{textOrEmpty(object, QStringLiteral("displayName")),
                                                 textOrEmpty(object, QStringLiteral("description")),
                                                 strings(object.value(kEfforts))};
    } else {
        // The first flagged model becomes the default. If none is flagged, defaultModel stays
        // absent.
        for (const AgentModelOption& option : std::as_const(catalog.models)) {
            if (option.isDefault) {
                catalog.defaultModel =
                    AgentDefaultModel{option.displayName, option.description, option.efforts};
                break;
            }
        }
    }
    return catalog;
}

std::optional<QStringList> AgentModelCatalog::efforts(const std::optional<QString>& modelId) const {
    if (!modelId) {
        // Absent and empty differ for the caller: AgentControlsModel keeps a picked effort on an
        // absent answer and drops it on an empty list.
        if (defaultModel)
            return defaultModel->efforts;
        return std::nullopt;
    }
    for (const AgentModelOption& option : models) {
        if (option.id == *modelId)
            return option.efforts;
    }
    return std::nullopt;
}

std::optional<AgentModelOption> AgentModelCatalog::find(const std::optional<QString>& modelId) const {
    if (!modelId)
        return std::nullopt;
    for (const AgentModelOption& option : models) {
        if (option.id == *modelId)
            return option;
    }
    return std::nullopt;
}

} // namespace tevra
