#include "ChatAction.h"

#include "LooseJson.h"

namespace tevra {

std::optional<ChatAction> ChatAction::fromJson(const QJsonObject& json) {
    ChatAction a;
    a.label = loose::textOr(json, QStringLiteral("label"));
    a.prompt = loose::textOr(json, QStringLiteral("prompt"), a.label);
    if (a.label.isEmpty() || a.prompt.isEmpty())
        return std::nullopt;
    return a;
}

} // namespace tevra
