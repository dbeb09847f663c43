/*
 * Reads chat messages from JSON, creates the local ones shown while sending, and keeps the
 * seldom-used fields in a block allocated only on need. Both builders fill the plain members
 * directly and pass the others through setters, which create the block only for a value that
 * differs from the default. Getters go through rare(), which answers with defaults when there is
 * no block, so having no block and having one full of defaults read the same and compare equal.
 * The client message id is either stored in the block or derived from the id, and its getter,
 * setter and the comparison have to agree on which.
 */
#include "ChatMessage.h"

#include "LooseJson.h"

#include <QHash>
#include <QUuid>

#include <cmath>

namespace tevra {

namespace {

// Elements that are not objects, or that T::fromJson rejects, are dropped and the rest keep their
// order, so the result can be shorter than the array.
template <typename T> QList<T> readList(const QJsonObject& json, const QString& key) {
    QList<T> out;
    const QJsonValue value = json.value(key);
    if (!value.isArray())
        return out;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isObject())
            continue;
        if (auto item = T::fromJson(element.toObject()))
            out.append(std::move(*item));
    }
    return out;
}

// A time, or the default when it is missing, mistyped or not finite.
double timeOr(const QJsonObject& json, const QString& key, double fallback) {
    const auto n = loose::number(json, key);
    // A NaN let through would make a message unequal even to its own copy, as the comparison uses
    // != on the times.
    return n && std::isfinite(*n) ? *n : fallback;
}

// Messages of a thread share a handful of origins ("desktop", "phone", "sync", ...): one
// copy of each per thread of reading, up to a bound, instead of one per message.
QString sharedOrigin(QString origin) {
    if (origin.isEmpty())
        return QString();
    // One pool per thread needs no lock. Entries are never removed, so the two limits below bound
    // its size: a 65th distinct origin, or one longer than 64 UTF-16 units, is returned with its
    // own storage.
    thread_local QHash<QString, QString> pool;
    if (auto it = pool.constFind(origin); it != pool.constEnd())
        return it.value();
    if (pool.size() < 64 && origin.size() <= 64)
        pool.insert(origin, origin);
    return origin;
}

} // namespace

const ChatMessage::RareFields& ChatMessage::rare() const {
    static const RareFields none;
    return rare_ ? rare_->fields : none;
}

ChatMessage::RareFields& ChatMessage::editRare() {
    if (!rare_)
        rare_ = new Rare;
    // Non-const access through QSharedDataPointer detaches: a block shared with a copy of this
    // message is cloned first, so the edit stays in this one.
    return rare_->fields;
}

std::optional<QString> ChatMessage::clientMessageId() const {
    // Both prefixes are two characters long: "u:42" gives "42". The result follows the current id,
    // so assigning a new id while the flag is set changes it too.
    if (clientIdFromId_)
        return id.mid(2);
    return rare().clientMessageId;
}

void ChatMessage::setClientMessageId(const std::optional<QString>& value) {
    // Cleared for an absent value as well, or the getter would go on deriving an id from the
    // prefix.
    clientIdFromId_ = false;
    // Without a block an absent value already reads as absent; with one, the old value has to be
    // overwritten. The setters below follow the same rule.
    if (value || rare_)
        editRare().clientMessageId = value;
}

void ChatMessage::setStatus(const std::optional<QString>& value) {
    if (value || rare_)
        editRare().status = value;
}

void ChatMessage::setStatusText(const std::optional<QString>& value) {
    if (value || rare_)
        editRare().statusText = value;
}

void ChatMessage::setError(const std::optional<QString>& value) {
    if (value || rare_)
        editRare().error = value;
}

void ChatMessage::setFileChanges(const QList<ChatFileChange>& value) {
    if (!value.isEmpty() || rare_)
        editRare().fileChanges = value;
}

void ChatMessage::setActions(const QList<ChatAction>& value) {
    if (!value.isEmpty() || rare_)
        editRare().actions = value;
}

