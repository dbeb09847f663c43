/*
 * Turns a host's loosely typed device list into rows for display, and converts rows to and from
 * JSON. list() is lenient and fills gaps with defaults, while fromJson() gives up the whole object
 * once its reader reports a failure. The name list() stores comes from displayName(), and detail()
 * later compares it with the generated form to decide whether the id still needs showing.
 */
#include "ConnectionStatus.h"

#include "LooseJson.h"
#include "StrictJsonReader.h"

namespace tevra {

namespace {

const QString kSeparator = QStringLiteral(" \u00B7 ");

// left() returns a shorter id whole, so "ab12" stays "ab12".
QString shortId(const QString& id) {
    return id.left(8);
}

QString generatedName(const QString& id) {
    return QStringLiteral("Phone ") + shortId(id);
}

} // namespace

QString ConnectionStatus::detail(bool wholeId) const {
    const QString base = transport + kSeparator + status;
    // A generated name already shows the start of the id: "a1b2c3d4e5" is named "Phone a1b2c3d4",
    // so repeating it would add nothing.
    if (name == generatedName(id) && !wholeId)
        return base;
    if (wholeId || id.size() <= 8)
        return base + kSeparator + id;
    return base + kSeparator + shortId(id) + QChar(0x2026);
}

QString ConnectionStatus::displayName(const QString& id, const QJsonValue& model) {
    if (model.isString()) {
        const QString trimmed = model.toString().trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return generatedName(id);
}

QList<ConnectionStatus> ConnectionStatus::list(const QJsonValue& devices) {
    return list(loose::objects(devices));
}

QList<ConnectionStatus> ConnectionStatus::list(const QList<QJsonObject>& devices) {
    QList<ConnectionStatus> result;
    for (const QJsonObject& device : devices) {
        const std::optional<QString> id = loose::nonEmptyText(device, QStringLiteral("id"));
        if (!id)
            continue;
        ConnectionStatus status;
        status.id = *id;
        status.name = displayName(*id, device.value(QStringLiteral("model")));
        // Only the exact word "lan" means the local network; other values read as "Relay".
        status.transport = loose::text(device, QStringLiteral("transport")) == QStringLiteral("lan")
                               ? QStringLiteral("Local network")
                               : QStringLiteral("Relay");
        status.status = loose::textOr(device, QStringLiteral("status"), QStringLiteral("offline"));
        // Entries are not compared with one another, so two with the same id give two rows.
        result.append(status);
    }
    return result;
}

QJsonObject ConnectionStatus::toJson() const {
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("transport"), transport},
        {QStringLiteral("status"), status},
    };
}

std::optional<ConnectionStatus> ConnectionStatus::fromJson(const QJsonObject& object) {
    StrictJsonReader r(object);
    ConnectionStatus s;
    s.id = r.text("id");
    s.name = r.text("name");
    s.transport = r.text("transport");
    s.status = r.text("status");
    // Checked once after the four reads, so a partly filled `s` is not returned.
    if (!r.ok())
        return std::nullopt;
    return s;
}

} // namespace tevra
