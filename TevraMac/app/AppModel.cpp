#include "AppModel.h"

#include "AccountModel.h"
#include "BackgroundCall.h"
#include "ChatControlsStore.h"
#include "ChatHub.h"
#include "ChatHubError.h"
#include "ChatStoreKeyProvider.h"
#include "DefaultFolder.h"
#include "FolderPath.h"
#include "InvitationLedger.h"
#include "LiveChatScheduler.h"
#include "NativeSettingsStore.h"
#include "PermissionController.h"
#include "PhonesModel.h"
#include "RemoteWorkspaceRuntime.h"
#include "RuntimeSupervisor.h"
#include "SystemMicrophone.h"
#include "VoiceLanguageSettings.h"
#include "VoiceNoteController.h"
#include "VoiceNoteStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace tevra {

namespace {

AgentStatus checkingAgent(const QString& id, const QString& name) {
    return AgentStatus{id,
                       name,
                       false,
                       false,
                       false,
                       QStringLiteral("Checking installation and sign-in status"),
                       QStringLiteral("checking")};
}

QCoro::Task<> defaultBlockingWork(std::function<void()> work) {
    auto call = inBackground([work = std::move(work)] {
        work();
        return true;
    });
    co_await call;
}

} // namespace

AppModel::AppModel(AppProfile profile, std::shared_ptr<ChatStoreKeyProvider> storeKey, QSettings* defaults,
                   Options options, QObject* parent)
    : QObject(parent), profile_(std::move(profile)) {
    // 1. Published state.
    agents_ = {checkingAgent(QStringLiteral("claude"), QStringLiteral("Claude")),
               checkingAgent(QStringLiteral("codex"), QStringLiteral("Codex")),
               checkingAgent(QStringLiteral("copilot"), QStringLiteral("GitHub Copilot"))};
    connect(&log_, &DiagnosticsLog::changed, this, &AppModel::diagnosticsChanged);

    // 2. Permissions.
    permissions_ = options.permissions ? options.permissions : new PermissionController();
    permissions_->setParent(this);

    // 3. Settings.
    settingsStore_ = options.settingsStore ? std::move(options.settingsStore)
                                           : std::make_unique<NativeSettingsStore>(profile_);
    settingsStore_->setLog([self = QPointer<AppModel>(this)](const QString& line) {
        if (self)
            self->appendLog(line);
    });
    settings_ = settingsStore_->load();

    // 4. The first-launch default folder; a damaged settings file never gets one written over it.
    std::optional<QString> adoptedFolder;
    if (options.defaultFolderHome && !settingsStore_->loadFailed()) {
        NativeSettings copy = settings_;
        const std::optional<QString> made = DefaultFolder::setUpOnce(copy, *options.defaultFolderHome);
        if (copy != settings_) {
            if (settingsStore_->save(copy, false)) {
                settings_ = copy;
                adoptedFolder = made;
            }
        }
    }

    // 5. Key, preferences, blocking work.
    storeKey_ = std::move(storeKey);
    defaults_ = defaults;
    blockingWork_ =
        options.blockingWork ? std::move(options.blockingWork) : BlockingWork(defaultBlockingWork);
    temporaryFolder_ = options.temporaryFolder.isEmpty() ? QDir::tempPath() : options.temporaryFolder;
    scheduler_ = options.chatScheduler ? options.chatScheduler : std::make_shared<LiveChatScheduler>();

    // 6. The primary runtime: the main folder, the local server and the account.
    supervisor_ = options.supervisor
                      ? std::move(options.supervisor)
                      : std::make_shared<RuntimeSupervisor>(profile_, settings_, true, storeKey_, true);

    // 7. The fleet of extra-folder hosts.
    HostFleet::Factory factory = options.runtimeFactory;
    if (!factory) {
        factory = [profile = profile_, key = storeKey_](const NativeSettings& s, bool localServer) {
            return std::shared_ptr<RuntimeControlling>(
                std::make_shared<RuntimeSupervisor>(profile, s, localServer, key, false));
        };
    }
    fleet_ = std::make_unique<HostFleet>(std::move(factory), options.fleetWork);

    // 8-10. The stores under the storage folder; their failures go to the diagnostics log.
    const QDir storage(profile_.storageURL);
    const StoreLog storeLog = [self = QPointer<AppModel>(this)](const QString& line) {
        if (self)
            self->appendLog(line);
    };
    voiceNotes_ = std::make_unique<VoiceNoteStore>(storage.filePath(QStringLiteral("voice-notes")),
                                                   VoiceNoteStore::Clock(), storeLog);
    ledger_ =
        std::make_unique<InvitationLedger>(storage.filePath(QStringLiteral("invitations.json")), storeLog);
    controlsStore_ =
        std::make_unique<ChatControlsStore>(storage.filePath(QStringLiteral("chat-controls.json")), storeLog);

    // 11-12. The chat hub and the account.
    chats_ = std::make_unique<ChatHub>(options.chatScheduler, std::nullopt, voiceNotes_.get(),
                                       controlsStore_.get());
    phones_ = std::make_unique<PhonesModel>(*chats_, ledger_.get());
    account_ = std::make_unique<AccountModel>(options.chatScheduler, defaults_);

    // 13-14. The voice objects: the live player, microphone capture and authorizer.
    voiceSettings_ = std::make_unique<VoiceLanguageSettings>(defaults_);
    voice_ = std::make_unique<VoiceNoteController>(
        *voiceNotes_, *voiceSettings_, nullptr, VoiceNoteController::CaptureFactory(),
        std::make_shared<SystemMicrophone>(),
        options.chatScheduler ? options.chatScheduler : std::make_shared<LiveChatScheduler>());

    // 15. The edited copies of the settings.
    workspaceDraft_ = settings_.workspacePath;
    customRelay_ = settings_.relayURL;
    relayToken_ = settings_.relayToken;
    claudeCLIPath_ = settings_.cliPaths.value(QStringLiteral("claude"));
    codexCLIPath_ = settings_.cliPaths.value(QStringLiteral("codex"));
    copilotCLIPath_ = settings_.cliPaths.value(QStringLiteral("copilot"));

    // 16-22. The callbacks and the one subscription.
    wireSupervisor();
    wireFleet();
    wireModels();
    wireVoice();

    // 23-24. The primary connection, and the extra folders without starting them.
    attachPrimaryToChats();
    fleet_->sync(settings_, false);
    if (adoptedFolder)
        appendLog(QStringLiteral("The first launch made ~/") + QLatin1String(DefaultFolder::kName) +
                  QStringLiteral(" this computer's default folder"));
}

