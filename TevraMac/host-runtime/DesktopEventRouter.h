#pragma once

#include "DesktopEvent.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace tevra {

// Decides what becomes of one "desktop/event" from a host, reading it once.
class DesktopEventRouter {
public:
    struct Route {
        enum class Action {
            Drop,         // unknown type, or no text "type"
            RefreshState, // fetch the host state and raise it as "host.state"
            AgentsStatus, // run the app request "agents.status"
            RuntimeEvent, // raise `eventName` with the whole event as params
            PassThrough,  // hand `desktop` on to onDesktopEvent
        };
        Action action = Action::Drop;
        QString eventName;
        // The event as read, for PassThrough.
        std::optional<DesktopEvent> desktop;
    };

    static Route route(const QJsonObject& event);

private:
    DesktopEventRouter() = delete;
};

} // namespace tevra
