/*
 * Runs one pairing renewal per host at a time and publishes its progress through the hub's busy
 * set and error map. A request marks the host busy and clears its last error; the reply either
 * stores the new pairing in the connection or records an error, and then lifts the busy mark.
 */
#include "PairingRegeneration.h"

#include "ChatHub.h"
#include "ChatHubError.h"

#include <QPointer>

namespace tevra {

namespace {

constexpr double kRegenerateTimeout = 35;

} // namespace

PairingRegeneration::PairingRegeneration(ChatHub& hub) : hub_(hub) {}

void PairingRegeneration::setBusy(const QString& hostId, bool busy) {
    // Worked out before the insert below, which would hide whether the host was new. For `busy`
    // false the removal happens right here and reports whether there was anything to remove.
    const bool changed = busy ? !hub_.pairingBusy_.contains(hostId) : hub_.pairingBusy_.remove(hostId);
    if (busy)
        hub_.pairingBusy_.insert(hostId);
    if (changed)
        emit hub_.pairingBusyChanged();
}

void PairingRegeneration::setError(const QString& hostId, const std::optional<QString>& error) {
    const auto it = hub_.pairingErrors_.constFind(hostId);
    const std::optional<QString> current =
        it == hub_.pairingErrors_.cend() ? std::nullopt : std::optional<QString>(*it);
    // Setting the same text, or clearing an absent error, emits no signal.
    if (current == error)
        return;
    if (error)
        hub_.pairingErrors_.insert(hostId, *error);
    else
        hub_.pairingErrors_.remove(hostId);
    emit hub_.pairingErrorsChanged();
}

void PairingRegeneration::regenerate(const QString& hostId) {
    if (hub_.pairingBusy_.contains(hostId) || !hub_.isReady(hostId))
        return;
    setBusy(hostId, true);
    setError(hostId, std::nullopt);
    // Null once this object is destroyed, so a late reply touches nothing.
    QPointer<PairingRegeneration> guard(this);
    hub_.call(hostId, QStringLiteral("tevra.desktop.regeneratePairing"), QJsonArray{}, kRegenerateTimeout,
              [guard, hostId](CallResult r) {
                  if (!guard)
                      return;
                  // A copy, because a reply that succeeded but holds no usable pairing is turned
                  // into an error below.
                  std::optional<AppError> error = r.error;
                  if (!error) {
                      const auto pairing = r.value && r.value->isObject()
                                               ? PairingPresentation::fromPairing(r.value->toObject())
                                               : std::nullopt;
                      if (pairing)
                          guard->hub_.updateConnection(hostId,
                                                       [&](ChatConnection& c) { c.pairing = pairing; });
                      else
                          error = ChatHubError::badReply(QStringLiteral("regeneratePairing")).toAppError();
                  }
                  if (error)
                      guard->setError(hostId, QStringLiteral("Could not regenerate the QR code: ") +
                                                  ChatHub::describe(*error));
                  // Last and on every path through the reply: while the mark stands, regenerate()
                  // refuses the host.
                  guard->setBusy(hostId, false);
              });
}

} // namespace tevra
