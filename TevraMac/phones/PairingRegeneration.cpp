/*
 * Asks a host for a new pairing offer and turns the answer into state of the phones model. The
 * request marks the host busy and clears its last error; the reply then either replaces the host's
 * pairing or becomes an error text, and the busy mark goes last.
 */
#include "PairingRegeneration.h"

#include "ChatHubError.h"
#include "PhoneHosts.h"
#include "PhonesModel.h"

#include <QPointer>

namespace tevra {

namespace {

constexpr double kRegenerateTimeout = 35;

} // namespace

PairingRegeneration::PairingRegeneration(PhonesModel& phones) : phones_(phones) {}

void PairingRegeneration::regenerate(const QString& hostId) {
    PhoneHosts& hosts = phones_.hosts();
    // The busy mark doubles as the lock: a second request for the same host ends here until the
    // mark is gone.
    if (phones_.pairingBusy().contains(hostId) || !hosts.isReady(hostId))
        return;
    phones_.setPairingBusy(hostId, true);
    phones_.setPairingError(hostId, std::nullopt);
    QPointer<PairingRegeneration> guard(this);
    hosts.call(hostId, QStringLiteral("tevra.desktop.regeneratePairing"), QJsonArray{}, kRegenerateTimeout,
               [guard, hostId](CallResult r) {
                   if (!guard)
                       return;
                   PhonesModel& phones = guard->phones_;
                   std::optional<AppError> error = r.error;
                   if (!error) {
                       const auto pairing = r.value && r.value->isObject()
                                                ? PairingPresentation::fromPairing(r.value->toObject())
                                                : std::nullopt;
                       // A reply that carries no error but yields no pairing is reported as a bad
                       // reply, and setPairing is not called.
                       if (pairing)
                           phones.hosts().setPairing(hostId, *pairing);
                       else
                           error = ChatHubError::badReply(QStringLiteral("regeneratePairing")).toAppError();
                   }
                   if (error)
                       phones.setPairingError(hostId, QStringLiteral("Could not regenerate the QR code: ") +
                                                          describeError(*error));
                   // Cleared after the outcome is stored, so listeners to the busy signal already
                   // find the new pairing or error.
                   phones.setPairingBusy(hostId, false);
               });
}

} // namespace tevra
