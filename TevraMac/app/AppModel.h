#pragma once

#include "AgentStatus.h"
#include "AppProfile.h"
#include "ChatScheduling.h"
#include "ConnectionStatus.h"
#include "DesktopEvent.h"
#include "DiagnosticsLog.h"
#include "HostEvents.h"
#include "HostFleet.h"
#include "HostNotice.h"
#include "LinkCarrier.h"
#include "LocalFolderRef.h"
#include "LoginPresentation.h"
#include "NativeSettings.h"
#include "NativeSettingsStore.h"
#include "NativeTerminalPresentation.h"
#include "NativeTerminalStatus.h"
#include "NavigationPage.h"
#include "PairingPresentation.h"
#include "PendingApproval.h"
#include "PermissionKind.h"
#include "RuntimeControlling.h"
#include "RuntimeEvent.h"
#include "RuntimeState.h"
#include "VoiceTranscribing.h"
#include "WorkspaceStatus.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace tevra {

class AccountModel;
class ChatControlsStore;
class ChatHub;
class ChatScheduledWork;
class ChatStoreKeyProvider;
class InvitationLedger;
class PhonesModel;
class PermissionController;
class RemoteWorkspaceRuntime;
class VoiceLanguageSettings;
class VoiceNoteController;
class VoiceNoteStore;

// A terminal the user asked to close while a program still runs in it: the page asks first.
struct TerminalCloseCheck {
    QString sessionId;
    QString program; // what runs, as the host names it
    bool operator==(const TerminalCloseCheck&) const = default;
};

// What an AppModel may be given; everything left out gets its live default.
struct AppModelOptions {
    std::shared_ptr<RuntimeControlling> supervisor;
    std::unique_ptr<NativeSettingsStore> settingsStore;
    PermissionController* permissions = nullptr; // taken over as a child of the model
    HostFleet::Factory runtimeFactory;
    std::shared_ptr<ChatScheduling> chatScheduler;
    HostFleet::Work fleetWork;
    // Runs blocking work away from the main thread; the task ends when the work has.
    std::function<QCoro::Task<>(std::function<void()>)> blockingWork;
    std::optional<QString> defaultFolderHome;
    // The folder the diagnostics export stages in; the system temporary folder when empty.
    QString temporaryFolder;
};

// The one central model: builds and wires every other model, turns the hosts' events into
// published state, carries the user's requests to the hosts, keeps the folders, runs the
// logout and keeps the diagnostics log. Main thread only; every callback it installs holds
// it weakly.
class AppModel : public QObject, private VoiceTranscribing {
    Q_OBJECT

public:
    // Runs blocking work away from the main thread; the task ends when the work has.
    using BlockingWork = std::function<QCoro::Task<>(std::function<void()>)>;

    // The open panel for a folder, shown by the view layer; absent when the user cancels.
    struct FolderPanel {
        QString prompt;  // the confirm button's title; empty for the default
        QString message; // the panel's message; empty for none
    };
    using FolderPicker = std::function<std::optional<QString>(const FolderPanel&)>;

    using Options = AppModelOptions;

    static constexpr int kMaxNotices = 5;
    static constexpr double kStatePollSeconds = 4.0;
    static constexpr double kFleetPollSeconds = 4.0;
    // The shown terminal keeps at most this many characters of output (about 4 MiB).
    static constexpr qsizetype kTerminalOutputLimit = 2 * 1024 * 1024;
    static QString pendingFolderRevokesKey() { return QStringLiteral("tevra.account.pendingFolderRevokes"); }

    // `defaults` is not owned and must outlive the model.
    AppModel(AppProfile profile, std::shared_ptr<ChatStoreKeyProvider> storeKey, QSettings* defaults,
             Options options = Options(), QObject* parent = nullptr);
    ~AppModel() override;

