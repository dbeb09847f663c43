// Creating, renaming and deleting chats of ChatHub.
#include "ChatHub.h"

#include "ChatHubError.h"
#include "LooseJson.h"

namespace tevra {

namespace {

constexpr double kChatOpTimeout = 20;

// A reply object whose "ok" is the Boolean false: the host kept things as they were.
bool saysNotOk(const CallResult& r) {
    // A missing or non-object reply is not a refusal, and neither is an "ok" that is absent or of
    // another type, such as 0. The callers then go on as if the host had agreed.
    if (!r.value || !r.value->isObject())
        return false;
    const QJsonValue ok = r.value->toObject().value(QStringLiteral("ok"));
    return ok.isBool() && !ok.toBool();
}

// The failure a reply reports in its "error" entry, if it has one. A host that answers
// with an error in the result (rather than as a protocol error) has not done the work.
std::optional<AppError> errorInReply(const CallResult& r) {
    if (!r.value || !r.value->isObject())
        return std::nullopt;
    const QJsonObject reply = r.value->toObject();
    if (!reply.contains(QStringLiteral("error")))
        return std::nullopt;
    const QJsonValue error = reply.value(QStringLiteral("error"));
    // Null and false mean no error. Anything else counts as a failure, even an empty string or an
    // empty object.
    if (error.isNull() || error.isUndefined() || (error.isBool() && !error.toBool()))
        return std::nullopt;
    // Starts from the general refusal sentence, which stays in place when the host gives no
    // readable text. The text may be the error itself or the "message" of an error object.
    AppError failure = ChatHubError::refused().toAppError();
    QString text = error.isString() ? error.toString() : QString();
    if (text.isEmpty() && error.isObject())
        text = loose::textOr(error.toObject(), QStringLiteral("message"));
    if (!text.trimmed().isEmpty())
        failure.description = text.trimmed();
    return failure;
}

} // namespace

// Changes only the local list and sends nothing to the host. rename uses it twice: to show the new
// name at once and to put the old one back after a failure.
void ChatHub::setTitle(const ChatKey& key, const QString& title) {
    const auto e = entry(key.hostId);
    const qsizetype ci = connectionIndex(key.hostId);
    if (!e || ci < 0)
        return;
    // Reading through as_const keeps the shared Qt lists from detaching, which would copy them
    // just for a lookup.
    const qsizetype at = findChat(*e, std::as_const(connections_)[ci].chats, key.sessionId);
    if (at < 0 || std::as_const(connections_)[ci].chats[at].title == title)
        return;
    // Edited like an event's change: the next list reply brings the host's title back.
    editChat(*e, ci, at).title = title;
    chatChanged(*e, ci, at);
}

// Nothing is added to the list until the host replies, because the session id comes from that
// reply.
void ChatHub::createChat(const QString& hostId, ChatAgentKind agent) {
    if (!isReady(hostId)) {
        setNotice(notReadyNotice(hostId));
        return;
    }
    const QString failurePrefix =
        QStringLiteral("Could not start a ") + ChatSummary::agentName(agent) + QStringLiteral(" chat: ");
    call(hostId, QStringLiteral("tevra.desktop.createChat"), QJsonArray{chatAgentRawValue(agent)},
         kChatOpTimeout, [this, hostId, failurePrefix](CallResult r) {
             std::optional<AppError> failure = r.error;
             std::optional<ChatSummary> chat;
             if (!failure) {
                 // A reply without an error can still lack a usable chat, and that is treated as a
                 // failure too. Past the failure check below, chat therefore holds a value.
                 if (r.value && r.value->isObject())
                     chat = ChatSummary::fromJson(r.value->toObject());
                 if (!chat)
                     failure = ChatHubError::badReply(QStringLiteral("createChat")).toAppError();
             }
             if (failure) {
                 setNotice(failurePrefix + describe(*failure));
                 return;
             }
             // Looked up again here rather than captured before the call, since the connection may
             // have gone or changed its index while the reply was pending.
             const auto e = entry(hostId);
             const qsizetype ci = connectionIndex(hostId);
             if (!e || ci < 0)
                 return;
             const ChatKey key{hostId, chat->sessionId};
             recentlyCreated_.insert(key, Created{*chat, scheduler_->now()});
             // The chat may already be listed by the time this reply arrives; adding it again
             // would show it twice. It is selected in either case.
             if (findChat(*e, std::as_const(connections_)[ci].chats, chat->sessionId) < 0) {
                 QList<ChatSummary>& chats = connections_[ci].chats;
                 // A usable index inserts the chat itself. Without one, the chat is put in front
                 // and the whole list is sorted again.
                 if (e->listIndex.usable()) {
                     e->listIndex.insert(chats, *chat);
                 } else {
                     chats.prepend(*chat);
                     chats = ChatSummary::sortedByActivity(std::move(chats));
                 }
                 emit connectionsChanged();
             }
             select(key);
         });
}

bool ChatHub::titleTooLong(const QString& title) {
    // Counts Unicode code points, not UTF-16 units: an emoji such as U+1F600 counts as one here,
    // while QString::size() would give two. Spaces at the ends do not count.
    return title.trimmed().toUcs4().size() > kMaxTitleLength;
}

// Shows the new name before the host has answered and takes it back if the call fails or is
// refused. An empty name, an unlisted chat or an unchanged name sends nothing.
void ChatHub::rename(const ChatKey& key, const QString& title) {
    const QString trimmed = title.trimmed();
    if (trimmed.isEmpty())
        return;
    if (titleTooLong(trimmed)) {
        setNotice(QStringLiteral("A chat name can have at most %1 characters; this one has %2.")
                      .arg(kMaxTitleLength)
                      .arg(trimmed.toUcs4().size()));
        return;
    }
    const auto listed = summary(key);
    if (!listed || listed->title == trimmed)
        return;
    // Must be read before setTitle overwrites the listed title, as the reply handler needs it to
    // undo the change.
    const QString previous = listed->title;
    setTitle(key, trimmed);
    call(key.hostId, QStringLiteral("tevra.desktop.renameChat"), QJsonArray{key.sessionId, trimmed},
         kChatOpTimeout, [this, key, previous](CallResult r) {
             std::optional<AppError> failure = r.error;
             if (!failure && saysNotOk(r))
                 failure = ChatHubError::refused().toAppError();
             if (!failure)
                 return;
             setTitle(key, previous);
             setNotice(QStringLiteral("Could not rename the chat: ") + describe(*failure));
         });
}

// Unlike rename, this changes nothing locally until the host has replied, so a failed delete
// leaves the chat in place.
void ChatHub::deleteChat(const ChatKey& key) {
    call(key.hostId, QStringLiteral("tevra.desktop.deleteChat"), QJsonArray{key.sessionId}, kChatOpTimeout,
         [this, key](CallResult r) {
             std::optional<AppError> failure = r.error;
             // Checked before errorInReply, so a reply like {"ok": false, "error": "busy"} reloads
             // the list and shows no notice.
             if (!failure && saysNotOk(r)) {
                 refreshChats(key.hostId);
                 return;
             }
             if (!failure)
                 failure = errorInReply(r);
             if (failure) {
                 setNotice(QStringLiteral("Could not delete the chat: ") + describe(*failure));
                 return;
             }
             forgetChat(key);
         });
}

} // namespace tevra