AppModel::~AppModel() {
    if (statePoll_)
        statePoll_->cancel();
    primaryEvents_.watch(nullptr);
    QObject::disconnect(fleet_.get(), nullptr, this, nullptr);
    QObject::disconnect(account_.get(), nullptr, this, nullptr);
    voice_->attach(nullptr);
    QObject::disconnect(voice_.get(), nullptr, this, nullptr);
    QObject::disconnect(voice_.get(), nullptr, chats_.get(), nullptr);
    QObject::disconnect(chats_.get(), nullptr, this, nullptr);
    settingsStore_->setLog(nullptr);
}

void AppModel::wireSupervisor() {
    // The supervisor calls on its own queue: its events arrive here as queued signals.
    primaryEvents_.watch(supervisor_);
    connect(&primaryEvents_, &HostEvents::event, this, &AppModel::consume);
    connect(&primaryEvents_, &HostEvents::desktopEvent, this, &AppModel::consumePrimaryChatEvent);
    // Host output is redacted off the main thread, however fast it comes.
    supervisor_->setOnLog(log_.poster());
}

void AppModel::wireFleet() {
    // The fleet signals on the main thread already.
    connect(fleet_.get(), &HostFleet::hostEvent, this, &AppModel::consumeSecondary);
    connect(fleet_.get(), &HostFleet::hostLog, this, [this](const QString& folder, const QString& line) {
        log_.post(QLatin1Char('[') + QFileInfo(folder).fileName() + QStringLiteral("] ") + line);
    });
    connect(fleet_.get(), &HostFleet::desktopEvent, this,
            [this](const QString& id, const DesktopEvent& event) { chats_->consume(id, event); });
    connect(fleet_.get(), &HostFleet::membersChanged, this, &AppModel::fleetChanged);
}

void AppModel::wireModels() {
    connect(chats_.get(), &ChatHub::logLine, this, &AppModel::appendLog);
    connect(account_.get(), &AccountModel::logLine, this, &AppModel::appendLog);
    connect(account_.get(), &AccountModel::accountChanged, this, &AppModel::accountChanged);
    // The chat hub's connections drive the folder sync with the account: the current list at
    // once, then every change that alters this Mac's folder references.
    connect(chats_.get(), &ChatHub::connectionsChanged, this, &AppModel::connectionsPublished);
    connectionsPublished();
    connect(account_.get(), &AccountModel::endedElsewhere, this, &AppModel::accountEndedElsewhere);
}

void AppModel::wireVoice() {
    voice_->attach(this);
    connect(voice_.get(), &VoiceNoteController::noteReady, chats_.get(), &ChatHub::acceptVoiceNote);
    connect(voice_.get(), &VoiceNoteController::logLine, this, &AppModel::appendLog);
    connect(chats_.get(), &ChatHub::selected, this,
            [this](const std::optional<ChatKey>& key) { voice_->chatChanged(key); });
}

