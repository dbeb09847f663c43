#pragma once

#include <QJsonObject>
#include <QString>

namespace tevra {

// Decides what becomes of one "desktop/event" from a host.
class DesktopEventRouter {
public:
    struct Route {
        enum class Action {
            Drop,         // unknown type, or no text "type"
            RefreshState, // fetch the host state and raise it as "host.state"
            AgentsStatus, // run the app request "agents.status"
            RuntimeEvent, // raise `eventName` with the whole event as params
            PassThrough,  // hand the event unchanged to onDesktopEvent
        };
        Action action = Action::Drop;
        QString eventName;
    };

    static Route route(const QJsonObject& event);

private:
    DesktopEventRouter() = delete;
};

} // namespace tevra
