/*
 * Builds the application's models in one constructor, connects them with signals, and takes those
 * connections apart in the destructor. Construction goes from what others lean on to what leans on
 * them: log, settings, primary host, fleet, stores, chat hub, account, voice, feature models, and
 * last the wiring. From then on host events arrive through HostEvents or the fleet's signals and
 * are passed on to the model concerned, while log lines end in Diagnostics. Voice recordings
 * travel the other way, from the voice controller through the model to a command on the primary
 * host.
 */
#include "AppModel.h"

#include "AccountModel.h"
#include "AccountStatus.h"
#include "AgentsModel.h"
#include "BackgroundCall.h"
#include "ChatControlsStore.h"
#include "ChatHub.h"
#include "ChatHubError.h"
#include "ChatStoreKeyProvider.h"
#include "DefaultFolder.h"
#include "FoldersModel.h"
#include "InvitationLedger.h"
#include "LiveChatScheduler.h"
#include "LogoutFlow.h"
#include "PermissionController.h"
#include "PhonesModel.h"
#include "PrimaryHost.h"
#include "PromptsModel.h"
#include "Published.h"
#include "RelayModel.h"
#include "RuntimeSupervisor.h"
#include "SystemMicrophone.h"
#include "TerminalsModel.h"
#include "VoiceLanguageSettings.h"
#include "VoiceNoteController.h"
#include "VoiceNoteStore.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>