void AppModel::transcribeRecording(const QString& path, const QJsonObject& options, CallCompletion done) {
    transcribeFor(QPointer<AppModel>(this), path, options, std::move(done));
}

QCoro::Task<> AppModel::transcribeFor(QPointer<AppModel> self, QString path, QJsonObject options,
                                      CallCompletion done) {
    if (!self) {
        done(CallResult::failure(ChatHubError::hostGone().toAppError()));
        co_return;
    }
    auto call = self->transcribe(std::move(path), std::move(options));
    CallResult result = co_await std::move(call);
    done(std::move(result));
}

void AppModel::connectionsPublished() {
    QList<LocalFolderRef> refs;
    for (const ChatConnection& connection : chats_->connections()) {
        if (auto ref = LocalFolderRef::fromConnection(connection))
            refs.append(*ref);
    }
    if (publishedFolderRefs_ && *publishedFolderRefs_ == refs)
        return;
    publishedFolderRefs_ = refs;
    // Never inside the hub's change notification.
    QMetaObject::invokeMethod(
        this,
        [this] {
            syncLocalFolders();
            syncRemoteConnections();
        },
        Qt::QueuedConnection);
}

QString AppModel::primaryHostId() const {
    return settings_.workspacePath.isEmpty() ? QString() : FolderPath::normalize(settings_.workspacePath);
}

void AppModel::attachPrimaryToChats() {
    const QString id = primaryHostId();
    if (const auto current = chats_->primaryHostId(); current && *current != id)
        chats_->detachHost(*current);
    if (settings_.workspacePath.isEmpty())
        return;
    chats_->attachHost(id, settings_.workspacePath, true, supervisor_);
}

void AppModel::openSettings(NavigationPage page) {
    setSelection(page);
    emit settingsRequested(page);
}

QCoro::Task<CallResult> AppModel::transcribe(QString filePath, QJsonObject options) {
    QJsonArray args{filePath, options};
    auto call = callDefault(QStringLiteral("tevra.desktop.account.transcribe"), std::move(args), 150);
    co_return co_await std::move(call);
}

// --- Diagnostics log ---------------------------------------------------------------------

void AppModel::appendLog(const QString& text) {
    log_.append(text);
}

QStringList AppModel::diagnostics() const {
    return log_.lines();
}

// --- Published setters the views bind to -------------------------------------------------

void AppModel::setSelection(const std::optional<NavigationPage>& page) {
    publish(selection_, page, &AppModel::selectionChanged);
}
void AppModel::setCustomRelay(const QString& text) {
    publish(customRelay_, text, &AppModel::customRelayChanged);
}
void AppModel::setRelayToken(const QString& text) {
    publish(relayToken_, text, &AppModel::relayTokenChanged);
}
void AppModel::setClaudeCLIPath(const QString& text) {
    publish(claudeCLIPath_, text, &AppModel::claudeCLIPathChanged);
}
void AppModel::setCodexCLIPath(const QString& text) {
    publish(codexCLIPath_, text, &AppModel::codexCLIPathChanged);
}
void AppModel::setCopilotCLIPath(const QString& text) {
    publish(copilotCLIPath_, text, &AppModel::copilotCLIPathChanged);
}
void AppModel::setWorkspaceDraft(const QString& text) {
    publish(workspaceDraft_, text, &AppModel::workspaceDraftChanged);
}
void AppModel::setClaudeLoginCode(const QString& text) {
    publish(claudeLoginCode_, text, &AppModel::claudeLoginCodeChanged);
}
void AppModel::setTerminalInput(const QString& text) {
    publish(terminalInput_, text, &AppModel::terminalInputChanged);
}

void AppModel::setPromptInput(const QString& promptId, const QString& text) {
    const bool open = std::any_of(pendingApprovals_.cbegin(), pendingApprovals_.cend(), [&](const auto& a) {
        return a.promptId == promptId && a.kind == PendingApproval::Kind::input;
    });
    if (!open)
        return;
    QHash<QString, QString> inputs = promptInputs_;
    inputs.insert(promptId, text);
    setPromptInputs(inputs);
}

void AppModel::setPendingApprovals(const QList<PendingApproval>& list) {
    publish(pendingApprovals_, list, &AppModel::pendingApprovalsChanged);
    // An answer field lives only as long as its question: no typed text stays behind.
    QHash<QString, QString> inputs = promptInputs_;
    for (auto it = inputs.begin(); it != inputs.end();) {
        const QString& id = it.key();
        const bool open =
            std::any_of(list.cbegin(), list.cend(), [&](const auto& a) { return a.promptId == id; });
        it = open ? std::next(it) : inputs.erase(it);
    }
    setPromptInputs(inputs);
}

} // namespace tevra
