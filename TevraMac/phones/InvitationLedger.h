#pragma once

#include "StoreFile.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace tevra {

// Which phone was invited to which local folder host and until when, and on which hosts
// a revoked phone still has to be removed; kept in "invitations.json" across launches.
// Times are milliseconds since 1970 as doubles. Main thread only; the contents in memory
// stay the truth for the run, and file failures go to the log (a file that could not be read
// or decoded is kept as "invitations.json.bad" before it is replaced, or not replaced).
class InvitationLedger {
public:
    struct Revocation {
        // Hosts on which the device has still to be revoked, in the order given.
        QStringList pending;
        bool settled = false;
        // When the revocation was recorded (ms).
        double at = 0;

        friend bool operator==(const Revocation&, const Revocation&) = default;
    };

    // No path: an in-memory ledger that never touches the disk. With a path the file is
    // loaded; a missing, unreadable or damaged file gives an empty ledger.
    explicit InvitationLedger(std::optional<QString> path = std::nullopt, StoreLog log = {});

    InvitationLedger(const InvitationLedger&) = delete;
    InvitationLedger& operator=(const InvitationLedger&) = delete;

    const std::optional<QString>& url() const { return m_path; }

    std::optional<double> invitedUntil(const QString& host, const QString& device) const;
    const QMap<QString, Revocation>& revoked() const { return m_contents.revoked; }
    // Hosts that were down when every phone was disconnected: each still owes a "revoke
    // all". Kept in the file, so a restart before the host comes up does not forget it.
    const QStringList& revokeAllOwed() const { return m_contents.revokeAllOwed; }

    void recordInvitation(const QString& host, const QString& device, double until);
    // Stores the device's revocation, or removes it with none; writes only on change.
    void setRevocation(const QString& device, const std::optional<Revocation>& revocation);
    // Adds or removes a host that owes a "revoke all"; writes only on change.
    void setRevokeAllOwed(const QString& host, bool owed);
    // Drops the host's invitations, its place in pending revocations and what it owes.
    void forget(const QString& host);
    // Drops invitations that have ended and settled revocations older than 30 days.
    void prune(double now);
    void clear();

private:
    struct Contents {
        QMap<QString, QMap<QString, double>> invited;
        QMap<QString, Revocation> revoked;
        QStringList revokeAllOwed;

        friend bool operator==(const Contents&, const Contents&) = default;
    };

    void load();
    void save();

    std::optional<QString> m_path;
    std::optional<StoreFile> m_file;
    Contents m_contents;
};

} // namespace tevra
