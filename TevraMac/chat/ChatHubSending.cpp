// Composer submissions, their delivery to the host and retries of failed bubbles.
#include "ChatHub.h"

#include "AgentControlsModel.h"
#include "AttachmentFiles.h"
#include "ChatControlsStore.h"
#include "HostLinkError.h"
#include "VoiceNoteStore.h"

#include <QDateTime>

#include <algorithm>

namespace tevra {

namespace {

// Both limits are in seconds: this one for a message without files, the next for files going to a
// host that is not remote. Remote hosts get theirs from remoteFilesTimeout.
constexpr double kSendTimeout = 30;
constexpr double kLocalFilesTimeout = 90;

QString trimmedText(const QString& text) {
    return text.trimmed();
}

} // namespace

void ChatHub::send() {
    // Copies: submitting empties the composer these would refer to.
    const QString text = composer_->text();
    const QList<ComposerAttachment> files = composer_->attachments();
    const std::optional<VoiceNote> note = composer_->voiceNote();
    submit(text, files, note, true);
}

// False means that nothing was sent and no bubble was made, which retry() relies on to put a voice
// note back. True means only that the bubble exists and delivery has begun; a failure shows up
// later on the bubble. A voice note alone is not enough: there must be text or a file.
bool ChatHub::submit(const QString& text, const QList<ComposerAttachment>& files,
                     const std::optional<VoiceNote>& voiceNote, bool fromComposer) {
    if (!selection_)
        return false;
    const ChatKey key = *selection_;
    const QString trimmed = trimmedText(text);
    if (trimmed.isEmpty() && files.isEmpty())
        return false;
    if (!isReady(key.hostId)) {
        setNotice(notReadyNotice(key.hostId));
        return false;
    }

    QList<ChatAttachment> attachments;
    attachments.reserve(files.size());
    for (const ComposerAttachment& f : files) {
        ChatAttachment a;
        a.name = f.name;
        a.kind = f.kind;
        a.path = f.path();
        a.size = f.size;
        attachments.append(a);
    }
    const ChatMessage pending =
        ChatMessage::pending(trimmed, double(QDateTime::currentMSecsSinceEpoch()), attachments);
    // Only ids in this set can be retried. The id leaves it when the host accepts the message, or
    // when a retry replaces the bubble.
    madeHere_.insert(pending.id);
    if (voiceNote)
        voiceNotes_->attach(*voiceNote, key, pending.id);
    if (thread_ && thread_->apply(pending))
        emit threadChanged();

    // A retry passes false here, so whatever the user is typing at that moment stays in the
    // composer.
    if (fromComposer) {
        composer_->setText(QString());
        composer_->setAttachments({});
        composer_->setAttachmentError(std::nullopt);
        composer_->setVoiceNote(std::nullopt);
        // Cancelling the timer stops a delayed sync from running for text that has just been sent.
        // The synced copy is left alone until delivery succeeds, so a draft synced earlier still
        // counts as changed in select() and its emptying gets passed on.
        DraftState state = draftState(key);
        if (state.timer)
            state.timer->cancel();
        state.timer.reset();
        state.text.clear();
        drafts_.insert(key, state);
    }

    // Queued so that it is emitted from the event loop, after this call has finished and the new
    // bubble is in place. Having the hub as context drops it if the hub is destroyed first.
    QMetaObject::invokeMethod(
        this, [this] { emit scrollToBottom(); }, Qt::QueuedConnection);

    const ChatAgentKind kind = agent(key);
    const ChatControls picks =
        agentControlsModel_ ? agentControlsModel_->picks().value(key) : controls_->all().value(key);
    // A chat without a summary has no known agent to hand over, so deliver() then leaves agentType
    // out of the options.
    const std::optional<ChatAgentKind> handed = summary(key) ? std::optional(kind) : std::nullopt;
    deliver(pending, files, key, handed, picks.preferences(kind));
    return true;
}

// Gives 60 seconds, plus 20 per file and 4 per MiB, capped at 1300. Two files of 5 MiB each make
// 60 + 40 + 40 = 140 seconds; a single file reaches the cap at 305 MiB. A negative size counts as
// zero so that it cannot shorten the wait.
double ChatHub::remoteFilesTimeout(const QList<ComposerAttachment>& files) {
    double bytes = 0;
    for (const ComposerAttachment& f : files)
        bytes += double(std::max<qint64>(f.size, 0));
    const double seconds = 60.0 + 20.0 * double(files.size()) + 4.0 * bytes / 1048576.0;
    return std::min(seconds, 1300.0);
}

// Sends the message and returns at once; the reply handler settles or fails the bubble later. It
// captures copies of the key, id and files because the arguments are references that may be gone
// by then.
void ChatHub::deliver(const ChatMessage& message, const QList<ComposerAttachment>& files, const ChatKey& key,
                      const std::optional<ChatAgentKind>& agent, const QJsonObject& preferences) {
    QJsonObject options;
    options.insert(QStringLiteral("displayText"), message.text);
    if (agent)
        options.insert(QStringLiteral("agentType"), chatAgentRawValue(*agent));
    if (!preferences.isEmpty())
        options.insert(QStringLiteral("preferences"), preferences);
    if (!files.isEmpty()) {
        QJsonArray list;
        for (const ComposerAttachment& f : files)
            list.append(QJsonObject{{QStringLiteral("path"), f.path()}, {QStringLiteral("name"), f.name}});
        options.insert(QStringLiteral("attachments"), list);
    }
    double timeout = kSendTimeout;
    if (!files.isEmpty()) {
        // A host with no entry is treated like a local one and gets the shorter limit.
        const auto e = entry(key.hostId);
        timeout = e && e->isRemote ? remoteFilesTimeout(files) : kLocalFilesTimeout;
    }
    const QString localId = message.id;
    call(key.hostId, QStringLiteral("tevra.desktop.sendMessage"),
         QJsonArray{key.sessionId, message.text, options}, timeout,
         [this, key, localId, files](CallResult r) {
             // The outcome lands on the chat's own thread: shown, else cached, else nowhere.
             auto onThread = [&](const std::function<void(ChatThread&)>& change) {
                 if (thread_ && thread_->key == key) {
                     change(*thread_);
                     emit threadChanged();
                 } else if (auto it = threadCache_.find(key); it != threadCache_.end()) {
                     // No signal here: a cached thread is not on screen, and the change shows when
                     // the chat is selected again.
                     change(*it);
                 }
             };
             if (r.error) {
                 // The link of a folder's own host closes under a send when the host stops;
                 // its supervisor starts it again, and a retry then goes through.
                 const auto e = entry(key.hostId);
                 // A missing entry counts as a local host too. Other errors, and a lost link to a
                 // remote host, keep their own description.
                 const bool lostHost =
                     r.error->is(QStringLiteral("HostLinkError"), int(HostLinkError::Kind::NotConnected)) &&
                     !(e && e->isRemote);
                 const QString text =
                     lostHost ? QStringLiteral(
                                    "Tevra stopped while sending and is restarting. Retry once it is back.")
                              : describe(*r.error);
                 // The id stays in madeHere_ and the pasted files stay on disk, which is what lets
                 // retry() send the bubble again.
                 onThread([&](ChatThread& t) { t.fail(localId, text); });
                 return;
             }
             std::optional<QString> clientId;
             if (r.value && r.value->isObject()) {
                 const QJsonValue v = r.value->toObject().value(QStringLiteral("clientMessageId"));
                 if (v.isString())
                     clientId = v.toString();
             }
             // Delivered: never sent again, and nothing kept for it.
             madeHere_.remove(localId);
             // The note was attached under the local id and moves to one built from the host's
             // answer: a client id of "abc" gives "u:abc". Without a client id it stays where it
             // is.
             if (clientId && !clientId->isEmpty())
                 voiceNotes_->rename(key, localId, QStringLiteral("u:") + *clientId);
             onThread([&](ChatThread& t) { t.settle(localId, clientId); });
             // Only the synced copy is emptied. Text typed since the send is kept and now differs
             // from it, so select() will sync it when the chat is left.
             if (auto it = drafts_.find(key); it != drafts_.end())
                 it->synced.clear();
             removePasted(files);
         });
}

// Resends a failed bubble of the selected chat as a new pending message through submit(), then
// removes the old one. Messages from the host, and local ones already delivered, are ignored.
void ChatHub::retry(const ChatMessage& message) {
    if (!selection_ || !message.id.startsWith(QStringLiteral("local:")) || !madeHere_.contains(message.id))
        return;
    const ChatKey key = *selection_;
    QList<ComposerAttachment> files;
    for (const ChatAttachment& a : message.attachments()) {
        // Only an attachment with an absolute path can be turned back into a composer file.
        if (!a.path || !a.path->startsWith(QLatin1Char('/')))
            continue;
        if (auto f = ComposerAttachment::make(*a.path, a.size.value_or(0), pasteDirectory_, a.name))
            files.append(*f);
    }
    // A resend the hub would refuse leaves the failed bubble, its files and its voice note
    // where they are: nothing the user wrote is lost.
    if (trimmedText(message.text).isEmpty() && files.isEmpty())
        return;
    if (!isReady(key.hostId)) {
        setNotice(notReadyNotice(key.hostId));
        return;
    }
    // Taken off the old bubble first because submit() attaches it to the new one. If submit()
    // refuses, it goes back under the old id.
    const std::optional<VoiceNote> note = voiceNotes_->detach(key, message.id);
    if (!submit(message.text, files, note, false)) {
        if (note)
            voiceNotes_->attach(*note, key, message.id);
        return;
    }
    // Done only once the new bubble exists; from here on the old one can no longer be retried.
    madeHere_.remove(message.id);
    if (thread_) {
        QList<ChatMessage> kept = thread_->messages();
        // The signal goes out only if the bubble was in the shown thread and has really been
        // removed.
        if (kept.removeIf([&](const ChatMessage& m) { return m.id == message.id; }) > 0) {
            thread_->setMessages(std::move(kept));
            emit threadChanged();
        }
    }
}

} // namespace tevra
