#pragma once

#include "InvitationHostSnapshot.h"
#include "InvitationPair.h"
#include "InvitationTask.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace tevra {

// Which phones are missing on which local folder host, and which other host carries each
// invitation to the phone. A pure function of its arguments.
class InvitationPlanner {
public:
    // The end (ms since 1970) of an invitation already on record for (host, phone).
    using InvitedUntil = std::function<std::optional<double>(const QString& host, const QString& device)>;

    // At most one task per host, in the order of `hosts`; only hosts that are ready with
    // their relay up are targets. `excluded` phones are invited nowhere, `busy` pairs are
    // left alone, and a phone whose invitation to a host ends after `now` is skipped there.
    static QList<InvitationTask> plan(const QList<InvitationHostSnapshot>& hosts,
                                      const InvitedUntil& invitedUntil, const QSet<QString>& excluded,
                                      const QSet<InvitationPair>& busy, double now);

private:
    InvitationPlanner() = delete;
};

} // namespace tevra
