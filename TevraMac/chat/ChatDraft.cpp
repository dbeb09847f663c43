#include "ChatDraft.h"

#include "LooseJson.h"

namespace tevra {

std::optional<ChatDraft> ChatDraft::fromJson(const std::optional<QJsonObject>& json) {
    if (!json)
        return std::nullopt;
    ChatDraft draft;
    if (auto t = loose::text(*json, QStringLiteral("text")))
        draft.text = *t;
    else
        draft.text = loose::textOr(*json, QStringLiteral("draftText"));
    draft.updatedAt = loose::number(*json, QStringLiteral("updatedAt")).value_or(0);
    draft.origin = loose::textOr(*json, QStringLiteral("origin"));
    return draft;
}

} // namespace tevra
