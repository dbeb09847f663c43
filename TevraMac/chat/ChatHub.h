#pragma once

#include "AgentControlsLink.h"
#include "AppError.h"
#include "ChatConnection.h"
#include "ChatKey.h"
#include "ChatListEntry.h"
#include "ChatListIndex.h"
#include "ChatListReply.h"
#include "ChatScheduling.h"
#include "ChatThread.h"
#include "ComposerAttachment.h"
#include "ComposerModel.h"
#include "DesktopEvent.h"
#include "InvitationWork.h"
#include "PastedImages.h"
#include "PhoneHosts.h"
#include "RuntimeControlling.h"
#include "RuntimeEvent.h"
#include "VoiceNote.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace tevra {

class AgentControlsModel;
class ChatControlsStore;
class VoiceNoteStore;

// The chat store of the application: per attached host its connection and chat list, and
// for the chat on screen its thread, draft and unread count. Main thread only; it reaches
// hosts only through their RuntimeControlling. The phones model reaches its hosts through
// the hub's PhoneHosts face.
class ChatHub : public QObject, public PhoneHosts {
    Q_OBJECT

public:
    // Any argument may be absent: the live scheduler, a temporary voice-note store and an
    // in-memory controls store are made then.
    // The paste folder defaults to this user's private one (PasteFolder::defaultPath()).
    explicit ChatHub(std::shared_ptr<ChatScheduling> scheduler = nullptr,
                     std::optional<QString> pasteDirectory = std::nullopt,
                     VoiceNoteStore* voiceNotes = nullptr, ChatControlsStore* controls = nullptr,
                     QObject* parent = nullptr);
    ~ChatHub() override;

    // Published state.
    const QList<ChatConnection>& connections() const { return connections_; }
    const std::optional<ChatKey>& selection() const { return selection_; }
    const std::optional<ChatThread>& thread() const { return thread_; }
    const QHash<ChatKey, int>& unread() const { return unread_; }
    const QHash<ChatKey, QString>& draftTexts() const { return draftTexts_; }
    const QString& searchText() const { return searchText_; }
    void setSearchText(const QString& text);
    const std::optional<QString>& linkSheetRequest() const { return linkSheetRequest_; }
    void setLinkSheetRequest(const std::optional<QString>& hostId);
    const std::optional<QString>& notice() const { return notice_; }
    void setNotice(const std::optional<QString>& notice) override;

    ComposerModel* composer() const { return composer_; }
    VoiceNoteStore& voiceNotes() const { return *voiceNotes_; }
    ChatControlsStore& controlsStore() const { return *controls_; }
    ChatScheduling& scheduler() const override { return *scheduler_; }
    const QString& pasteDirectory() const { return pasteDirectory_; }

    // One line for the diagnostics log (logLine).
    void log(const QString& line) override;
    // The hub makes its own controls model; tests may put another in. The invitation work is
    // the phones model's (PhonesModel registers itself); without one no phone is invited.
    void setAgentControls(AgentControlsLink* link) { agentControls_ = link; }
    void setInvitationWork(InvitationWork* work) override { invitationWork_ = work; }
    InvitationWork* invitationWork() const override { return invitationWork_; }

    // Hosts.
    void attachHost(const QString& id, const QString& path, bool isPrimary,
                    std::shared_ptr<RuntimeControlling> runtime);
    void attachRemote(const QString& id, const QString& name, const std::optional<QString>& hostKind,
                      std::shared_ptr<RuntimeControlling> runtime, bool ready);
    void detachHost(const QString& id);
    void forgetHost(const QString& id);

    // A host command; `done` runs once on the main thread, never after the hub is gone.
    void call(const QString& hostId, const QString& command, const QJsonArray& args, double timeoutSeconds,
              std::function<void(CallResult)> done) override;

    std::optional<ChatConnection> connection(const QString& hostId) const;
    QList<ChatConnection> localConnections() const;
    QStringList remoteHostIds() const;
    std::optional<QString> primaryHostId() const;

