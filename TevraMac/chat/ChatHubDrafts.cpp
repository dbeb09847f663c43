// Drafts of ChatHub.
#include "ChatHub.h"

#include <QPointer>
#include <QRegularExpression>

#include <algorithm>

namespace tevra {

namespace {

constexpr double kTypingPause = 0.8;
constexpr double kDraftTimeout = 20;

} // namespace

// Returns a copy, so callers must insert it into drafts_ to keep a change. A state built from the
// listed draft has text equal to synced, meaning nothing is waiting to be sent.
ChatHub::DraftState ChatHub::draftState(const ChatKey& key) const {
    if (auto it = drafts_.constFind(key); it != drafts_.constEnd())
        return *it;
    DraftState state;
    if (const auto s = summary(key); s && s->draft) {
        state.text = s->draft->text;
        state.synced = s->draft->text;
        state.remoteUpdatedAt = s->draft->updatedAt;
    }
    return state;
}

void ChatHub::userTyped(const QString& text) {
    composer_->setText(text);
    if (!selection_)
        return;
    const ChatKey key = *selection_;
    DraftState state = draftState(key);
    if (state.text == text)
        return;
    // Each edit replaces the pending timer, so a burst of typing leads to one sync after the
    // pause.
    if (state.timer)
        state.timer->cancel();
    QPointer<ChatHub> guard(this);
    // The key is captured so the draft goes to the chat it was typed in, even if another is
    // selected by then.
    state.timer = scheduler_->schedule(kTypingPause, [guard, key] {
        if (guard)
            guard->syncDraft(key);
    });
    state.text = text;
    drafts_.insert(key, state);
}

void ChatHub::syncDraft(const ChatKey& key) {
    auto it = drafts_.find(key);
    if (it == drafts_.end())
        return;
    // A direct call may come before the timer fires; cancelling it avoids a second run.
    if (it->timer) {
        it->timer->cancel();
        it->timer.reset();
    }
    if (it->text == it->synced)
        return;
    // Text and synced still differ here, so a later call can send the draft.
    if (!isReady(key.hostId))
        return;
    const QString text = it->text;
    call(key.hostId, QStringLiteral("tevra.desktop.setDraft"), QJsonArray{key.sessionId, text}, kDraftTimeout,
         [this, key, text](CallResult r) {
             if (!r.ok())
                 return;
             // Records the text that was sent, not the current one. If "ab" was sent and the user
             // has since typed "abc", the draft still counts as unsent. The entry is looked up
             // again because it may have gone meanwhile.
             if (auto held = drafts_.find(key); held != drafts_.end())
                 held->synced = text;
         });
}

void ChatHub::applyRemoteDraft(const ChatKey& key, const QString& text, double updatedAt,
                               const QString& origin, bool fromList) {
    if (origin == QStringLiteral("desktop"))
        return;
    DraftState state = draftState(key);
    // Also rejects an equal time, so the same remote draft is not applied twice.
    if (!(updatedAt > state.remoteUpdatedAt))
        return;
    // Remote text is taken only when there are no unsent local edits. Otherwise the local text
    // stays and just the time moves on.
    if (state.text == state.synced) {
        state.text = text;
        state.synced = text;
        if (selection_ == key)
            composer_->setText(text);
    }
    state.remoteUpdatedAt = updatedAt;
    drafts_.insert(key, state);
    if (selection_ != key)
        setDraftText(key, state.text);
    if (!fromList) {
        // The listed draft moves the chat in the list as its activity changes, so the list
        // stays in order for the next live message.
        const auto e = entry(key.hostId);
        const qsizetype ci = connectionIndex(key.hostId);
        const qsizetype at =
            e && ci >= 0 ? findChat(*e, std::as_const(connections_)[ci].chats, key.sessionId) : -1;
        const ChatDraft draft{text, updatedAt, origin};
        if (at >= 0 && std::as_const(connections_)[ci].chats[at].draft != draft) {
            editChat(*e, ci, at).draft = draft;
            chatChanged(*e, ci, at);
        }
    }
}

std::optional<QString> ChatHub::draftPreview(const ChatKey& key,
                                             const std::optional<ChatSummary>& chat) const {
    if (selection_ == key)
        return std::nullopt;
    QString text;
    // A held text wins over the listed draft even when it is empty, which gives no preview.
    if (auto it = draftTexts_.constFind(key); it != draftTexts_.constEnd()) {
        text = *it;
    } else {
        const std::optional<ChatSummary> s = chat ? chat : summary(key);
        if (s && s->draft)
            text = s->draft->text;
    }
    static const QRegularExpression breaks(QStringLiteral("\r\n|[\n\v\f\r\u0085\u2028\u2029]"));
    // Empty lines are dropped, so "\n\nHi\nthere" previews as "Hi".
    const QStringList lines = text.split(breaks, Qt::SkipEmptyParts);
    const QString first = lines.isEmpty() ? QString() : lines.first();
    // all_of is true for an empty range, so this covers a draft with no text as well as a blank
    // line.
    if (std::all_of(first.begin(), first.end(), isSpaceOrTab))
        return std::nullopt;
    return first;
}

} // namespace tevra
