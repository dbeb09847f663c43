#include "ChatAttachment.h"

#include "LooseJson.h"

namespace tevra {

std::optional<ChatAttachment> ChatAttachment::fromJson(const QJsonObject& json) {
    const auto name = loose::nonEmptyText(json, QStringLiteral("name"));
    if (!name)
        return std::nullopt;
    ChatAttachment a;
    a.name = *name;
    a.kind = loose::textOr(json, QStringLiteral("kind"), QStringLiteral("file"));
    a.path = loose::nonEmptyText(json, QStringLiteral("path"));
    a.size = loose::integer(json, QStringLiteral("size"));
    return a;
}

} // namespace tevra