    // Host events and host state. Every host's events come in through consume(): the
    // primary host's, extra folders' and remote workspaces' alike.
    void consume(const QString& hostId, const HostEvent& event);
    // consume() for a raw runtime event, and for a raw desktop event once read (one that
    // does not go on is dropped).
    void hostEvent(const QString& hostId, const RuntimeEvent& event);
    void desktopEvent(const QString& hostId, const QJsonObject& event);
    void setState(const QString& hostId, const RuntimeState& state);
    void setRemoteStatus(const QString& hostId, const QString& status, const std::optional<QString>& error,
                         const std::optional<QString>& failure, bool checking);
    void refreshAll();
    void resetForLogout();
    bool isReady(const QString& hostId) const override;
    QString notReadyHint(const QString& hostId) const;
    bool anyPhonePaired() const;
    std::optional<QString> defaultLinkHost() const;

    // Chat lists, search and unread counts.
    void refreshChats(const QString& hostId);
    QList<ChatListEntry> allChats() const;
    // Where each chat allChats() lists lies in connections(), in its order: the merged list
    // without a copy of any summary.
    struct ChatPlace {
        double at; // the chat's activity
        qsizetype connection;
        qsizetype chat;
    };
    QList<ChatPlace> chatOrder() const;
    QList<ChatSummary> visibleChats(const ChatConnection& connection) const;
    bool isSearching() const;
    std::optional<ChatSummary> summary(const ChatKey& key) const;
    ChatAgentKind agent(const ChatKey& key) const;
    int totalUnread() const;
    int unreadCount(const QString& hostId) const;

    // Threads.
    // `focusComposer` false: the keyboard stays where it is (arrow keys in the chat list).
    void select(const std::optional<ChatKey>& key, bool focusComposer = true);
    void loadThread(const ChatKey& key);
    void loadEarlier();

    // Drafts.
    void userTyped(const QString& text);
    void syncDraft(const ChatKey& key);
    void applyRemoteDraft(const ChatKey& key, const QString& text, double updatedAt, const QString& origin,
                          bool fromList);
    std::optional<QString> draftPreview(const ChatKey& key, const std::optional<ChatSummary>& chat) const;

    // Creating, renaming and deleting chats (ChatHubChatOps.cpp). Each returns at once and
    // reports a failure in `notice`.
    void createChat(const QString& hostId, ChatAgentKind agent);
    void rename(const ChatKey& key, const QString& title);
    void deleteChat(const ChatKey& key);

    // Voice (ChatHubVoice.cpp): a transcribed recording goes into the chat's draft, with the
    // note beside it: the composer when the chat is shown, else its stored draft, synced.
    void acceptVoiceNote(const ChatKey& key, const QString& transcript, const VoiceNote& note);

    // Sending (ChatHubSending.cpp). send() submits the composer; submit() is also what the
    // next-step buttons call. True when a pending bubble was made and its delivery started;
    // false changes nothing but, for a host that is not ready, `notice`.
    void send();
    bool submit(const QString& text, const QList<ComposerAttachment>& files,
                const std::optional<VoiceNote>& voiceNote, bool fromComposer);
    // Resends a failed bubble this hub made; the bubble goes only once the resend is taken.
    void retry(const ChatMessage& message);
    // Seconds a remote host gets for a message with these files.
    static double remoteFilesTimeout(const QList<ComposerAttachment>& files);

    // Composer attachments (ChatHubAttachments.cpp): refusals go into `notice`.
    void attach(const QList<QUrl>& urls);
    void attachImage(const QByteArray& data);
    void removeAttachment(const QUuid& id);
    void removeVoiceNote();
    // The voice note recorded for a user message, if any.
    std::optional<VoiceNote> voiceNote(const ChatKey& key, const ChatMessage& message) const;
    // The files parked with chats other than the shown one.
    const QHash<ChatKey, QList<ComposerAttachment>>& waitingFiles() const { return waitingFiles_; }
    // Turns picture data other than PNG, JPEG or GIF into PNG (Qt's codecs live in Gui).
    void setPictureConverter(PastedImages::Converter converter) { pictureConverter_ = std::move(converter); }
    static constexpr int kMaxFiles = 10;
    // A chat's name has at most this many characters; a longer one is refused with a notice.
    static constexpr qsizetype kMaxTitleLength = 200;
    static bool titleTooLong(const QString& title);
    static constexpr qint64 kMaxFileBytes = 26'214'400;