    // --- Published state ------------------------------------------------------------------
    const std::optional<NavigationPage>& selection() const { return selection_; }
    void setSelection(const std::optional<NavigationPage>& page);
    const RuntimeState& runtimeState() const { return runtimeState_; }
    const QList<AgentStatus>& agents() const { return agents_; }
    const QList<ConnectionStatus>& connections() const { return connections_; }
    const QList<WorkspaceStatus>& workspaces() const { return workspaces_; }
    QStringList diagnostics() const;
    const QString& customRelay() const { return customRelay_; }
    void setCustomRelay(const QString& text);
    const QString& relayToken() const { return relayToken_; }
    void setRelayToken(const QString& text);
    const QString& claudeCLIPath() const { return claudeCLIPath_; }
    void setClaudeCLIPath(const QString& text);
    const QString& codexCLIPath() const { return codexCLIPath_; }
    void setCodexCLIPath(const QString& text);
    const QString& copilotCLIPath() const { return copilotCLIPath_; }
    void setCopilotCLIPath(const QString& text);
    const QString& workspaceDraft() const { return workspaceDraft_; }
    void setWorkspaceDraft(const QString& text);
    const std::optional<PairingPresentation>& pairing() const { return pairing_; }
    bool isRegeneratingPairing() const { return isRegeneratingPairing_; }
    const std::optional<QString>& pairingError() const { return pairingError_; }
    const std::optional<LoginPresentation>& loginPresentation() const { return loginPresentation_; }
    const QString& claudeLoginCode() const { return claudeLoginCode_; }
    void setClaudeLoginCode(const QString& text);
    const QSet<QString>& installingAgents() const { return installingAgents_; }
    const QSet<QString>& signingOutAgents() const { return signingOutAgents_; }
    const QList<PendingApproval>& pendingApprovals() const { return pendingApprovals_; }
    const QList<HostNotice>& notices() const { return notices_; }
    const QString& relayStatus() const { return relayStatus_; }
    const QString& coreStatus() const { return coreStatus_; }
    // The typed answer of each open input question, by prompt id: one field per question, so
    // one question's text (a password among them) never goes out as another's answer.
    const QHash<QString, QString>& promptInputs() const { return promptInputs_; }
    QString promptInput(const QString& promptId) const { return promptInputs_.value(promptId); }
    // Ignored unless an input question with that id is open.
    void setPromptInput(const QString& promptId, const QString& text);
    const QList<NativeTerminalStatus>& terminals() const { return terminals_; }
    const std::optional<NativeTerminalPresentation>& terminalPresentation() const {
        return terminalPresentation_;
    }
    const QString& terminalInput() const { return terminalInput_; }
    const std::optional<TerminalCloseCheck>& terminalCloseCheck() const { return terminalCloseCheck_; }
    // The user keeps the terminal whose close was asked about.
    void keepTerminalOpen();
    void setTerminalInput(const QString& text);
    const std::optional<QString>& workspaceError() const { return workspaceError_; }
    const std::optional<QString>& connectionError() const { return connectionError_; }
    // Why the custom relay endpoint last applied was refused, shown under its field; gone
    // with the next apply and once a relay connects.
    const std::optional<QString>& relayError() const { return relayError_; }
    const std::optional<QString>& agentError() const { return agentError_; }
    const std::optional<QString>& terminalError() const { return terminalError_; }
    const std::optional<QString>& folderError() const { return folderError_; }

    // --- What the model owns ----------------------------------------------------------------
    const AppProfile& profile() const { return profile_; }
    PermissionController& permissions() const { return *permissions_; }
    ChatHub& chats() const { return *chats_; }
    PhonesModel& phones() const { return *phones_; }
    AccountModel& account() const { return *account_; }
    VoiceNoteController& voice() const { return *voice_; }
    VoiceLanguageSettings& voiceSettings() const { return *voiceSettings_; }
    HostFleet& fleet() const { return *fleet_; }
    const std::shared_ptr<RuntimeControlling>& supervisor() const { return supervisor_; }
    NativeSettingsStore& settingsStore() const { return *settingsStore_; }
    const NativeSettings& settings() const { return settings_; }
    QSettings& defaults() const { return *defaults_; }
    const std::shared_ptr<ChatStoreKeyProvider>& storeKey() const { return storeKey_; }
    const QMap<QString, std::shared_ptr<RemoteWorkspaceRuntime>>& remoteRuntimes() const {
        return remoteRuntimes_;
    }
    // The open panel the folder choosers show; without one they do nothing.
    void setFolderPicker(FolderPicker picker) { folderPicker_ = std::move(picker); }

    // --- Services ---------------------------------------------------------------------------
    // Starts the primary host, then the extra-folder hosts; only while stopped or failed.
    void start();
    // Stops the primary host and clears its published state; the fleet is left alone.
    void stop();
    // Stops every host at once and returns when all have stopped (for quitting).
    void shutdown();
    void prepareForSleep();
    void resumeAfterSleep();
    // Asks every running host for fresh state.
    void refresh();
    void restartServices();

