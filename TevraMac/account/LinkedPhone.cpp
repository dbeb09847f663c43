/*
 * Reads a phone record from loose JSON and derives the two lines of text that describe it. Only a
 * missing id rejects the record; other fields fall back to empty, offline or absent.
 */
#include "LinkedPhone.h"

#include "AccountText.h"
#include "LooseJson.h"

#include <cmath>

namespace tevra {

std::optional<LinkedPhone> LinkedPhone::fromJson(const QJsonObject& json) {
    // "id" is consulted only when "deviceId" yields no text at all; an empty "deviceId" text does
    // not fall through to it.
    const auto id = loose::text(json, QStringLiteral("deviceId"))
                        ? loose::text(json, QStringLiteral("deviceId"))
                        : loose::text(json, QStringLiteral("id"));
    if (!id || id->isEmpty())
        return std::nullopt;
    LinkedPhone p;
    p.deviceId = *id;
    p.name = AccountText::trimmedSpacesAndLineBreaks(loose::textOr(json, QStringLiteral("name")));
    p.model = AccountText::trimmedSpacesAndLineBreaks(loose::textOr(json, QStringLiteral("model")));
    // An explicit boolean outranks the status word: "online" false with status "connected" stays
    // offline.
    if (const auto online = loose::optionalBoolean(json, QStringLiteral("online"))) {
        p.online = *online;
    } else {
        const auto status = loose::text(json, QStringLiteral("status"));
        p.online = status && (*status == QLatin1String("online") || *status == QLatin1String("connected"));
    }
    // A time that is not a finite number is no time; it would also never compare equal.
    if (const auto seen = loose::number(json, QStringLiteral("lastSeenAt")); seen && std::isfinite(*seen))
        p.lastSeenAt = *seen;
    return p;
}

QString LinkedPhone::title() const {
    if (!name.isEmpty())
        return name;
    if (!model.isEmpty())
        return model;
    return QStringLiteral("Phone ") + AccountText::leadingCharacters(deviceId, 8);
}

std::optional<QString> LinkedPhone::subtitle() const {
    // Without a name the title already shows the model, so repeating it here would print it twice.
    if (name.isEmpty() || model.isEmpty() || model == name)
        return std::nullopt;
    return model;
}

} // namespace tevra