    // Phones (PhoneHosts): the hosts as the phones model sees them, and when its next
    // invitation pass runs.
    QList<PhoneHost> localPhoneHosts() const override;
    QList<PhoneHost> allPhoneHosts() const override;
    std::optional<PhoneHost> phoneHost(const QString& hostId) const override;
    QString phoneHostName(const QString& hostId) const override;
    void requestState(const QString& hostId) override;
    void setPairing(const QString& hostId, const PairingPresentation& pairing) override;
    void scheduleReconcile(double seconds) override;
    const QHash<QPair<QString, QString>, double>& invitationFailures() const override {
        return invitationFailures_;
    }
    void setInvitationFailure(const QString& hostId, const QString& deviceId, double notBefore) override;
    void dropInvitationFailures(
        const std::function<bool(const QPair<QString, QString>& pair, double notBefore)>& which) override;

    // The model catalog of a host's agent, for the controls model; the reply comes back raw.
    void fetchAgentCatalog(const QString& hostId, ChatAgentKind agent, const QString& sessionId, bool flag,
                           std::function<void(CallResult)> done);

    // The user text of any error.
    static QString describe(const AppError& error);

    // The model catalogs and picks of the chats (ChatHubControls.cpp).
    AgentControlsModel& agentControls() const { return *agentControlsModel_; }

signals:
    void connectionsChanged();
    // Listed chats changed in place and were moved to their new places, one signal each;
    // the connectionsChanged that follows says nothing else. Lists shown can move those rows.
    void chatUpdated(const tevra::ChatKey& key);
    void selectionChanged();
    // A chat was selected (or none, at logout), with its key.
    void selected(const std::optional<tevra::ChatKey>& key);
    // One line for the diagnostics log.
    void logLine(const QString& line);
    void threadChanged();
    // A chat's unread count or kept composer text changed: unreadChanged or
    // draftTextsChanged follows (once for several chats changed together).
    void marksChanged(const tevra::ChatKey& key);
    void unreadChanged();
    void draftTextsChanged();
    void searchTextChanged();
    void linkSheetRequestChanged();
    void noticeChanged();
    // The thread view scrolls to its newest message.
    void scrollToBottom();

private:
    struct HostEntry {
        std::shared_ptr<RuntimeControlling> runtime;
        QString path;
        bool isPrimary = false;
        bool isRemote = false;
        bool remoteOnline = false;
        RuntimeState state = RuntimeState::starting();
        bool chatsInFlight = false;
        bool chatsAgain = false;
        std::shared_ptr<ChatScheduledWork> chatsRefresh;
        bool stateKnown = false;
        QSet<QString> paired;
        QSet<QString> online;
        bool relayUp = false;
        // The host's chat list is kept in order in place: a chat is found and moved through
        // `listIndex`, a reply is compared with `lastReply`, and `touched` holds the listed
        // chats that events changed since the last merge, as that merge left them. Whatever
        // changes the list goes through these (ChatHubLists.cpp).
        ChatListIndex listIndex;
        ChatListReply lastReply;
        QHash<QString, ChatSummary> touched;
    };

    struct DraftState {
        QString text;
        QString synced;
        double remoteUpdatedAt = 0;
        std::shared_ptr<ChatScheduledWork> timer;
    };

    struct Created {
        ChatSummary summary;
        QDateTime at;
    };

