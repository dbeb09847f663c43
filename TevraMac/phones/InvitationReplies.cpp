#include "InvitationReplies.h"

#include "LooseJson.h"

#include <cmath>
#include <limits>

namespace tevra {

namespace {

// The largest time a date holds (ms since 1970, either way).
constexpr double kMaxTimeMs = 8.64e15;

} // namespace

std::optional<InvitationReplies::Created> InvitationReplies::created(const std::optional<QJsonValue>& reply,
                                                                     double nowMs) {
    if (!reply || !reply->isObject())
        return std::nullopt;
    const QJsonObject object = reply->toObject();
    Created out;
    const QJsonValue invites = object.value(QStringLiteral("invites"));
    if (invites.isObject()) {
        const QJsonObject map = invites.toObject();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            if (it.value().isString())
                out.invites.insert(it.key(), it.value().toString());
        }
    }
    // A time no date can hold would be stored as null and spoil the ledger file.
    out.expiresAt =
        validTime(loose::number(object, QStringLiteral("expiresAt"))).value_or(nowMs + kLifetimeMs);
    out.workspaceName = loose::text(object, QStringLiteral("workspaceName"));
    return out;
}

qint64 InvitationReplies::sentCount(const QJsonObject& reply) {
    const std::optional<double> sent = loose::number(reply, QStringLiteral("sent"));
    return sent ? clampedCount(*sent) : 0;
}

qint64 InvitationReplies::clampedCount(double value) {
    if (std::isnan(value))
        return 0;
    // 2^63 is exact as a double; anything at or past it does not fit.
    if (value >= 9223372036854775808.0)
        return std::numeric_limits<qint64>::max();
    if (value <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(std::trunc(value));
}

std::optional<double> InvitationReplies::validTime(std::optional<double> ms) {
    if (!ms || !std::isfinite(*ms) || std::fabs(*ms) > kMaxTimeMs)
        return std::nullopt;
    return ms;
}

} // namespace tevra
