#pragma once

#include "ChatAgentKind.h"
#include "ChatKey.h"

#include <QString>

namespace tevra {

// What the hub asks of the model-catalog and picks model. The hub works without one: then
// catalogs are simply not loaded and only the stored picks are kept in step.
class AgentControlsLink {
public:
    virtual ~AgentControlsLink() = default;
    virtual void load(const QString& hostId, ChatAgentKind agent, const QString& sessionId) = 0;
    // Drops the host's catalogs; its picks stay.
    virtual void forgetLists(const QString& hostId) = 0;
    // Drops the host's catalogs and picks.
    virtual void removeHost(const QString& hostId) = 0;
    // Drops one chat's published picks.
    virtual void removePicks(const ChatKey& key) = 0;
    // Logout: no catalogs, no picks.
    virtual void reset() = 0;
};

} // namespace tevra