    std::shared_ptr<HostEntry> entry(const QString& hostId) const;
    void detachPrimariesExcept(const QString& id);
    // The last component of a file path: "/w/App/" gives "App", "/" gives "/".
    static QString lastPathComponent(const QString& path);
    // Spaces (any Unicode space separator) and tabs: what the search field and draft
    // previews trim; line breaks are not among them.
    static bool isSpaceOrTab(QChar c);
    void updateConnection(const QString& hostId, const std::function<void(ChatConnection&)>& mutate);
    void consumeRuntime(const QString& hostId, const RuntimeEvent& event);
    void consumeDesktop(const QString& hostId, const DesktopEvent& event);
    void applyHostState(const QString& hostId, const QJsonObject& state);
    QString notReadyNotice(const QString& hostId) const;
    void loadSelectedAfterReady(const QString& hostId);
    void syncUnsyncedDrafts(const QString& hostId);
    static PhoneHost phoneHostOf(const QString& id, const HostEntry& e);
    void dropInvitationFailures(const QString& hostId);

    // As call(), with `arrived` run first on the thread the reply arrives on (the host
    // link's): work on the reply that needs no state of the hub, kept off the main thread.
    void call(const QString& hostId, const QString& command, const QJsonArray& args, double timeoutSeconds,
              std::function<void(CallResult&)> arrived, std::function<void(CallResult)> done);

    void scheduleChatsRefresh(const QString& hostId);
    void loadChats(const QString& hostId);
    // notUnderstood: nothing changed. stale: the chats were read against a list changed
    // since (a chat forgotten, a logout); nothing changed and the list is asked for again.
    enum class ListMerge { merged, notUnderstood, stale };
    // `chats`: the reply's chats as read where it arrived; without, they are read here.
    ListMerge applyChats(const QString& hostId, const QJsonObject& reply,
                         std::optional<ChatListReply::Read> chats);
    // What a merge changed, for publishing once it is done.
    struct MergeOutcome {
        // Listed chats read afresh whose draft was written elsewhere.
        QList<ChatSummary> remoteDrafts;
        // Chats listed before and not now, in their old order.
        QStringList vanished;
        bool listChanged = false;
        // Listed chats that changed in place, when nothing came or went: announced one by
        // one, so that shown lists move those rows only.
        QStringList settled;
        bool onlySettled = true;

        void noteDraft(const ChatSummary& s);
    };
    // The steps of applyChats: few changes are put right in place, else the list is rebuilt
    // from the reply (keeping the chats made here that it does not list yet); then the
    // reply's connection fields, the signals and drafts, and the chats that went.
    void mergeInPlace(HostEntry& e, qsizetype ci, ChatListReply::Read& read, MergeOutcome& out);
    void mergeWhole(const QString& hostId, HostEntry& e, qsizetype ci, ChatListReply::Read& read,
                    bool createdHere, bool sameStore, MergeOutcome& out);
    void keepRecentlyCreated(const QString& hostId, QList<ChatSummary>& list, MergeOutcome& out);
    static bool takeReplyFields(ChatConnection& c, const QJsonObject& reply,
                                const std::optional<QString>& storeId);
    void publishMerge(const QString& hostId, const MergeOutcome& out, bool fieldsChanged);
    // Only for a reply of the same store: the selection and local state of chats that went.
    void dropVanished(const QString& hostId, const QStringList& vanished);
    qsizetype connectionIndex(const QString& hostId) const;
    // Where a chat stands in its host's list, or -1.
    qsizetype findChat(const HostEntry& e, const QList<ChatSummary>& chats, const QString& sessionId) const;
    // A listed chat about to be changed by an event (kept as it was for the next merge), and
    // once changed: moved to its place (the list stays in activity order) and published.
    ChatSummary& editChat(HostEntry& e, qsizetype connection, qsizetype at);
    void chatChanged(HostEntry& e, qsizetype connection, qsizetype at);
    void forgetChat(const ChatKey& key);
    // The first listed chat of the key's session gets the title; nothing when it is not listed.
    void setTitle(const ChatKey& key, const QString& title);
    bool matches(const ChatKey& key, const ChatSummary& chat, const QString& query) const;
    QString query() const;