    // --- Folders and connections ------------------------------------------------------------
    void chooseWorkspace();
    // Makes `workspaceDraft` the main folder.
    void addWorkspace();
    void chooseNewConnection();
    // Adds an extra folder (or the main one, when there is none); true when it was added.
    bool addConnection(const QString& path);
    void removeConnection(const QString& id);
    void restartConnection(const QString& id);
    void recheckConnection(const QString& id);

    // --- Agents -----------------------------------------------------------------------------
    // "install", "login", "logout"; anything else asks for a fresh status.
    void agentAction(const QString& id, const QString& action);
    // Sends the pasted code to the agent whose sign-in waits for one; nothing without such a sign-in.
    void submitClaudeLoginCode();
    void cancelLogin();
    void saveCLISettings();
    // A sign-in is shown and still waits for the user or the host (not signed in, cancelled
    // or failed): no second one starts meanwhile.
    bool loginWaiting() const;
    static QString loginCancelledStatus() { return QStringLiteral("Sign-in cancelled"); }
    static QString loginSignedInStatus() { return QStringLiteral("Signed in"); }

    // --- Prompts, terminals, relay, pairing, devices, permissions ---------------------------
    // Answers a host question with the chosen item's index, or dismisses it (absent).
    void resolveApproval(const PendingApproval& approval, std::optional<int> choice);
    void createTerminal();
    // Asks the host to close a terminal; the host asks back (closeTerminalConfirm) while a
    // program still runs in it, unless `force`.
    void closeTerminal(const QString& sessionId, bool force = false);
    void submitTerminalInput();
    void setRelay();
    void regeneratePairing();
    // Asks the primary host for a first offer while it shows none (a host may wait to be
    // asked); the outcome arrives like a regeneration's.
    void requestPairing();
    // A device id, or "all".
    void disconnect(const QString& target);
    QCoro::Task<> checkPermissionsOnLaunch();
    void requestPermission(PermissionKind kind);
    // A command on the primary host; resumes on the main thread with its reply or error.
    QCoro::Task<CallResult> callDefault(QString command, QJsonArray args, double timeoutSeconds);
    // The voice controller's transcription: the recording's path and the options, unchanged.
    QCoro::Task<CallResult> transcribe(QString filePath, QJsonObject options);
    // The identifier itself when it looks like one ("\A[a-z][a-z0-9_]{0,63}\z"), else "unknown".
    static QString diagnosticIdentifier(const std::optional<QString>& identifier);

    // --- What the chats window's banners dismiss -------------------------------------------
    // Removes every notice with that id; the others keep their order.
    void dismissNotice(const QUuid& id) {
        QList<HostNotice> kept = notices_;
        kept.removeIf([&](const HostNotice& n) { return n.id == id; });
        setNotices(kept);
    }
    void clearFolderError() { setFolderError(std::nullopt); }

    // --- Account ----------------------------------------------------------------------------
    QList<LocalFolderRef> localFolderRefs() const;
    void syncLocalFolders();
    void syncRemoteConnections();
    // The account's carrier of phone invitations: how many invitations the service sent.
    QCoro::Task<LinkCarrierResult> sendFolderInvitation(QJsonObject payload);
    void logOut();
    QCoro::Task<> performLogout(bool requested);

    // --- Diagnostics ------------------------------------------------------------------------
    // One stamped, redacted line in the diagnostics log.
    void appendLog(const QString& text);
    // Writes the diagnostics zip; absent on success, else the reason.
    QCoro::Task<std::optional<QString>> exportDiagnostics(QString destination);
    // The about record of the export.
    QMap<QString, QString> aboutRecord() const;

signals:
    void selectionChanged();
    void runtimeStateChanged();
    void agentsChanged();
    void connectionsChanged();
    void workspacesChanged();
    void diagnosticsChanged();
    void customRelayChanged();
    void relayTokenChanged();
    void claudeCLIPathChanged();
    void codexCLIPathChanged();
    void copilotCLIPathChanged();
    void workspaceDraftChanged();
    void pairingChanged();
    void isRegeneratingPairingChanged();
    void pairingErrorChanged();
    void loginPresentationChanged();
    void claudeLoginCodeChanged();
    void installingAgentsChanged();
    void signingOutAgentsChanged();
    void pendingApprovalsChanged();
    void noticesChanged();
    void relayStatusChanged();
    void coreStatusChanged();
    void promptInputsChanged();
    void terminalsChanged();
    void terminalPresentationChanged();
    void terminalInputChanged();
    void terminalCloseCheckChanged();
    void workspaceErrorChanged();
    void connectionErrorChanged();
    void relayErrorChanged();
    void agentErrorChanged();
    void terminalErrorChanged();
    void folderErrorChanged();
    // The settings window is to open on this page (absent: the page already selected).
    void settingsRequested(std::optional<NavigationPage> page);
    // A modal host question waits: the application should ask for the user's attention.
    void attentionRequested();

private:
    // Construction (AppModel.cpp).
    void wireSupervisor();
    void wireFleet();
    void wireModels();
    void wireVoice();
    // The voice controller's host: the takes go to the primary host's transcribe command.
    void transcribeRecording(const QString& path, const QJsonObject& options, CallCompletion done) override;
    static QCoro::Task<> transcribeFor(QPointer<AppModel> self, QString path, QJsonObject options,
                                       CallCompletion done);
    void attachPrimaryToChats();
    void connectionsPublished();
    QString primaryHostId() const;
    void openSettings(NavigationPage page);

