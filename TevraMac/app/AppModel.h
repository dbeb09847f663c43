#pragma once

#include "AppProfile.h"
#include "ChatScheduling.h"
#include "DesktopEvent.h"
#include "Diagnostics.h"
#include "HostEvents.h"
#include "HostFleet.h"
#include "LinkCarrier.h"
#include "NativeSettingsStore.h"
#include "NavigationPage.h"
#include "RuntimeControlling.h"
#include "RuntimeEvent.h"
#include "VoiceTranscribing.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSettings>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tevra {

class AccountModel;
class AgentsModel;
class ChatControlsStore;
class ChatHub;
class ChatScheduledWork;
class ChatStoreKeyProvider;
class FoldersModel;
class InvitationLedger;
class LogoutFlow;
class PhonesModel;
class PermissionController;
class PrimaryHost;
class PromptsModel;
class RelayModel;
class TerminalsModel;
class VoiceLanguageSettings;
class VoiceNoteController;
class VoiceNoteStore;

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

// The root of the application's models: builds and owns the feature models (agents, folders,
// prompts, terminals, relay, logout, diagnostics) and the hosts, hub, account and voice they
// work with; wires the hosts' events to the model that owns each kind; brings the hosts up
// and down (start, stop, sleep). Main thread only; every callback it installs holds it weakly.
class AppModel : public QObject, public DiagnosticsAbout, private VoiceTranscribing {
    Q_OBJECT
    Q_PROPERTY(
        std::optional<NavigationPage> selection READ selection WRITE setSelection NOTIFY selectionChanged)

public:
    using Options = AppModelOptions;

    static constexpr double kStatePollSeconds = 4.0;
    static constexpr double kFleetPollSeconds = 4.0;

    // `defaults` is not owned and must outlive the model.
    AppModel(AppProfile profile, std::shared_ptr<ChatStoreKeyProvider> storeKey, QSettings* defaults,
             Options options = Options(), QObject* parent = nullptr);
    ~AppModel() override;

    // The settings page shown.
    const std::optional<NavigationPage>& selection() const { return selection_; }
    void setSelection(const std::optional<NavigationPage>& page);

    // --- The feature models -----------------------------------------------------------------
    PrimaryHost& host() const { return *host_; }
    AgentsModel& agents() const { return *agents_; }
    FoldersModel& folders() const { return *folders_; }
    PromptsModel& prompts() const { return *prompts_; }
    TerminalsModel& terminals() const { return *terminals_; }
    RelayModel& relay() const { return *relay_; }
    LogoutFlow& logout() const { return *logout_; }
    Diagnostics& diagnostics() const { return *diagnostics_; }

    // --- What else the model owns -----------------------------------------------------------
    const AppProfile& profile() const { return profile_; }
    PermissionController& permissions() const { return *permissions_; }
    ChatHub& chats() const { return *chats_; }
    PhonesModel& phones() const { return *phones_; }
    AccountModel& account() const { return *account_; }
    VoiceNoteController& voice() const { return *voice_; }
    VoiceLanguageSettings& voiceSettings() const { return *voiceSettings_; }
    HostFleet& fleet() const { return *fleet_; }
    QSettings& defaults() const { return *defaults_; }
    const std::shared_ptr<ChatStoreKeyProvider>& storeKey() const { return storeKey_; }

    // --- Lifecycle --------------------------------------------------------------------------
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

    // Opens the Permissions page when the launch check finds one missing.
    QCoro::Task<> checkPermissionsOnLaunch();
    // The voice controller's transcription: the recording's path and the options, unchanged.
    QCoro::Task<CallResult> transcribe(QString filePath, QJsonObject options);
    // The identifier itself when it looks like one ("\A[a-z][a-z0-9_]{0,63}\z"), else "unknown".
    static QString diagnosticIdentifier(const std::optional<QString>& identifier);
    // The about record of the diagnostics export.
    QMap<QString, QString> aboutRecord() const override;

signals:
    void selectionChanged();
    // The settings window is to open on this page (absent: the page already selected).
    void settingsRequested(std::optional<NavigationPage> page);
    // A modal host question waits: the application should ask for the user's attention.
    void attentionRequested();

private:
    // Construction (AppModel.cpp).
    void wireSupervisor();
    void wireFleet();
    void wireModels();
    void wireFeatures();
    void wireVoice();
    // The voice controller's host: the takes go to the primary host's transcribe command.
    void transcribeRecording(const QString& path, const QJsonObject& options, CallCompletion done) override;
    // The account's carrier of phone invitations: how many invitations the service sent.
    QCoro::Task<LinkCarrierResult> sendFolderInvitation(QJsonObject payload);
    static QCoro::Task<> transcribeFor(QPointer<AppModel> self, QString path, QJsonObject options,
                                       CallCompletion done);
    void attachPrimaryToChats();
    void openSettings(NavigationPage page);

    // The hosts' events, each to the model that owns its kind (AppModelEvents.cpp).
    void consume(const RuntimeEvent& event);
    void hostReady(const RuntimeEvent& event);
    void hostError(const RuntimeEvent& event);
    void consumeResponse(const RuntimeEvent& event);
    void requestFailed(const RuntimeEvent& event);
    void consumePrimaryChatEvent(const DesktopEvent& event);
    void consumeSecondary(const QString& folder, const RuntimeEvent& event);
    void accountChanged();
    static QCoro::Task<CallResult> accountCall(QPointer<PrimaryHost> host, QString command, QJsonArray args,
                                               double timeoutSeconds);
    static QCoro::Task<> carryInvitation(QPointer<AppModel> self, QJsonObject payload,
                                         std::function<void(LinkCarrierResult)> done);

    // Lifecycle (AppModelLifecycle.cpp).
    void forwardToChats(const RuntimeEvent& event);
    void startStatePolling();
    void scheduleStatePoll();
    void statePollTick();
    void stopStatePolling();
    void clearPrimaryState(bool allApprovals);
    // The saved settings take effect: the hosts restart with them.
    void restartWithSettings();
    void saveFailed(const QString& message);
    // What a logout drops before the hosts start afresh.
    void resetForLogout();
    static QCoro::Task<> refreshAccount(QPointer<AppModel> self);

    std::optional<NavigationPage> selection_ = NavigationPage::account;

    // Declared in the order they are needed: each is destroyed before what it uses. The stores
    // are handed to the chat hub, which keeps them by pointer, so they come before it.
    AppProfile profile_;
    PermissionController* permissions_ = nullptr;
    std::shared_ptr<ChatStoreKeyProvider> storeKey_;
    QSettings* defaults_;
    std::shared_ptr<ChatScheduling> scheduler_; // the state poll's clock
    std::unique_ptr<Diagnostics> diagnostics_;
    std::unique_ptr<PrimaryHost> host_;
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
    std::unique_ptr<PromptsModel> prompts_;
    std::unique_ptr<RelayModel> relay_;
    std::unique_ptr<AgentsModel> agents_;
    std::unique_ptr<TerminalsModel> terminals_;
    std::unique_ptr<FoldersModel> folders_;
    std::unique_ptr<LogoutFlow> logout_;
    std::shared_ptr<ChatScheduledWork> statePoll_;
};

} // namespace tevra