    void reloadThreadSoon(const ChatKey& key);
    // Asks for one page of a chat's messages; the outcome lands only on the shown thread of
    // that chat: merged on success, else with the flag cleared and the error shown.
    void requestPage(const ChatKey& key, const QJsonObject& options,
                     std::function<void(ChatThread&, const QList<ChatMessage>&, bool)> merge,
                     std::function<void(ChatThread&)> clearFlag, std::function<bool()> stillWanted);
    void cache(ChatThread thread);
    void uncache(const ChatKey& key);
    void receiveMessage(const QString& hostId, const QJsonObject& event);
    void receiveWorking(const QString& hostId, const QJsonObject& event);
    void noteInList(const QString& hostId, const ChatKey& key, const ChatMessage& message);
    void countUnread(const ChatKey& key, const ChatMessage& message);

    DraftState draftState(const ChatKey& key) const;

    void deliver(const ChatMessage& message, const QList<ComposerAttachment>& files, const ChatKey& key,
                 const std::optional<ChatAgentKind>& agent, const QJsonObject& preferences);
    // The pasted pictures among the files go from disk.
    void removePasted(const QList<ComposerAttachment>& files) const;

    void setSelection(const std::optional<ChatKey>& key);
    void setThread(const std::optional<ChatThread>& thread);
    // One chat's unread count (none at 0) and the composer text kept for it, changed in
    // place: each change is published with the chat's key, so views mark only that chat.
    void setUnreadCount(const ChatKey& key, int count);
    void setDraftText(const ChatKey& key, const QString& text);
    void dropUnread(const ChatKey& key);
    void dropDraftText(const ChatKey& key);
    // Every chat's unread count and kept text of one host; none: of every host.
    void dropMarks(const std::optional<QString>& hostId);
    void noteUnreadDelta(const QString& hostId, int delta);

    QList<ChatConnection> connections_;
    std::optional<ChatKey> selection_;
    std::optional<ChatThread> thread_;
    QHash<ChatKey, int> unread_;
    // unread_'s sums, kept as it changes.
    QHash<QString, int> unreadByHost_;
    int unreadTotal_ = 0;
    QHash<ChatKey, QString> draftTexts_;
    QString searchText_;
    std::optional<QString> linkSheetRequest_;
    std::optional<QString> notice_;

    ComposerModel* composer_;
    std::shared_ptr<ChatScheduling> scheduler_;
    QString pasteDirectory_;
    std::unique_ptr<VoiceNoteStore> ownVoiceNotes_;
    VoiceNoteStore* voiceNotes_;
    std::unique_ptr<ChatControlsStore> ownControls_;
    ChatControlsStore* controls_;
    AgentControlsLink* agentControls_ = nullptr;
    InvitationWork* invitationWork_ = nullptr;

    QHash<QString, std::shared_ptr<HostEntry>> hosts_;
    QHash<ChatKey, DraftState> drafts_;
    QHash<ChatKey, VoiceNote> waitingVoiceNotes_;
    QHash<ChatKey, QList<ComposerAttachment>> waitingFiles_;
    // The pending ids this hub made: only those are retried, so a host cannot have a
    // message of its own (with paths of its choosing) sent back to it as ours.
    QSet<QString> madeHere_;
    PastedImages::Converter pictureConverter_;
    QHash<ChatKey, ChatThread> threadCache_;
    QList<ChatKey> threadCacheOrder_;
    QHash<ChatKey, QSet<QString>> counted_;
    QHash<ChatKey, Created> recentlyCreated_;
    QHash<ChatKey, std::shared_ptr<ChatScheduledWork>> threadReloads_;
    QHash<QPair<QString, QString>, double> invitationFailures_;
    std::shared_ptr<ChatScheduledWork> reconcileWork_;
    // Bumped whenever the shown thread is put away: an earlier page asked for before that
    // is dropped, even when the user has come back to the chat meanwhile.
    quint64 earlierPageGeneration_ = 0;

    // Made by setUpControls(); declared last so that it goes first.
    void setUpControls();
    std::unique_ptr<AgentControlsModel> agentControlsModel_;
};

} // namespace tevra