namespace tevra {

namespace {

QCoro::Task<> defaultBlockingWork(std::function<void()> work) {
    // The work is moved into the background closure, which therefore owns it for as long as it
    // runs. The returned true only gives the call a result to carry; nothing reads it.
    auto call = inBackground([work = std::move(work)] {
        work();
        return true;
    });
    co_await call;
}

} // namespace

// The order of the steps matters, since each object is handed references or raw pointers to ones
// built before it. Moving a step up would pass on a null pointer or dereference an empty
// unique_ptr.
AppModel::AppModel(AppProfile profile, std::shared_ptr<ChatStoreKeyProvider> storeKey, QSettings* defaults,
                   Options options, QObject* parent)
    : QObject(parent), profile_(std::move(profile)) {
    // 1. The diagnostics log, which everything below may write to.
    const Diagnostics::BlockingWork blockingWork = options.blockingWork
                                                       ? std::move(options.blockingWork)
                                                       : Diagnostics::BlockingWork(defaultBlockingWork);
    // Diagnostics receives the model itself as its source for the about record while most members
    // are still null. aboutRecord() dereferences account_ and host_, so it must not be asked for
    // before the constructor has finished.
    diagnostics_ = std::make_unique<Diagnostics>(profile_, options.temporaryFolder, blockingWork, *this);

    // 2. Permissions.
    permissions_ = options.permissions ? options.permissions : new PermissionController();
    // Ownership passes to the QObject tree, for a controller from the options as well. Children
    // are deleted by the QObject base, so this one outlives all the unique_ptr members.
    permissions_->setParent(this);

    // 3. Settings.
    std::unique_ptr<NativeSettingsStore> store = options.settingsStore
                                                     ? std::move(options.settingsStore)
                                                     : std::make_unique<NativeSettingsStore>(profile_);
    // Set before load(), so that what the store reports while reading already reaches the log.
    store->setLog([self = QPointer<AppModel>(this)](const QString& line) {
        if (self)
            self->diagnostics_->append(line);
    });
    NativeSettings settings = store->load();

    // 4. The first-launch default folder; a damaged settings file never gets one written over it.
    std::optional<QString> adoptedFolder;
    if (options.defaultFolderHome && !store->loadFailed()) {
        // The set-up edits a copy, and the copy replaces the settings only once it has been saved.
        // If the save fails, this run goes on with the settings as loaded and adoptedFolder stays
        // empty.
        NativeSettings copy = settings;
        const std::optional<QString> made = DefaultFolder::setUpOnce(copy, *options.defaultFolderHome);
        if (copy != settings) {
            if (store->save(copy, false)) {
                settings = copy;
                adoptedFolder = made;
            }
        }
    }

    // 5. Key, preferences, the clock.
    storeKey_ = std::move(storeKey);
    defaults_ = defaults;
    // Only the model's own clock is settled here. The hub and the account get
    // options.chatScheduler as it came, which may be null.
    scheduler_ = options.chatScheduler ? options.chatScheduler : std::make_shared<LiveChatScheduler>();

    // 6. The primary runtime: the main folder, the local server and the account.
    std::shared_ptr<RuntimeControlling> supervisor =
        options.supervisor ? std::move(options.supervisor)
                           : std::make_shared<RuntimeSupervisor>(profile_, settings, true, storeKey_, true);
    // The local settings and the store are moved away here, after the supervisor has been built
    // from the settings. Later code must read them through host_.
    host_ = std::make_unique<PrimaryHost>(std::move(supervisor), std::move(store), std::move(settings));

    // 7. The fleet of extra-folder hosts.
    HostFleet::Factory factory = options.runtimeFactory;
    if (!factory) {
        // The profile and key are captured by value, so a host made much later does not reach back
        // into the model's members.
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
            self->diagnostics_->append(line);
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

    // 15. The feature models (each takes its edited copies of the settings).
    prompts_ = std::make_unique<PromptsModel>(*host_, *fleet_, *diagnostics_);
    relay_ = std::make_unique<RelayModel>(*host_, *phones_, *diagnostics_);
    agents_ = std::make_unique<AgentsModel>(*host_, *diagnostics_);
    terminals_ = std::make_unique<TerminalsModel>(*host_);
    // The blocking-work function is used a second time here, which is why it was kept in a local
    // and not moved into Diagnostics.
    logout_ = std::make_unique<LogoutFlow>(*host_, *fleet_, *account_, *diagnostics_, defaults_, storeKey_,
                                           profile_, blockingWork);

    // 16-22. The callbacks and the one subscription.
    wireSupervisor();
    // The wiring needs every member built above. The one model still absent is folders_, which
    // wireModels() creates, so nothing before that call may touch it.
    wireFleet();
    wireModels();
    wireFeatures();
    wireVoice();

    // 23-24. The primary connection, and the extra folders without starting them.
    attachPrimaryToChats();
    // Both this sync and the attach before it come after the wiring, so the folders model and the
    // signal handlers are in place when the first connections appear.
    fleet_->sync(host_->settings(), false);
    // Set only when the changed settings were really saved, so a folder that could not be recorded
    // is not announced.
    if (adoptedFolder)
        diagnostics_->append(QStringLiteral("The first launch made ~/") +
                             QLatin1String(DefaultFolder::kName) +
                             QStringLiteral(" this computer's default folder"));
}

// Members are destroyed after this body but before the QObject base, so until then Qt's
// connections still stand and each QPointer to the model still reads as alive. A signal sent by a
// dying member would run a handler on members already gone, hence the explicit disconnects.
AppModel::~AppModel() {
    if (statePoll_)
        statePoll_->cancel();
    primaryEvents_.watch(nullptr);
    QObject::disconnect(fleet_.get(), nullptr, this, nullptr);
    QObject::disconnect(account_.get(), nullptr, this, nullptr);
    voice_->attach(nullptr);
    QObject::disconnect(voice_.get(), nullptr, this, nullptr);
    // The voice controller is destroyed before the hub and the log, so its direct connections to
    // them are cut as well as those to the model.
    QObject::disconnect(voice_.get(), nullptr, chats_.get(), nullptr);
    QObject::disconnect(voice_.get(), nullptr, diagnostics_.get(), nullptr);
    QObject::disconnect(chats_.get(), nullptr, this, nullptr);
    host_->store().setLog(nullptr);
}

void AppModel::wireSupervisor() {
    // The supervisor calls on its own queue: its events arrive here as queued signals.
    primaryEvents_.watch(host_->supervisor());
    connect(&primaryEvents_, &HostEvents::event, this, &AppModel::consume);
    // Chat and account events have a path of their own, apart from the runtime events above,
    // because they are sorted by a type field and not by method.
    connect(&primaryEvents_, &HostEvents::desktopEvent, this, &AppModel::consumePrimaryChatEvent);
    // Host output is redacted off the main thread, however fast it comes.
    host_->supervisor()->setOnLog(diagnostics_->log().poster());
}

void AppModel::wireFleet() {
    // The fleet signals on the main thread already.
    connect(fleet_.get(), &HostFleet::hostEvent, this, &AppModel::consumeSecondary);
    connect(fleet_.get(), &HostFleet::hostLog, this, [this](const QString& folder, const QString& line) {
        // Lines of extra folders are marked with the folder's last path component: "started" from
        // /work/site becomes "[site] started".
        diagnostics_->log().post(QLatin1Char('[') + QFileInfo(folder).fileName() + QStringLiteral("] ") +
                                 line);
    });
    connect(fleet_.get(), &HostFleet::desktopEvent, this,
            [this](const QString& id, const DesktopEvent& event) { chats_->consume(id, event); });
}

void AppModel::wireModels() {
    Diagnostics* log = diagnostics_.get();
    connect(chats_.get(), &ChatHub::logLine, log, &Diagnostics::append);
    connect(account_.get(), &AccountModel::logLine, log, &Diagnostics::append);
    connect(account_.get(), &AccountModel::accountChanged, this, &AppModel::accountChanged);
    // The folders follow the fleet's members and the hub's connections from here on.
    folders_ = std::make_unique<FoldersModel>(*host_, *fleet_, *chats_, *account_, *phones_, *prompts_,
                                              *diagnostics_);
    // Works only because the constructor creates logout_ before it calls the wiring.
    connect(account_.get(), &AccountModel::endedElsewhere, logout_.get(), &LogoutFlow::accountEndedElsewhere);
}

void AppModel::wireFeatures() {
    connect(prompts_.get(), &PromptsModel::pageRequested, this, &AppModel::openSettings);
    connect(prompts_.get(), &PromptsModel::attentionRequested, this, &AppModel::attentionRequested);
    connect(terminals_.get(), &TerminalsModel::pageRequested, this, &AppModel::openSettings);
    connect(host_.get(), &PrimaryHost::settingsApplied, this, &AppModel::restartWithSettings);
    connect(host_.get(), &PrimaryHost::saveFailed, this, &AppModel::saveFailed);
    // The stop must come first, because start() acts only while the host is stopped or failed.
    connect(host_.get(), &PrimaryHost::restartRequested, this, [this] {
        stop();
        start();
    });
    connect(host_.get(), &PrimaryHost::startRequested, this, &AppModel::start);
    connect(host_.get(), &PrimaryHost::resumeRequested, this, &AppModel::resumeAfterSleep);
    connect(host_.get(), &PrimaryHost::settingsRequested, this, [this](std::optional<NavigationPage> page) {
        // An absent page leaves the current selection alone. A given one is selected before the
        // signal goes out, so the window that opens already finds it.
        if (page)
            setSelection(*page);
        emit settingsRequested(page);
    });
    connect(logout_.get(), &LogoutFlow::resetRequested, this, &AppModel::resetForLogout);
    connect(logout_.get(), &LogoutFlow::startRequested, this, &AppModel::start);
}

void AppModel::wireVoice() {
    // VoiceTranscribing is a private base, so only the model's own code can hand itself out in
    // this role. The controller then calls transcribeRecording().
    voice_->attach(this);
    connect(voice_.get(), &VoiceNoteController::noteReady, chats_.get(), &ChatHub::acceptVoiceNote);
    connect(voice_.get(), &VoiceNoteController::logLine, diagnostics_.get(), &Diagnostics::append);
    // The model is the context object, so the destructor's disconnect of the hub from the model
    // also ends this path to voice_, which is destroyed before the hub.
    connect(chats_.get(), &ChatHub::selected, this,
            [this](const std::optional<ChatKey>& key) { voice_->chatChanged(key); });
}

void AppModel::transcribeRecording(const QString& path, const QJsonObject& options, CallCompletion done) {
    // The returned task is dropped on purpose. A QCoro coroutine runs on without it, and the
    // outcome arrives through done.
    transcribeFor(QPointer<AppModel>(this), path, options, std::move(done));
}

// Static and with parameters by value, since the coroutine's frame may outlive both the caller's
// arguments and the model. After the await it uses only its own locals, and done is called once on
// either path.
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

void AppModel::attachPrimaryToChats() {
    const QString id = host_->hostId();
    // The old host is detached before the folder check, so a changed host id drops the former
    // connection even when no folder is set. Going from A to B detaches A, then attaches B if
    // there is a folder.
    if (const auto current = chats_->primaryHostId(); current && *current != id)
        chats_->detachHost(*current);
    if (!host_->hasFolder())
        return;
    chats_->attachHost(id, host_->settings().workspacePath, true, host_->supervisor());
}

void AppModel::openSettings(NavigationPage page) {
    setSelection(page);
    emit settingsRequested(page);
}

void AppModel::setSelection(const std::optional<NavigationPage>& page) {
    publishField(this, selection_, page, &AppModel::selectionChanged);
}

QCoro::Task<CallResult> AppModel::transcribe(QString filePath, QJsonObject options) {
    // The order is the command's argument order: path first, options second.
    QJsonArray args{filePath, options};
    auto call = host_->call(QStringLiteral("tevra.desktop.account.transcribe"), std::move(args), 150);
    co_return co_await std::move(call);
}

// --- Permissions -----------------------------------------------------------------------------

QCoro::Task<> AppModel::checkPermissionsOnLaunch() {
    // Onboarding may wait on the user for a long time and the model may be gone by the end, so
    // both pointers are weak and are tested again after the await.
    QPointer<AppModel> self(this);
    QPointer<PermissionController> permissions(permissions_);
    auto onboarding = permissions->beginOnboarding();
    co_await std::move(onboarding);
    if (self && permissions && permissions->snapshot().hasMissing())
        self->openSettings(NavigationPage::permissions);
}

// --- Diagnostics -----------------------------------------------------------------------------

QString AppModel::diagnosticIdentifier(const std::optional<QString>& identifier) {
    // The reason text of a logout passes through here on its way to the log, so free text is kept
    // out. "token_expired" is returned as it is; "Token expired", "9lives" and an empty string
    // become "unknown". Unlike $, \z also refuses a trailing newline.
    static const QRegularExpression plain(QStringLiteral("\\A[a-z][a-z0-9_]{0,63}\\z"));
    if (!identifier || !plain.match(*identifier).hasMatch())
        return QStringLiteral("unknown");
    return *identifier;
}

QMap<QString, QString> AppModel::aboutRecord() const {
    const QVariantMap info = AppProfile::buildInfoDictionary();
    const auto textOr = [&](const char* key) {
        const QVariant v = info.value(QLatin1String(key));
        // A missing key gives an invalid QVariant, which fails the type test just as a number
        // does; both read "development".
        return v.typeId() == QMetaType::QString ? v.toString() : QStringLiteral("development");
    };
    // The folder count adds the main folder to the extra ones, so two extra folders are reported
    // as 3.
    return QMap<QString, QString>{
        {QStringLiteral("app"), profile_.appName},
        {QStringLiteral("version"), textOr("CFBundleShortVersionString")},
        {QStringLiteral("build"), textOr("CFBundleVersion")},
        {QStringLiteral("system"), QSysInfo::prettyProductName() + QStringLiteral(" (") +
                                       QSysInfo::kernelType() + QLatin1Char(' ') + QSysInfo::kernelVersion() +
                                       QLatin1Char(')')},
        {QStringLiteral("account"), accountStatusName(account_->snapshot().status)},
        {QStringLiteral("folders"), QString::number(host_->settings().extraFolders.size() + 1)},
        {QStringLiteral("remoteWorkspaces"), QString::number(account_->workspaces().size())},
    };
}

} // namespace tevra