    // Runtime event dispatch (AppModelEvents.cpp).
    void consume(const RuntimeEvent& event);
    void hostReady(const RuntimeEvent& event);
    void hostError(const RuntimeEvent& event);
    void requestFailed(const RuntimeEvent& event);
    void terminalListEvent(const RuntimeEvent& event);
    void hostMessage(const RuntimeEvent& event);
    void signOutProgress(const RuntimeEvent& event);
    void signOutResult(const RuntimeEvent& event);
    void terminalOutput(const RuntimeEvent& event);
    void terminalClosed(const RuntimeEvent& event);
    void addNotice(const QString& severity, const QString& message);
    void markCheckingAgents(const QString& detail);

    // Service lifecycle (AppModelLifecycle.cpp).
    void forwardToChats(const RuntimeEvent& event);
    void stopStatePolling();
    void clearPrimaryState(bool allApprovals);
    static void stopConcurrently(const QList<std::shared_ptr<RuntimeControlling>>& runtimes);
    static QCoro::Task<> refreshAccount(QPointer<AppModel> self);

    // Folders (AppModelFolders.cpp).
    void persistAndRestart(const NativeSettings& next, bool updateRelayToken);
    void saveFailed();
    // The saved settings take effect: the hosts restart with them.
    void restartWith(const NativeSettings& next);
    bool isFolderConnection(const QString& id) const;
    void removeFolderConnection(const QString& id);
    std::optional<LocalFolderRef> localFolderRef(const QString& id) const;
    void removeDefaultFolder();
    void refreshWorkspaces();
    void fleetChanged(const QList<HostFleet::Member>& members);
    static QCoro::Task<> removeRemote(QPointer<AppModel> self, QString key);
    static QCoro::Task<> removeRegistered(QPointer<AppModel> self, QString id, LocalFolderRef ref);
    static QCoro::Task<> recheckRemote(QPointer<AppModel> self, QString key);

    // Host state and agents (AppModelAgents.cpp).
    void applyHostState(const QJsonObject& state);
    void startStatePolling();
    void scheduleStatePoll();
    void statePollTick();
    void consumeResponse(const RuntimeEvent& event);
    void applyAgentStatus(const QJsonObject& status);
    void showLogin(const QString& provider, const RuntimeEvent& event, bool needsCode);
    void applyLoginStatus(const RuntimeEvent& event);
    void applyLoginResult(const RuntimeEvent& event);
    void applyInstallProgress(const RuntimeEvent& event);
    void applyInstallResult(const RuntimeEvent& event);
    LoginPresentation loginBase(const QString& provider) const;
    static QString loginProvider(const QString& eventName);
    static std::optional<PairingPresentation> pairingPresentation(const std::optional<QJsonObject>& pairing);
    static QList<NativeTerminalStatus> terminalSessions(const QJsonValue& sessions);
    void request(const QString& method, const QJsonObject& params = {});

    // Prompts, terminals and relay (AppModelPrompts.cpp).
    void consumePrompt(const RuntimeEvent& event, const QString& hostId, const QString& source);
    void applyTerminalPresentation(const QJsonObject& params);
    NativeSettings draftSettings(bool relayEnabled) const;
    void removeApprovals(const std::function<bool(const PendingApproval&)>& which);
    // Keeps the newest `limit` characters, from the start of a line where there is one.
    static QString boundedOutput(QString output, qsizetype limit);
    static QCoro::Task<CallResult> accountCall(QPointer<AppModel> self, QString command, QJsonArray args,
                                               double timeoutSeconds);
    static QCoro::Task<> requestPermissionTask(QPointer<AppModel> self, PermissionKind kind);

