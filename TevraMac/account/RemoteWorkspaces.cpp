/*
 * Unwraps a remote chat event into a connection id and its inner event, so key "h1/w1" is routed
 * to "remote:h1/w1"; a malformed envelope yields nothing.
 */
#include "RemoteWorkspaces.h"

#include "LooseJson.h"

namespace tevra {

std::optional<RemoteWorkspaces::Route> RemoteWorkspaces::route(const QJsonObject& event) {
    const auto key = loose::nonEmptyText(event, QStringLiteral("workspaceKey"));
    if (!key)
        return std::nullopt;
    const auto inner = loose::object(event, QStringLiteral("event"));
    if (!inner || !loose::text(*inner, QStringLiteral("type")))
        return std::nullopt;
    return Route{QStringLiteral("remote:") + *key, *inner};
}

} // namespace tevra
