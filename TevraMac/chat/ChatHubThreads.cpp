// Thread loading, paging and live updates of ChatHub.
#include "ChatHub.h"

#include "ChatHubError.h"
#include "LooseJson.h"

#include <QPointer>

namespace tevra {

namespace {

constexpr double kMessagesTimeout = 30;
constexpr int kPageSize = 60;
constexpr qsizetype kCacheSize = 8;
// In seconds, counted from the first request; see reloadThreadSoon.
constexpr double kReloadDebounce = 0.3;

struct Page {
    QList<ChatMessage> messages;
    bool hasMore = false;
};

// Empty only when the reply is not an object, which requestPage reports as a bad reply. A message
// that cannot be read is skipped, so one bad entry does not cost the whole page.
std::optional<Page> readPage(const CallResult& r) {
    if (!r.value || !r.value->isObject())
        return std::nullopt;
    const QJsonObject reply = r.value->toObject();
    Page page;
    for (const QJsonObject& o : loose::objects(reply, QStringLiteral("messages"))) {
        if (auto m = ChatMessage::fromJson(o))
            page.messages.append(std::move(*m));
    }
    page.hasMore = loose::boolean(reply, QStringLiteral("hasMore"));
    return page;
}

} // namespace

// Switches chats in a fixed order: take the new thread from the cache, park everything of the old
// chat, change the selection, then fill the composer and thread and ask the host for the newest
// page. Selecting the chat already shown only moves the focus, so nothing is reloaded and the
// composer keeps its content.
void ChatHub::select(const std::optional<ChatKey>& key, bool focusComposer) {
    if (key && selection_ && *key == *selection_) {
        if (focusComposer)
            composer_->requestFocus();
        return;
    }
    if (!key && !selection_)
        return;

    // The chat asked for leaves the cache before the one being left goes in: with the cache
    // full, caching first would push out the very thread about to be shown.
    std::optional<ChatThread> cached;
    if (key) {
        if (auto it = threadCache_.find(*key); it != threadCache_.end()) {
            cached = std::move(*it);
            threadCache_.erase(it);
        }
        threadCacheOrder_.removeAll(*key);
    }

    // This must come before setSelection and the composer changes below: until then the composer
    // still holds the text, note and files of the chat being left.
    if (selection_) {
        const ChatKey previous = *selection_;
        // A running timer or text that differs from the synced copy means the host lacks the
        // latest draft, so it is sent now instead of when the timer fires.
        if (auto it = drafts_.constFind(previous);
            it != drafts_.constEnd() && (it->timer || it->text != it->synced))
            syncDraft(previous);
        if (thread_)
            cache(*thread_);
        setDraftText(previous, drafts_.value(previous).text);
        // The else branches matter: without them a note or file the user has since removed would
        // come back on the next visit.
        if (composer_->voiceNote())
            waitingVoiceNotes_.insert(previous, *composer_->voiceNote());
        else
            waitingVoiceNotes_.remove(previous);
        if (!composer_->attachments().isEmpty())
            waitingFiles_.insert(previous, composer_->attachments());
        else
            waitingFiles_.remove(previous);
    }

    setSelection(key);
    emit selected(key);
    composer_->setAttachmentError(std::nullopt);

    if (!key) {
        setThread(std::nullopt);
        composer_->setText(QString());
        composer_->setAttachments({});
        composer_->setVoiceNote(std::nullopt);
        return;
    }

    const ChatKey k = *key;
    dropUnread(k);
    const DraftState state = draftState(k);
    drafts_.insert(k, state);
    composer_->setText(state.text);
    std::optional<VoiceNote> parked;
    // Moved out of the waiting map, not copied, so that while the chat is shown the composer alone
    // holds the note.
    if (auto it = waitingVoiceNotes_.find(k); it != waitingVoiceNotes_.end()) {
        parked = *it;
        waitingVoiceNotes_.erase(it);
    }
    composer_->setVoiceNote(parked);
    composer_->setAttachments(waitingFiles_.take(k));
    dropDraftText(k);
    ChatThread next;
    // A cached thread appears at once, still marked as loading, while the newest page is fetched.
    // An error from the last visit is cleared.
    next.key = k;
    if (cached)
        next = std::move(*cached);
    next.loading = true;
    next.error.reset();
    // Set before loadThread, because requestPage drops a reply whose chat is not the one in
    // thread_.
    setThread(next);
    if (focusComposer)
        composer_->requestFocus();
    loadThread(k);
    if (isReady(k.hostId) && agentControls_)
        agentControls_->load(k.hostId, agent(k), k.sessionId);
}

void ChatHub::cache(ChatThread thread) {
    // Its earlier page, if one is in flight, is dropped on arrival; a set flag would keep
    // paging back switched off for this chat for as long as it stays cached.
    thread.loadingEarlier = false;
    // Makes the stillWanted check of any running loadEarlier request fail, even if the same chat
    // is shown again before the page arrives.
    ++earlierPageGeneration_;
    const ChatKey key = thread.key;
    threadCache_.insert(key, std::move(thread));
    // Removing before appending makes this chat the newest and keeps each key in the list once.
    // The front is the oldest, so caching a ninth chat drops the one cached longest ago.
    threadCacheOrder_.removeAll(key);
    threadCacheOrder_.append(key);
    while (threadCacheOrder_.size() > kCacheSize)
        threadCache_.remove(threadCacheOrder_.takeFirst());
}

void ChatHub::uncache(const ChatKey& key) {
    threadCache_.remove(key);
    threadCacheOrder_.removeAll(key);
}

// The check is always true: a newest page is welcome whenever its chat is on screen, even if it
// was requested during an earlier visit.
void ChatHub::loadThread(const ChatKey& key) {
    requestPage(
        key, QJsonObject{{QStringLiteral("limit"), kPageSize}},
        [](ChatThread& t, const QList<ChatMessage>& page, bool more) { t.replaceNewest(page, more); },
        [](ChatThread& t) { t.loading = false; }, [] { return true; });
}

// Shared path of loadThread and loadEarlier. A good reply goes to merge; a failed or unreadable
// one runs clearFlag and puts the error on the thread. On success clearFlag is not called, so
// merge alone decides the state of the thread. A reply that is no longer wanted changes nothing.
void ChatHub::requestPage(const ChatKey& key, const QJsonObject& options,
                          std::function<void(ChatThread&, const QList<ChatMessage>&, bool)> merge,
                          std::function<void(ChatThread&)> clearFlag, std::function<bool()> stillWanted) {
    call(key.hostId, QStringLiteral("tevra.desktop.chatMessages"), QJsonArray{key.sessionId, options},
         kMessagesTimeout,
         [this, key, merge = std::move(merge), clearFlag = std::move(clearFlag),
          stillWanted = std::move(stillWanted)](CallResult r) {
             // A page is only ever for the shown thread of its own chat.
             if (!thread_ || thread_->key != key || !stillWanted())
                 return;
             ChatThread next = *thread_;
             if (auto page = r.ok() ? readPage(r) : std::nullopt) {
                 merge(next, page->messages, page->hasMore);
             } else {
                 const AppError error =
                     r.error ? *r.error : ChatHubError::badReply(QStringLiteral("chatMessages")).toAppError();
                 clearFlag(next);
                 next.error = describe(error);
             }
             setThread(next);
         });
}

// Asks for the page before the oldest message that is not local. It does nothing while such a
// request is running, when there is no more to load, or when the thread holds only local bubbles,
// as there is then no id to page from.
void ChatHub::loadEarlier() {
    if (!thread_ || !thread_->hasMore || thread_->loadingEarlier)
        return;
    const ChatMessage* anchor = nullptr;
    for (const ChatMessage& m : thread_->messages()) {
        if (!m.isLocal()) {
            anchor = &m;
            break;
        }
    }
    if (!anchor)
        return;
    // Copied before setThread below, since anchor points into the message list of the thread being
    // replaced.
    const QString beforeId = anchor->id;
    const ChatKey key = thread_->key;
    ChatThread next = *thread_;
    next.loadingEarlier = true;
    setThread(next);
    // The generation is captured by value at the time of the request, so a later cache() call
    // makes the two differ and the page is dropped.
    requestPage(
        key, QJsonObject{{QStringLiteral("limit"), kPageSize}, {QStringLiteral("beforeId"), beforeId}},
        [](ChatThread& t, const QList<ChatMessage>& page, bool more) { t.prepend(page, more); },
        [](ChatThread& t) { t.loadingEarlier = false; },
        [this, generation = earlierPageGeneration_] { return generation == earlierPageGeneration_; });
}

// Merges a burst of requests into one load. Later calls do not extend the delay: requests at 0,
// 0.1 and 0.2 seconds give one reload at about 0.3. A chat that is not selected is just dropped
// from the cache, so its next visit starts without the stale copy.
void ChatHub::reloadThreadSoon(const ChatKey& key) {
    if (selection_ != key) {
        uncache(key);
        return;
    }
    if (threadReloads_.contains(key))
        return;
    QPointer<ChatHub> guard(this);
    threadReloads_.insert(key, scheduler_->schedule(kReloadDebounce, [guard, key] {
        if (!guard)
            return;
        // Removed before loading so that the next request can be scheduled. The selection is
        // tested again because the user may have moved on during the delay.
        guard->threadReloads_.remove(key);
        if (guard->selection_ == key)
            guard->loadThread(key);
    }));
}

// Updates the shown or cached thread if there is one. The chat list and unread count are told in
// either case, so a chat that was never opened still reacts. Events without a session id or a
// readable message are dropped.
void ChatHub::receiveMessage(const QString& hostId, const QJsonObject& event) {
    const auto sessionId = loose::text(event, QStringLiteral("sessionId"));
    const QJsonValue body = event.value(QStringLiteral("message"));
    if (!sessionId || !body.isObject())
        return;
    const auto message = ChatMessage::fromJson(body.toObject());
    if (!message)
        return;
    const ChatKey key{hostId, *sessionId};
    if (thread_ && thread_->key == key) {
        // In place: a long thread is not copied and compared for every live message.
        if (thread_->apply(*message))
            emit threadChanged();
    } else if (auto it = threadCache_.find(key); it != threadCache_.end()) {
        it->apply(*message);
    }
    noteInList(hostId, key, *message);
    countUnread(key, *message);
}

void ChatHub::receiveWorking(const QString& hostId, const QJsonObject& event) {
    const auto sessionId = loose::text(event, QStringLiteral("sessionId"));
    if (!sessionId)
        return;
    const bool working = loose::boolean(event, QStringLiteral("working"));
    // A status text is kept only while the chat is working, so a text sent along with the end of
    // work does not linger.
    const QString statusText = working ? loose::textOr(event, QStringLiteral("statusText")) : QString();
    const auto e = entry(hostId);
    const qsizetype ci = connectionIndex(hostId);
    const qsizetype at = e && ci >= 0 ? findChat(*e, std::as_const(connections_)[ci].chats, *sessionId) : -1;
    if (at < 0)
        return;
    const ChatSummary& listed = std::as_const(connections_)[ci].chats[at];
    // Repeated events stop here, before editChat and chatChanged, and cause no list update.
    if (listed.working == working && listed.statusText == statusText)
        return;
    ChatSummary& s = editChat(*e, ci, at);
    s.working = working;
    s.statusText = statusText;
    chatChanged(*e, ci, at);
}

} // namespace tevra