    // Account, chat and remote-folder events (AppModelAccount.cpp).
    void consumePrimaryChatEvent(const DesktopEvent& event);
    void consumeSecondary(const QString& folder, const RuntimeEvent& event);
    void accountChanged();
    void workspaceRemoved(const QJsonObject& event);
    void folderInvitesNeeded(const QJsonObject& event);
    void removeFolderRemovedElsewhere(const QString& key, const QString& name, const QString& place);
    static QString folderKey(const LocalFolderRef& ref);
    static QCoro::Task<> sendLocalFolders(QPointer<AppModel> self, QList<LocalFolderRef> refs);
    static QCoro::Task<> carryInvitation(QPointer<AppModel> self, QJsonObject payload,
                                         std::function<void(LinkCarrierResult)> done);

    // Logout and revocation (AppModelLogout.cpp).
    void accountEndedElsewhere();
    static QCoro::Task<> runLogoutTask(QPointer<AppModel> self, bool requested);
    QCoro::Task<> runLogout(bool requested);
    QCoro::Task<> revokeAllFolderDevices();
    QCoro::Task<bool> revokeAllDevices(std::shared_ptr<RuntimeControlling> runtime);
    void finishPendingRevoke(const QString& folder, std::shared_ptr<RuntimeControlling> runtime);
    static QCoro::Task<> finishPendingRevokeTask(QPointer<AppModel> self, QString folder,
                                                 std::shared_ptr<RuntimeControlling> runtime);
    QCoro::Task<> resetHosts();
    QStringList pendingFolderRevokes() const;
    void setPendingFolderRevokes(const QStringList& folders);

    // Publishing: set the field and emit only on a real change.
    template <typename T> void publish(T& field, const T& value, void (AppModel::*changed)()) {
        if (field == value)
            return;
        field = value;
        emit(this->*changed)();
    }
    void setRuntimeState(const RuntimeState& state) {
        publish(runtimeState_, state, &AppModel::runtimeStateChanged);
    }
    void setAgents(const QList<AgentStatus>& v) { publish(agents_, v, &AppModel::agentsChanged); }
    void setConnections(const QList<ConnectionStatus>& v) {
        publish(connections_, v, &AppModel::connectionsChanged);
    }
    void setPairing(const std::optional<PairingPresentation>& v) {
        publish(pairing_, v, &AppModel::pairingChanged);
    }
    void setRegeneratingPairing(bool v) {
        publish(isRegeneratingPairing_, v, &AppModel::isRegeneratingPairingChanged);
    }
    void setPairingError(const std::optional<QString>& v) {
        publish(pairingError_, v, &AppModel::pairingErrorChanged);
    }
    void setLoginPresentation(const std::optional<LoginPresentation>& v) {
        publish(loginPresentation_, v, &AppModel::loginPresentationChanged);
    }
    void setInstallingAgents(const QSet<QString>& v) {
        publish(installingAgents_, v, &AppModel::installingAgentsChanged);
    }
    void setSigningOutAgents(const QSet<QString>& v) {
        publish(signingOutAgents_, v, &AppModel::signingOutAgentsChanged);
    }
    void setPendingApprovals(const QList<PendingApproval>& v);
    void setNotices(const QList<HostNotice>& v) { publish(notices_, v, &AppModel::noticesChanged); }
    void setRelayStatus(const QString& v) { publish(relayStatus_, v, &AppModel::relayStatusChanged); }
    void setCoreStatus(const QString& v) { publish(coreStatus_, v, &AppModel::coreStatusChanged); }
    void setPromptInputs(const QHash<QString, QString>& v) {
        publish(promptInputs_, v, &AppModel::promptInputsChanged);
    }
    void setTerminals(const QList<NativeTerminalStatus>& v) {
        publish(terminals_, v, &AppModel::terminalsChanged);
    }
    void setTerminalPresentation(const std::optional<NativeTerminalPresentation>& v) {
        publish(terminalPresentation_, v, &AppModel::terminalPresentationChanged);
    }
    void setTerminalCloseCheck(const std::optional<TerminalCloseCheck>& v) {
        publish(terminalCloseCheck_, v, &AppModel::terminalCloseCheckChanged);
    }
    void setWorkspaces(const QList<WorkspaceStatus>& v) {
        publish(workspaces_, v, &AppModel::workspacesChanged);
    }
    void setWorkspaceError(const std::optional<QString>& v) {
        publish(workspaceError_, v, &AppModel::workspaceErrorChanged);
    }
    void setConnectionError(const std::optional<QString>& v) {
        publish(connectionError_, v, &AppModel::connectionErrorChanged);
    }
    void setRelayError(const std::optional<QString>& v) {
        publish(relayError_, v, &AppModel::relayErrorChanged);
    }
    void setAgentError(const std::optional<QString>& v) {
        publish(agentError_, v, &AppModel::agentErrorChanged);
    }
    void setTerminalError(const std::optional<QString>& v) {
        publish(terminalError_, v, &AppModel::terminalErrorChanged);
    }
    void setFolderError(const std::optional<QString>& v) {
        publish(folderError_, v, &AppModel::folderErrorChanged);
    }

