#include "ChatDraft.h"

#include "LooseJson.h"

#include <cmath>

namespace tevra {

std::optional<ChatDraft> ChatDraft::fromJson(const std::optional<QJsonObject>& json) {
    if (!json)
        return std::nullopt;
    ChatDraft draft;
    if (auto t = loose::text(*json, QStringLiteral("text")))
        draft.text = *t;
    else
        draft.text = loose::textOr(*json, QStringLiteral("draftText"));
    // Not finite counts as missing: the time orders the chat list.
    const auto at = loose::number(*json, QStringLiteral("updatedAt"));
    draft.updatedAt = at && std::isfinite(*at) ? *at : 0;
    draft.origin = loose::textOr(*json, QStringLiteral("origin"));
    return draft;
}

} // namespace tevra
