// libFuzzer entry: a host reply read as a createInvitations, a delivery and a pairing reply,
// and its "hosts" (if any) planned as folder hosts.
#include "InvitationPlanner.h"
#include "InvitationReplies.h"
#include "LooseJson.h"
#include "PairingPresentation.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <cstddef>
#include <cstdint>

using namespace tevra;

namespace {

// Parses the input once and gives the same object to the reply readers and, through host snapshots
// built from it, to the planner. The resulting tasks are then checked against those snapshots
// instead of being taken at their word. A fixed time replaces the clock, so the planner and the
// reader get the same time on every replay. Sets of strings are read leniently: a value that is no
// array gives an empty set.
QSet<QString> texts(const QJsonValue& value) {
    QSet<QString> out;
    for (const QJsonValue& v : value.toArray()) {
        // toString() on a number gives an empty string, which would otherwise enter the set as a
        // phone.
        if (v.isString())
            out.insert(v.toString());
    }
    return out;
}

void checkPlan(const QList<InvitationHostSnapshot>& hosts, const QList<InvitationTask>& tasks) {
    for (const InvitationTask& task : tasks) {
        const InvitationHostSnapshot* target = nullptr;
        for (const InvitationHostSnapshot& h : hosts) {
            if (h.id == task.target && h.ready && h.relayUp && !target)
                target = &h;
        }
        // A task needs a ready target with its relay up and at least one phone. Equal counts catch
        // a carrier left over for a phone the task does not list.
        if (!target || task.devices.isEmpty() || task.carriers.size() != task.devices.size())
            __builtin_trap();
        for (qsizetype i = 0; i < task.devices.size(); ++i) {
            const QString& phone = task.devices[i];
            // Strict order proves sorting and uniqueness at once: "b","a" and "a","a" both trap. A
            // phone already paired with the target must not appear either.
            if ((i > 0 && !(task.devices[i - 1] < phone)) || target->paired.contains(phone))
                __builtin_trap();
            const QString carrier = task.carriers.value(phone);
            bool carries = false;
            // The carrier must be another host that is ready and already paired with the phone.
            // Unlike the target, it is not required here to have its relay up.
            for (const InvitationHostSnapshot& h : hosts)
                carries = carries ||
                          (h.id == carrier && h.id != task.target && h.ready && h.paired.contains(phone));
            if (!carries)
                __builtin_trap();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    // Input that is no JSON object gives an empty object here, so the readers below still run.
    const QJsonObject object = doc.object();
    const double now = 1'700'000'000'000;

    if (const auto created =
            InvitationReplies::created(doc.isObject() ? QJsonValue(object) : QJsonValue(), now)) {
        // Whatever the host sent, the end of an invitation is a time the ledger can store.
        if (!std::isfinite(created->expiresAt) || std::fabs(created->expiresAt) > 8.64e15)
            __builtin_trap();
    }
    (void)InvitationReplies::sentCount(object);
    if (const auto sent = loose::number(object, QStringLiteral("sent")))
        (void)InvitationReplies::clampedCount(*sent);
    if (const auto pairing = PairingPresentation::fromPairing(object)) {
        if (pairing->pairingCode.isEmpty() || pairing->invitationJSON.isEmpty())
            __builtin_trap();
    }

    // Folder hosts as the hub lists them: one per id.
    QList<InvitationHostSnapshot> hosts;
    QSet<QString> ids;
    for (const QJsonObject& h : loose::objects(object, QStringLiteral("hosts"))) {
        const QString id = loose::textOr(h, QStringLiteral("id"));
        // The first host with an id wins. With two of one id, checkPlan could pick a different
        // snapshot from the one the planner used.
        if (ids.contains(id))
            continue;
        ids.insert(id);
        hosts.append(InvitationHostSnapshot{
            id, loose::boolean(h, QStringLiteral("ready")), loose::boolean(h, QStringLiteral("relayUp")),
            texts(h.value(QStringLiteral("paired"))), texts(h.value(QStringLiteral("online")))});
    }
    if (!hosts.isEmpty()) {
        const QSet<QString> excluded = texts(object.value(QStringLiteral("excluded")));
        // The lookup answers nothing for each pair, so the plan has no earlier times to go by.
        const auto tasks = InvitationPlanner::plan(
            hosts, [](const QString&, const QString&) { return std::optional<double>(); }, excluded, {}, now);
        checkPlan(hosts, tasks);
        for (const InvitationTask& task : tasks) {
            // checkPlan does not get the excluded set, so that rule is checked here.
            for (const QString& phone : task.devices) {
                if (excluded.contains(phone))
                    __builtin_trap();
            }
        }
    }
    return 0;
}