    // Published (the order of the settings pages' fields).
    std::optional<NavigationPage> selection_ = NavigationPage::account;
    RuntimeState runtimeState_ = RuntimeState::stopped();
    QList<AgentStatus> agents_;
    QList<ConnectionStatus> connections_;
    QList<WorkspaceStatus> workspaces_;
    DiagnosticsLog log_;
    QString customRelay_;
    QString relayToken_;
    QString claudeCLIPath_;
    QString codexCLIPath_;
    QString copilotCLIPath_;
    QString workspaceDraft_;
    std::optional<PairingPresentation> pairing_;
    bool isRegeneratingPairing_ = false;
    std::optional<QString> pairingError_;
    std::optional<LoginPresentation> loginPresentation_;
    QString claudeLoginCode_;
    QSet<QString> installingAgents_;
    QSet<QString> signingOutAgents_;
    QList<PendingApproval> pendingApprovals_;
    QList<HostNotice> notices_;
    QString relayStatus_ = QStringLiteral("Not connected");
    QString coreStatus_;
    QHash<QString, QString> promptInputs_;
    QList<NativeTerminalStatus> terminals_;
    std::optional<NativeTerminalPresentation> terminalPresentation_;
    QString terminalInput_;
    std::optional<TerminalCloseCheck> terminalCloseCheck_;
    std::optional<QString> workspaceError_;
    std::optional<QString> connectionError_;
    std::optional<QString> relayError_;
    std::optional<QString> agentError_;
    std::optional<QString> terminalError_;
    std::optional<QString> folderError_;

    // Plain members. The stores are handed to the chat hub, which keeps them by pointer, so
    // they are declared before it and outlive it.
    AppProfile profile_;
    PermissionController* permissions_ = nullptr;
    std::unique_ptr<NativeSettingsStore> settingsStore_;
    NativeSettings settings_;
    std::shared_ptr<ChatStoreKeyProvider> storeKey_;
    QSettings* defaults_;
    BlockingWork blockingWork_;
    QString temporaryFolder_;
    std::shared_ptr<ChatScheduling> scheduler_; // the state poll's clock
    std::shared_ptr<RuntimeControlling> supervisor_;
    // The primary host's events as signals on the main thread.
    HostEvents primaryEvents_;
    std::unique_ptr<VoiceNoteStore> voiceNotes_;
    std::unique_ptr<InvitationLedger> ledger_;
    std::unique_ptr<ChatControlsStore> controlsStore_;
    std::unique_ptr<HostFleet> fleet_;
    std::unique_ptr<ChatHub> chats_;
    // After the hub, so that it goes first.
    std::unique_ptr<PhonesModel> phones_;
    std::unique_ptr<AccountModel> account_;
    std::unique_ptr<VoiceLanguageSettings> voiceSettings_;
    std::unique_ptr<VoiceNoteController> voice_;
    QMap<QString, std::shared_ptr<RemoteWorkspaceRuntime>> remoteRuntimes_;
    std::optional<QList<LocalFolderRef>> publishedFolderRefs_; // the subscription's last value
    std::optional<QList<LocalFolderRef>> sentLocalFolders_;
    QMap<QString, LocalFolderRef> knownFolders_;
    std::shared_ptr<ChatScheduledWork> statePoll_;
    FolderPicker folderPicker_;
};

} // namespace tevra
