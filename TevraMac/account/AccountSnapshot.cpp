/*
 * Turns a host reply of varying shape into one snapshot. The helpers try a nested object first and
 * flat keys otherwise, and give nothing where no usable value is found. Only the status can come
 * from the past: the other fields are read from this reply alone, so a QR code or error it leaves
 * out is gone from the new snapshot. AccountModel uses the result to decide on polling, logging
 * and follow-up requests.
 */
#include "AccountSnapshot.h"

#include "AccountText.h"
#include "LooseJson.h"

namespace tevra {

namespace {

// The order of the keys is their priority. Callers that need more than a present text check for
// emptiness themselves.
std::optional<QString> firstText(const QJsonObject& o, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        if (auto t = loose::text(o, QLatin1String(key)))
            return t;
    }
    return std::nullopt;
}

std::optional<LinkQR> readQr(const QJsonObject& reply) {
    if (const auto q = loose::object(reply, QStringLiteral("qr"))) {
        const QString payload = firstText(*q, {"payload", "text", "value"}).value_or(QString());
        // Once "qr" is an object it decides alone; the flat keys are not tried when its payload is
        // missing.
        if (payload.isEmpty())
            return std::nullopt;
        return LinkQR{payload, AccountSnapshot::date(q->value(QStringLiteral("expiresAt")))};
    }
    const auto payload = firstText(reply, {"qr", "qrPayload"});
    if (!payload || payload->isEmpty())
        return std::nullopt;
    // Presence decides, not usefulness: a qrExpiresAt that cannot be read gives no expiry, even if
    // expiresAt holds a good one. A code without an expiry is never treated as expired by
    // AccountModel.
    const QString expiryKey = reply.contains(QStringLiteral("qrExpiresAt")) ? QStringLiteral("qrExpiresAt")
                                                                            : QStringLiteral("expiresAt");
    const auto expiry = reply.constFind(expiryKey);
    return LinkQR{*payload,
                  expiry == reply.constEnd() ? std::nullopt : AccountSnapshot::date(expiry.value())};
}

std::optional<QString> readLinkingWith(const QJsonObject& reply) {
    std::optional<QString> candidate;
    // A nested object again rules out the flat keys, even when it names nobody.
    if (const auto l = loose::object(reply, QStringLiteral("linking"))) {
        candidate = firstText(*l, {"phoneName", "name", "model"});
        if (!candidate) {
            if (const auto account = loose::object(*l, QStringLiteral("account")))
                candidate = loose::text(*account, QStringLiteral("name"));
        }
    } else {
        candidate = firstText(reply, {"linking", "linkingWith"});
    }
    // Only blanks count as empty here; the name itself is kept as the host wrote it.
    if (!candidate || AccountText::trimmedSpaces(*candidate).isEmpty())
        return std::nullopt;
    return candidate;
}

// An empty text becomes absence, which keeps the field's promise never to be empty when present.
// Values that are neither text nor object are ignored.
std::optional<QString> readError(const QJsonObject& reply) {
    const QJsonValue e = reply.value(QStringLiteral("error"));
    if (e.isString())
        return e.toString().isEmpty() ? std::nullopt : std::optional<QString>(e.toString());
    if (e.isObject())
        return loose::nonEmptyText(e.toObject(), QStringLiteral("message"));
    return std::nullopt;
}

} // namespace

std::optional<QDateTime> AccountSnapshot::date(const std::optional<QJsonValue>& value) {
    if (!value)
        return std::nullopt;
    std::optional<double> ms;
    // Null, arrays and objects never get as far as the number reader and so give no date.
    if (value->isDouble() || value->isBool() || value->isString())
        ms = loose::number(*value);
    qint64 instant = 0;
    if (!ms || !AccountText::toInstant(*ms, instant))
        return std::nullopt;
    // Built in UTC from milliseconds: 1000 is one second past midnight on 1 January 1970.
    return QDateTime::fromMSecsSinceEpoch(instant, Qt::UTC);
}

AccountSnapshot::Reading AccountSnapshot::read(const std::optional<QJsonValue>& reply,
                                               AccountStatus previous) {
    Reading out;
    AccountSnapshot& s = out.snapshot;
    if (!reply || !reply->isObject()) {
        // Differs from an unknown word on purpose: without an object there is nothing to keep a
        // status for, and AccountModel does not poll in this state.
        s.status = AccountStatus::unsupported;
        return out;
    }
    const QJsonObject o = reply->toObject();

    const auto word = firstText(o, {"status", "state"});
    // With previous loggedIn, a reply of {} stays loggedIn, sets statusKept and leaves unknownWord
    // absent; a word that is not recognised is handed back in unknownWord for the log.
    if (const auto status = accountStatusFromWire(word)) {
        s.status = *status;
    } else {
        s.status = previous;
        out.statusKept = true;
        out.unknownWord = word;
    }
    s.qr = readQr(o);
    s.linkingWith = readLinkingWith(o);
    if (const auto account = loose::object(o, QStringLiteral("account")))
        s.profile = AccountProfile::fromJson(*account);
    // Entries that LinkedPhone cannot read are left out, and the others keep their order.
    for (const QJsonObject& p : loose::objects(o, QStringLiteral("phones"))) {
        if (auto phone = LinkedPhone::fromJson(p))
            s.phones.append(std::move(*phone));
    }
    // A missing device becomes an empty object, so the same lookups fall through to the flat keys
    // of the reply.
    const QJsonObject device = loose::object(o, QStringLiteral("device")).value_or(QJsonObject());
    s.deviceId = firstText(device, {"deviceId", "id"}).value_or(loose::textOr(o, QStringLiteral("deviceId")));
    s.deviceName =
        loose::text(device, QStringLiteral("name")).value_or(loose::textOr(o, QStringLiteral("deviceName")));
    s.error = readError(o);
    return out;
}

// For callers that need no word on whether the status was kept; that information is dropped here.
AccountSnapshot AccountSnapshot::fromReply(const std::optional<QJsonValue>& reply, AccountStatus previous) {
    return read(reply, previous).snapshot;
}

} // namespace tevra
