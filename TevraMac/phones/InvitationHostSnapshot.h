#pragma once

#include <QSet>
#include <QString>

namespace tevra {

// One local folder host as the invitation planner sees it.
struct InvitationHostSnapshot {
    QString id;
    // The host runs and answers requests.
    bool ready = false;
    // Its connection to the relay is up.
    bool relayUp = false;
    // Phones the host reports as paired, and those of them connected now.
    QSet<QString> paired;
    QSet<QString> online;

    friend bool operator==(const InvitationHostSnapshot&, const InvitationHostSnapshot&) = default;
};

} // namespace tevra
