/*
 * Turns a chat's picks into two JSON shapes and reads one of them back. fromJson() accepts what
 * toJson() writes, so a record survives the round trip through storage. preferences() goes one way
 * only: it puts the picks under a member chosen by the agent and passes the mode on in that
 * agent's own terms.
 */
#include "ChatControls.h"

namespace tevra {

namespace {

const QString kModel = QStringLiteral("model");
const QString kEffort = QStringLiteral("effort");
const QString kMode = QStringLiteral("mode");

// A member that is absent or null reads as not set; any other non-string fails.
bool readOptionalText(const QJsonObject& object, const QString& key, std::optional<QString>& out) {
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) {
        out.reset();
        return true;
    }
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

} // namespace

QJsonObject ChatControls::preferences(ChatAgentKind agent) const {
    QJsonObject controls;
    if (model)
        controls.insert(kModel, *model);
    if (effort)
        controls.insert(kEffort, *effort);
    // Only the exact text "plan" reaches the options; another mode is left out here, though
    // toJson() still stores it.
    const bool plan = mode && *mode == QLatin1String("plan");
    QString member;
    switch (agent) {
    case ChatAgentKind::claude:
        if (plan)
            controls.insert(QStringLiteral("permissionMode"), QStringLiteral("plan"));
        member = QStringLiteral("claudeControls");
        break;
    case ChatAgentKind::codex:
        if (plan)
            controls.insert(kMode, QStringLiteral("plan"));
        member = QStringLiteral("codexControls");
        break;
    case ChatAgentKind::copilot:
        // Plan mode adds nothing for this agent, so a chat whose only pick is mode "plan" ends
        // with empty controls.
        member = QStringLiteral("copilotControls");
        break;
    }
    // Keeps an empty member such as {"codexControls": {}} out of the options.
    if (controls.isEmpty())
        return {};
    return QJsonObject{{member, controls}};
}

QJsonObject ChatControls::toJson() const {
    QJsonObject object;
    if (model)
        object.insert(kModel, *model);
    if (effort)
        object.insert(kEffort, *effort);
    if (mode)
        object.insert(kMode, *mode);
    return object;
}

std::optional<ChatControls> ChatControls::fromJson(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    ChatControls controls;
    // One bad member drops the whole record: {"model": "a", "effort": 3} gives nothing, not a
    // record with the model alone.
    if (!readOptionalText(object, kModel, controls.model) ||
        !readOptionalText(object, kEffort, controls.effort) ||
        !readOptionalText(object, kMode, controls.mode))
        return std::nullopt;
    return controls;
}

} // namespace tevra
