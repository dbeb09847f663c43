/*
 * Reads chats of a host's list from loosely typed JSON, keeps them current as messages arrive and
 * puts them in list order. fromJson settles the agent and swaps missing or non-finite times for
 * fallbacks. note then moves lastMessageAt forward and refreshes the preview. sortedByActivity
 * orders by activityAt, which reads that same lastMessageAt, so a noted message can change a
 * chat's place at the next sort.
 */
#include "ChatSummary.h"

#include "ChatPreview.h"
#include "LooseJson.h"

#include <algorithm>
#include <cmath>

namespace tevra {

namespace {

// A time, or absent when it is missing, mistyped or not finite: the list's order needs
// times that compare.
std::optional<double> time(const QJsonObject& json, const QString& key) {
    const auto n = loose::number(json, key);
    return n && std::isfinite(*n) ? n : std::nullopt;
}

// The agent a raw value names, without building the list of agents for each chat read.
std::optional<ChatAgentKind> agentNamed(const QString& raw) {
    if (raw == QLatin1String("claude"))
        return ChatAgentKind::claude;
    if (raw == QLatin1String("codex"))
        return ChatAgentKind::codex;
    if (raw == QLatin1String("copilot"))
        return ChatAgentKind::copilot;
    return std::nullopt;
}

} // namespace

ChatAgentKind ChatSummary::agent() const {
    // A chat not built by fromJson may hold an agentType that names no agent; the session id
    // decides then.
    return agentNamed(agentType).value_or(chatAgentForSessionId(sessionId));
}

QString ChatSummary::agentName(ChatAgentKind kind) {
    switch (kind) {
    case ChatAgentKind::codex:
        return QStringLiteral("Codex");
    case ChatAgentKind::copilot:
        return QStringLiteral("Copilot");
    case ChatAgentKind::claude:
        break;
    }
    return QStringLiteral("Claude");
}

QString ChatSummary::displayTitle() const {
    const QString trimmed = title.trimmed();
    if (!trimmed.isEmpty())
        return trimmed;
    return ChatSummary::agentName(agent()) + QStringLiteral(" chat");
}

double ChatSummary::activityAt() const {
    // A draft without text counts as 0: with createdAt 100, lastMessageAt 250 and an empty draft
    // saved at 300 the result is 250; with text in the draft it is 300.
    const double draftAt = (draft && !draft->text.isEmpty()) ? draft->updatedAt : 0;
    return std::max({createdAt, lastMessageAt, draftAt});
}

void ChatSummary::note(const ChatMessage& message) {
    if (message.origin == QStringLiteral("sync"))
        return;
    // Strictly older messages are dropped but equal times pass, so a message noted again with the
    // same createdAt can still refresh the preview.
    if (message.createdAt < lastMessageAt)
        return;
    lastMessageAt = message.createdAt;
    // The time has moved by now: a system message can lift the chat in the list but leaves the
    // preview as it was.
    if (message.role == QStringLiteral("system"))
        return;
    const QString p = ChatPreview::make(message);
    if (!p.isEmpty())
        preview = p;
}

std::optional<ChatSummary> ChatSummary::fromJson(const QJsonObject& json) {
    const auto sessionId = loose::nonEmptyText(json, QStringLiteral("sessionId"));
    if (!sessionId)
        return std::nullopt;
    ChatSummary s;
    s.sessionId = *sessionId;
    s.chatId = loose::textOr(json, QStringLiteral("chatId"), s.sessionId);
    // One of three literals, never a copy of the wire's text.
    const QString agent = loose::textOr(json, QStringLiteral("agentType"));
    s.agentType = chatAgentRawValue(agentNamed(agent).value_or(chatAgentForSessionId(s.sessionId)));
    s.title = loose::textOr(json, QStringLiteral("title"));
    s.createdAt = time(json, QStringLiteral("createdAt")).value_or(0);
    s.updatedAt = time(json, QStringLiteral("updatedAt")).value_or(s.createdAt);
    s.lastMessageAt = time(json, QStringLiteral("lastMessageAt")).value_or(0);
    s.preview = loose::textOr(json, QStringLiteral("preview"));
    s.working = loose::boolean(json, QStringLiteral("working"));
    s.statusText = loose::textOr(json, QStringLiteral("statusText"));
    const QJsonValue draft = json.value(QStringLiteral("draft"));
    if (draft.isObject())
        s.draft = ChatDraft::fromJson(draft.toObject());
    s.messageCount = loose::integer(json, QStringLiteral("messageCount")).value_or(0);
    s.origin = loose::textOr(json, QStringLiteral("origin"));
    // Stays optional instead of falling back to 0, so an absent time and a time of 0 remain
    // distinct.
    s.deletedAt = time(json, QStringLiteral("deletedAt"));
    return s;
}

QList<ChatSummary> ChatSummary::sortedByActivity(QList<ChatSummary> chats) {
    // Activity computed once per chat: the list can hold thousands of chats.
    QList<std::pair<double, qsizetype>> order;
    order.reserve(chats.size());
    for (qsizetype i = 0; i < chats.size(); ++i)
        order.append({chats[i].activityAt(), i});
    std::stable_sort(order.begin(), order.end(), [&chats](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first > b.first;
        return chats[a.second].sessionId < chats[b.second].sessionId;
    });
    QList<ChatSummary> out;
    out.reserve(chats.size());
    // The moves wait until the sort is over, since its comparator reads session ids from chats.
    // Each index stands in order once, so no chat is moved from twice.
    for (const auto& [at, i] : order)
        out.append(std::move(chats[i]));
    return out;
}

} // namespace tevra
