/*
 * Builds workspace records from loosely shaped host JSON. `list` finds the elements in either
 * accepted shape, `fromJson` turns each into a record or rejects it, and `statusOf` reduces the
 * host's many status words to a small fixed set. Records that are local or lack a key drop out
 * silently, so one bad element does not spoil the rest.
 */
#include "RemoteWorkspace.h"

#include "AccountText.h"
#include "LooseJson.h"

#include <QHash>
#include <QJsonArray>
#include <QSet>

namespace tevra {

QString RemoteWorkspace::statusOf(const std::optional<QString>& word, std::optional<bool> online) {
    static const QHash<QString, QString> table{
        {QStringLiteral("online"), QStringLiteral("online")},
        {QStringLiteral("connected"), QStringLiteral("online")},
        {QStringLiteral("ready"), QStringLiteral("online")},
        {QStringLiteral("connecting"), QStringLiteral("connecting")},
        {QStringLiteral("reconnecting"), QStringLiteral("connecting")},
        {QStringLiteral("starting"), QStringLiteral("connecting")},
        {QStringLiteral("pairing"), QStringLiteral("pairing")},
        {QStringLiteral("joining"), QStringLiteral("pairing")},
        {QStringLiteral("waiting"), QStringLiteral("waiting")},
        {QStringLiteral("needs_invitation"), QStringLiteral("waiting")},
        {QStringLiteral("error"), QStringLiteral("error")},
        {QStringLiteral("failed"), QStringLiteral("error")},
        {QStringLiteral("refused"), QStringLiteral("error")},
        {QStringLiteral("offline"), QStringLiteral("offline")},
        {QStringLiteral("host_offline"), QStringLiteral("offline")},
        {QStringLiteral("stopped"), QStringLiteral("offline")},
        {QStringLiteral("disconnected"), QStringLiteral("offline")},
    };
    // Only case is normalised here; underscores count, so "Host_Offline" matches and "hostoffline"
    // does not. A missing word looks up the empty string, which is not in the table.
    const auto it = table.constFind(word.value_or(QString()).toLower());
    if (it != table.constEnd())
        return it.value();
    // The flag matters only for words the table lacks: "offline" with `online` true stays
    // "offline", while "busy" with `online` true gives "online". Without a flag the result is
    // "offline".
    return online.value_or(false) ? QStringLiteral("online") : QStringLiteral("offline");
}

std::optional<RemoteWorkspace> RemoteWorkspace::fromJson(const QJsonObject& json) {
    if (loose::optionalBoolean(json, QStringLiteral("local")).value_or(false))
        return std::nullopt;
    const QJsonObject ref = loose::object(json, QStringLiteral("ref")).value_or(QJsonObject());
    // Each field is looked up on its own, first in the record and then in its "ref", so the host
    // id may come from one and the workspace id from the other.
    auto either = [&](const QString& k) {
        auto t = loose::text(json, k);
        return t ? t : loose::text(ref, k);
    };

    // The key is taken from "key", then "workspaceKey", then joined from the two ids: "h1" and
    // "w1" give "h1/w1". A later source is tried only when the earlier one gave no text, so an
    // empty "key" rejects the record instead of falling through.
    std::optional<QString> key = loose::text(json, QStringLiteral("key"));
    if (!key)
        key = loose::text(json, QStringLiteral("workspaceKey"));
    if (!key) {
        const auto host = either(QStringLiteral("hostId"));
        const auto workspace = either(QStringLiteral("workspaceId"));
        if (host && workspace)
            key = *host + QLatin1Char('/') + *workspace;
    }
    if (!key || key->isEmpty())
        return std::nullopt;

    RemoteWorkspace w;
    w.key = *key;
    w.name = AccountText::trimmedSpacesAndLineBreaks(either(QStringLiteral("name")).value_or(QString()));
    // An absent or blank name gets a fixed label, which keeps the rule that `name` is never empty.
    if (w.name.isEmpty())
        w.name = QStringLiteral("Workspace");
    w.hostKind = either(QStringLiteral("hostKind"));
    w.status = statusOf(loose::text(json, QStringLiteral("status")),
                        loose::optionalBoolean(json, QStringLiteral("online")));
    w.error = loose::nonEmptyText(json, QStringLiteral("error"));
    w.failure = loose::nonEmptyText(json, QStringLiteral("failure"));
    // "chatCount" is read only when "chatsCount" holds no number; a count of 0 is a number and
    // stands.
    auto count = loose::number(json, QStringLiteral("chatsCount"));
    if (!count)
        count = loose::number(json, QStringLiteral("chatCount"));
    w.chatsCount = count ? AccountText::clampedInteger(*count) : 0;
    w.checking = loose::optionalBoolean(json, QStringLiteral("checking")).value_or(false);
    return w;
}

QList<RemoteWorkspace> RemoteWorkspace::list(const std::optional<QJsonValue>& value) {
    QList<RemoteWorkspace> out;
    if (!value)
        return out;
    // A value that is neither an array nor an object leaves this empty, and so the result too.
    QList<QJsonObject> elements;
    if (value->isArray())
        elements = loose::objects(*value);
    else if (value->isObject())
        elements = loose::objects(value->toObject(), QStringLiteral("workspaces"));
    QSet<QString> seen;
    for (const QJsonObject& o : std::as_const(elements)) {
        auto w = RemoteWorkspace::fromJson(o);
        // Keys a, b, a give two records, in wire order, with the data of the first a. A rejected
        // element does not reserve its key.
        if (!w || seen.contains(w->key))
            continue;
        // The key has to be recorded before the next line moves the record away.
        seen.insert(w->key);
        out.append(std::move(*w));
    }
    return out;
}

} // namespace tevra
