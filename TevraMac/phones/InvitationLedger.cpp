/*
 * Keeps invitations, revocations and owed "revoke all" hosts in memory and mirrors them to a JSON
 * file when a path was given. The constructor loads the file once; after that, reads come from
 * m_contents alone, and a change is made there first and then handed to save(), which writes the
 * whole document again. Without a path, load() and save() return at once, so the same methods work
 * purely in memory. Decoding is all or nothing: one wrong value rejects the file.
 */
#include "InvitationLedger.h"

#include "StoreFile.h"
#include "VersionedDocument.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

namespace tevra {

namespace {

const QString kInvited = QStringLiteral("invited");
const QString kRevoked = QStringLiteral("revoked");
// Absent in files written before hosts could owe a "revoke all": read as none.
const QString kRevokeAllOwed = QStringLiteral("revokeAllOwed");
const QString kPending = QStringLiteral("pending");
const QString kSettled = QStringLiteral("settled");
const QString kAt = QStringLiteral("at");

// How long a settled revocation is kept (30 days, ms).
constexpr double kSettledKeepMs = 2'592'000'000.0;

// Turns one stored entry into a revocation, or gives none if a field is absent or has the wrong
// type. A missing key reads as an undefined value, which fails the same type checks, so absence
// needs no test of its own.
std::optional<InvitationLedger::Revocation> decodeRevocation(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue pending = object.value(kPending);
    const QJsonValue settled = object.value(kSettled);
    const QJsonValue at = object.value(kAt);
    if (!pending.isArray() || !settled.isBool() || !at.isDouble())
        return std::nullopt;
    InvitationLedger::Revocation revocation;
    for (const QJsonValue& host : pending.toArray()) {
        // One host that is not text voids the entry; skipping it would silently forget a host that
        // still has to drop the phone.
        if (!host.isString())
            return std::nullopt;
        revocation.pending.append(host.toString());
    }
    revocation.settled = settled.toBool();
    revocation.at = at.toDouble();
    return revocation;
}

QJsonObject encodeRevocation(const InvitationLedger::Revocation& revocation) {
    return QJsonObject{{kPending, QJsonArray::fromStringList(revocation.pending)},
                       {kSettled, revocation.settled},
                       {kAt, revocation.at}};
}

} // namespace

InvitationLedger::InvitationLedger(std::optional<QString> path, StoreLog log) : m_path(std::move(path)) {
    if (m_path)
        m_file.emplace(*m_path, std::move(log));
    load();
}

// Gives the recorded end even if it has already passed, so callers compare it with the current
// time themselves. Both lookups use constFind, so asking about an unknown host adds no empty entry
// for it.
std::optional<double> InvitationLedger::invitedUntil(const QString& host, const QString& device) const {
    const auto hostIt = m_contents.invited.constFind(host);
    if (hostIt == m_contents.invited.cend())
        return std::nullopt;
    const auto deviceIt = hostIt->constFind(device);
    if (deviceIt == hostIt->cend())
        return std::nullopt;
    return *deviceIt;
}

void InvitationLedger::recordInvitation(const QString& host, const QString& device, double until) {
    // The subscript creates the host's map on its first invitation, and insert replaces an earlier
    // end for the same phone, so the latest call counts even if its end is sooner.
    m_contents.invited[host].insert(device, until);
    save();
}

// The comparison covers the order of the pending hosts and the time too, so the same hosts with a
// new time count as a change and are written.
void InvitationLedger::setRevocation(const QString& device, const std::optional<Revocation>& revocation) {
    const auto it = m_contents.revoked.find(device);
    if (it != m_contents.revoked.end()) {
        if (!revocation)
            m_contents.revoked.erase(it);
        else if (*it == *revocation)
            return;
        else
            *it = *revocation;
        save();
        return;
    }
    if (!revocation)
        return;
    m_contents.revoked.insert(device, *revocation);
    save();
}

void InvitationLedger::setRevokeAllOwed(const QString& host, bool owed) {
    // True when there is nothing to do: owed and already listed, or not owed and not listed. The
    // test also keeps the list free of duplicates.
    if (owed == m_contents.revokeAllOwed.contains(host))
        return;
    if (owed)
        m_contents.revokeAllOwed.append(host);
    else
        m_contents.revokeAllOwed.removeAll(host);
    save();
}

void InvitationLedger::forget(const QString& host) {
    m_contents.invited.remove(host);
    m_contents.revokeAllOwed.removeAll(host);
    for (Revocation& revocation : m_contents.revoked) {
        // A record becomes settled here only if this host was the last one pending: [A, B] without
        // A leaves [B] unsettled, while [A] without A settles. The time stays as recorded, so
        // prune() counts the 30 days from the revocation and not from this moment.
        if (revocation.pending.removeAll(host) > 0 && revocation.pending.isEmpty())
            revocation.settled = true;
    }
    save();
}

void InvitationLedger::prune(double now) {
    bool changed = false;
    for (auto hostIt = m_contents.invited.begin(); hostIt != m_contents.invited.end();) {
        const qsizetype before = hostIt->size();
        // Only an end after now is kept: a NaN end goes too.
        hostIt->removeIf([now](const auto& device) { return !(device.value() > now); });
        if (hostIt->size() == before) {
            ++hostIt;
            continue;
        }
        changed = true;
        // A host left without invitations goes too; erase returns the next position, which is why
        // the loop header does not advance.
        if (hostIt->isEmpty())
            hostIt = m_contents.invited.erase(hostIt);
        else
            ++hostIt;
    }
    // Unsettled records stay however old they are, since a host still has to drop the phone. A
    // settled one recorded at 0 stays while now is 2,592,000,000 and goes one millisecond later.
    const qsizetype removed = m_contents.revoked.removeIf([now](const auto& entry) {
        return entry.value().settled && now - entry.value().at > kSettledKeepMs;
    });
    if (removed > 0)
        changed = true;
    if (changed)
        save();
}

void InvitationLedger::clear() {
    m_contents = Contents{};
    if (m_file) {
        // Emptied on purpose (logout): the kept copy of a damaged file holds the same kind
        // of data and goes too.
        QFile::remove(m_file->keptPath());
        m_file->release();
    }
    save();
}

void InvitationLedger::load() {
    if (!m_file)
        return;
    const std::optional<QByteArray> data = m_file->load();
    if (!data)
        return;
    auto damaged = [&](const QString& why) { m_file->damaged(why); };
    const auto top = VersionedDocument::object(*data);
    if (const QString* why = std::get_if<QString>(&top))
        return damaged(*why);
    const QJsonObject& root = std::get<QJsonObject>(top);
    const QJsonValue invited = root.value(kInvited);
    const QJsonValue revoked = root.value(kRevoked);
    if (!invited.isObject())
        return damaged(QStringLiteral("\"invited\" is missing or not an object"));
    if (!revoked.isObject())
        return damaged(QStringLiteral("\"revoked\" is missing or not an object"));
    // Filled on the side and moved into place at the very end, so a file that turns out damaged
    // halfway leaves no half-read entries in m_contents.
    Contents contents;
    const QJsonObject invitedObject = invited.toObject();
    for (auto hostIt = invitedObject.begin(); hostIt != invitedObject.end(); ++hostIt) {
        if (!hostIt.value().isObject())
            return damaged(QStringLiteral("a host under \"invited\" is not an object"));
        QMap<QString, double>& devices = contents.invited[hostIt.key()];
        const QJsonObject deviceObject = hostIt.value().toObject();
        for (auto deviceIt = deviceObject.begin(); deviceIt != deviceObject.end(); ++deviceIt) {
            if (!deviceIt.value().isDouble())
                return damaged(QStringLiteral("an invitation's end is not a number"));
            devices.insert(deviceIt.key(), deviceIt.value().toDouble());
        }
    }
    const QJsonObject revokedObject = revoked.toObject();
    for (auto it = revokedObject.begin(); it != revokedObject.end(); ++it) {
        const std::optional<Revocation> revocation = decodeRevocation(it.value());
        if (!revocation)
            return damaged(QStringLiteral("a revocation lacks \"pending\", \"settled\" or \"at\", or one of "
                                          "them has the wrong type"));
        contents.revoked.insert(it.key(), *revocation);
    }
    const QJsonValue owed = root.value(kRevokeAllOwed);
    if (!owed.isUndefined()) {
        if (!owed.isArray())
            return damaged(QStringLiteral("\"revokeAllOwed\" is not a list"));
        for (const QJsonValue& host : owed.toArray()) {
            if (!host.isString())
                return damaged(QStringLiteral("a host under \"revokeAllOwed\" is not text"));
            // A host listed twice in the file is taken once, matching what setRevokeAllOwed()
            // keeps.
            if (!contents.revokeAllOwed.contains(host.toString()))
                contents.revokeAllOwed.append(host.toString());
        }
    }
    m_contents = std::move(contents);
}

void InvitationLedger::save() {
    if (!m_file)
        return;
    QJsonObject invited;
    for (auto hostIt = m_contents.invited.cbegin(); hostIt != m_contents.invited.cend(); ++hostIt) {
        QJsonObject devices;
        for (auto deviceIt = hostIt->cbegin(); deviceIt != hostIt->cend(); ++deviceIt)
            devices.insert(deviceIt.key(), deviceIt.value());
        invited.insert(hostIt.key(), devices);
    }
    QJsonObject revoked;
    for (auto it = m_contents.revoked.cbegin(); it != m_contents.revoked.cend(); ++it)
        revoked.insert(it.key(), encodeRevocation(it.value()));
    QJsonObject root{{kInvited, invited}, {kRevoked, revoked}};
    // Left out when empty; load() reads the missing key as no hosts.
    if (!m_contents.revokeAllOwed.isEmpty())
        root.insert(kRevokeAllOwed, QJsonArray::fromStringList(m_contents.revokeAllOwed));
    m_file->write(root);
}

} // namespace tevra