void ChatMessage::setAttachments(const QList<ChatAttachment>& value) {
    if (!value.isEmpty() || rare_)
        editRare().attachments = value;
}

void ChatMessage::setCallTurn(bool value) {
    if (value || rare_)
        editRare().callTurn = value;
}

bool ChatMessage::operator==(const ChatMessage& other) const {
    if (id != other.id || rowKey != other.rowKey || role != other.role || text != other.text ||
        createdAt != other.createdAt || updatedAt != other.updatedAt || origin != other.origin)
        return false;
    // A client id kept as the id rule has an empty field: compare the values then.
    if (clientIdFromId_ || other.clientIdFromId_) {
        // With both flags set, the equal ids checked above already give equal client ids. Only the
        // mixed case needs the values: "42" derived from "u:42" equals a stored "42".
        if (clientIdFromId_ != other.clientIdFromId_ && clientMessageId() != other.clientMessageId())
            return false;
    } else if (rare().clientMessageId != other.rare().clientMessageId) {
        return false;
    }
    const RareFields& mine = rare();
    const RareFields& theirs = other.rare();
    // The addresses match when neither message has a block or both share one, which skips the list
    // comparisons. A field added to RareFields must be added here by hand.
    return &mine == &theirs || (mine.status == theirs.status && mine.statusText == theirs.statusText &&
                                mine.error == theirs.error && mine.fileChanges == theirs.fileChanges &&
                                mine.actions == theirs.actions && mine.attachments == theirs.attachments &&
                                mine.callTurn == theirs.callTurn);
}

std::optional<ChatMessage> ChatMessage::fromJson(const QJsonObject& json) {
    const auto id = loose::nonEmptyText(json, QStringLiteral("id"));
    if (!id)
        return std::nullopt;
    ChatMessage m;
    m.id = *id;
    m.rowKey = *id;
    // Always one of three literals: no copy of the wire's text per message.
    const QString role = loose::textOr(json, QStringLiteral("role"));
    // Any other role, or none, keeps the member's default, "assistant".
    if (role == QLatin1String("user"))
        m.role = QStringLiteral("user");
    else if (role == QLatin1String("system"))
        m.role = QStringLiteral("system");
    m.text = loose::textOr(json, QStringLiteral("text"));
    m.createdAt = timeOr(json, QStringLiteral("createdAt"), 0);
    // Falls back to the creation time, so createdAt must be read first.
    m.updatedAt = timeOr(json, QStringLiteral("updatedAt"), m.createdAt);
    m.origin = sharedOrigin(loose::textOr(json, QStringLiteral("origin")));
    // A client id given in the JSON wins over the prefix rule.
    if (auto client = loose::text(json, QStringLiteral("clientMessageId")))
        m.setClientMessageId(*client);
    else
        m.clientIdFromId_ = m.id.startsWith(QStringLiteral("u:")) || m.id.startsWith(QStringLiteral("a:"));
    m.setStatus(loose::text(json, QStringLiteral("status")));
    m.setStatusText(loose::text(json, QStringLiteral("statusText")));
    m.setError(loose::text(json, QStringLiteral("error")));
    m.setFileChanges(readList<ChatFileChange>(json, QStringLiteral("fileChanges")));
    m.setActions(readList<ChatAction>(json, QStringLiteral("actions")));
    m.setAttachments(readList<ChatAttachment>(json, QStringLiteral("attachments")));
    m.setCallTurn(loose::boolean(json, QStringLiteral("callTurn")));
    return m;
}

ChatMessage ChatMessage::pending(const QString& text, double at, const QList<ChatAttachment>& attachments) {
    ChatMessage m;
    // The "local:" prefix is what isLocal() tests.
    m.id = QStringLiteral("local:") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    m.rowKey = m.id;
    m.role = QStringLiteral("user");
    m.text = text;
    m.createdAt = at;
    m.updatedAt = at;
    m.origin = QStringLiteral("desktop");
    m.setStatus(QStringLiteral("sending"));
    m.setAttachments(attachments);
    return m;
}

} // namespace tevra
