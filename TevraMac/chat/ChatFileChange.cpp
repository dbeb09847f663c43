#include "ChatFileChange.h"

#include "LooseJson.h"

namespace tevra {

std::optional<ChatFileChange> ChatFileChange::fromJson(const QJsonObject& json) {
    const auto path = loose::nonEmptyText(json, QStringLiteral("path"));
    if (!path)
        return std::nullopt;
    ChatFileChange c;
    c.path = *path;
    c.action = loose::textOr(json, QStringLiteral("action"), QStringLiteral("modified"));
    c.additions = loose::integer(json, QStringLiteral("additions")).value_or(0);
    c.deletions = loose::integer(json, QStringLiteral("deletions")).value_or(0);
    return c;
}

} // namespace tevra
