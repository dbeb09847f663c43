/*
 * Derives an account registration from a local chat connection by parsing the invitation stored in
 * its pairing, then writes that registration as JSON. Every check happens before the record is
 * filled, so a returned value has non-empty host, workspace and session ids.
 */
#include "LocalFolderRef.h"

#include "AccountText.h"
#include "ChatConnection.h"
#include "LooseJson.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace tevra {

std::optional<LocalFolderRef> LocalFolderRef::fromConnection(const ChatConnection& connection) {
    if (connection.remote || !connection.pairing)
        return std::nullopt;
    QJsonParseError parseError{};
    const QJsonDocument doc =
        QJsonDocument::fromJson(connection.pairing->invitationJSON.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject invitation = doc.object();
    // Both account ids must come from this nested object; without them the folder cannot be
    // registered and there is no fallback.
    const auto first = loose::object(invitation, QStringLiteral("localFirst"));
    if (!first)
        return std::nullopt;
    const auto hostId = loose::nonEmptyText(*first, QStringLiteral("hostId"));
    const auto workspaceId = loose::nonEmptyText(*first, QStringLiteral("workspaceId"));
    if (!hostId || !workspaceId)
        return std::nullopt;
    // The pairing's own session id stands in only when "s" gives no text. An "s" read as empty
    // text is kept and then refused below.
    const QString session =
        loose::text(invitation, QStringLiteral("s")).value_or(connection.pairing->sessionId);
    if (session.isEmpty())
        return std::nullopt;

    LocalFolderRef ref;
    ref.connectionId = connection.id;
    ref.hostId = *hostId;
    ref.workspaceId = *workspaceId;
    ref.sessionId = session;
    ref.relayUrl = loose::text(invitation, QStringLiteral("r"));
    ref.name = AccountText::trimmedSpacesAndLineBreaks(loose::textOr(invitation, QStringLiteral("w")));
    // A name of nothing but blanks is empty after trimming, so the connection's name is used, as
    // it stands.
    if (ref.name.isEmpty())
        ref.name = connection.name;
    return ref;
}

// `connectionId` is left out because it has meaning only on this Mac.
QJsonObject LocalFolderRef::wire() const {
    QJsonObject o{
        {QStringLiteral("hostId"), hostId},
        {QStringLiteral("workspaceId"), workspaceId},
        {QStringLiteral("sessionId"), sessionId},
        {QStringLiteral("name"), name},
        {QStringLiteral("hostKind"), QStringLiteral("desktop")},
    };
    if (relayUrl)
        o.insert(QStringLiteral("relayUrl"), *relayUrl);
    return o;
}

} // namespace tevra
