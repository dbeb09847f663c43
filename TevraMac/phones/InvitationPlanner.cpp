/*
 * Works out which invitations are due: it gathers the phones paired with some host, then for each
 * reachable host lists those it lacks and picks another host to carry each invitation. A phone
 * without a usable carrier is left out, and a host with no phone left to invite gets no task.
 */
#include "InvitationPlanner.h"

#include <algorithm>

namespace tevra {

QList<InvitationTask> InvitationPlanner::plan(const QList<InvitationHostSnapshot>& hosts,
                                              const InvitedUntil& invitedUntil, const QSet<QString>& excluded,
                                              const QSet<InvitationPair>& busy, double now) {
    QSet<QString> known;
    for (const InvitationHostSnapshot& host : hosts)
        known.unite(host.paired);
    known.subtract(excluded);

    QList<InvitationTask> tasks;
    for (const InvitationHostSnapshot& target : hosts) {
        if (!target.ready || !target.relayUp)
            continue;
        QStringList missing;
        for (const QString& phone : std::as_const(known)) {
            if (!target.paired.contains(phone))
                missing.append(phone);
        }
        // The order of a set is unspecified; sorting makes the order of phones in a task
        // repeatable.
        std::sort(missing.begin(), missing.end());

        InvitationTask task;
        task.target = target.id;
        for (const QString& phone : std::as_const(missing)) {
            if (busy.contains(InvitationPair{target.id, phone}))
                continue;
            if (invitedUntil) {
                const std::optional<double> until = invitedUntil(target.id, phone);
                if (until && *until > now)
                    continue;
            }
            const InvitationHostSnapshot* carrier = nullptr;
            for (const InvitationHostSnapshot& candidate : hosts) {
                if (candidate.id == target.id || !candidate.ready || !candidate.paired.contains(phone))
                    continue;
                // A host where the phone is connected now wins and ends the search; otherwise the
                // first ready host paired with it serves. With A and B both paired and the phone
                // online only on B, A is noted first and then replaced by B.
                if (candidate.online.contains(phone)) {
                    carrier = &candidate;
                    break;
                }
                if (!carrier)
                    carrier = &candidate;
            }
            if (!carrier)
                continue;
            task.devices.append(phone);
            task.carriers.insert(phone, carrier->id);
        }
        if (!task.devices.isEmpty())
            tasks.append(std::move(task));
    }
    return tasks;
}

} // namespace tevra
