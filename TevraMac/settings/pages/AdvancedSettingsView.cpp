#include "AdvancedSettingsView.h"

#include "AccountModel.h"
#include "AppModel.h"
#include "BusySpinner.h"
#include "Card.h"
#include "ChatHub.h"
#include "ConfirmationBox.h"
#include "PageKit.h"
#include "PrimaryHost.h"
#include "RelayModel.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace tevra {

AdvancedSettingsView::AdvancedSettingsView(AppModel* model, DiagnosticsExportPanel::Options exportOptions,
                                           QWidget* parent)
    : RefreshingPage(QStringLiteral("Advanced"), parent), model_(model),
      exportOptions_(std::move(exportOptions)) {
    setObjectName(QStringLiteral("advancedPage"));

    auto* diagnostics = new Card(this);
    diagnostics->setObjectName(QStringLiteral("diagnosticsCard"));
    diagnostics->addContent(PageKit::label(QStringLiteral("Diagnostics"), PageKit::headline(), diagnostics));
    diagnostics->addContent(PageKit::secondary(PageKit::wrapping(
        QStringLiteral(
            "What Tevra did on this computer: its own log and its hosts' logs. Secrets and message text are "
            "never in them."),
        PageKit::body(), diagnostics)));
    auto* row = PageKit::row();
    export_ =
        PageKit::button(QStringLiteral("Export logs\u2026"), QStringLiteral("Export logs"), diagnostics);
    export_->setObjectName(QStringLiteral("exportLogs"));
    refresh_ = PageKit::button(QStringLiteral("Refresh runtime state"), {}, diagnostics);
    refresh_->setObjectName(QStringLiteral("refreshRuntimeState"));
    restart_ = PageKit::button(QStringLiteral("Restart Tevra's services\u2026"),
                               QStringLiteral("Restart Tevra's services"), diagnostics);
    restart_->setObjectName(QStringLiteral("restartServices"));
    spinner_ = new BusySpinner(14, diagnostics);
    spinner_->setVisible(false);
    row->addWidget(export_, 0, Qt::AlignVCenter);
    row->addWidget(refresh_, 0, Qt::AlignVCenter);
    row->addWidget(restart_, 0, Qt::AlignVCenter);
    row->addWidget(spinner_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    diagnostics->addContent(row);
    result_ = PageKit::selectable(
        PageKit::secondary(PageKit::wrapping(QString(), PageKit::caption(), diagnostics)));
    result_->setObjectName(QStringLiteral("exportResult"));
    result_->setVisible(false);
    diagnostics->addContent(result_);
    addContent(diagnostics);
    connect(export_, &QPushButton::clicked, this, &AdvancedSettingsView::startExport);
    connect(refresh_, &QPushButton::clicked, this, [this] {
        if (model_)
            model_->refresh();
    });
    connect(restart_, &QPushButton::clicked, this, [this] { setConfirmingRestart(true); });

    auto* mac = new Card(this);
    mac->setObjectName(QStringLiteral("thisMacCard"));
    mac->addContent(PageKit::label(QStringLiteral("This computer"), PageKit::headline(), mac));
    facts_ = PageKit::selectable(PageKit::wrapping(QString(), PageKit::monoCaption(), mac));
    facts_->setObjectName(QStringLiteral("thisMacFacts"));
    mac->addContent(facts_);
    addContent(mac);

    auto* logCard = new Card(this);
    logCard->setObjectName(QStringLiteral("logCard"));
    emptyLog_ =
        PageKit::secondary(PageKit::label(QStringLiteral("No diagnostics yet."), PageKit::body(), logCard));
    emptyLog_->setObjectName(QStringLiteral("noDiagnostics"));
    logCard->addContent(emptyLog_);
    log_ = PageKit::selectable(PageKit::wrapping(QString(), PageKit::monoCaption(), logCard));
    log_->setObjectName(QStringLiteral("diagnosticsLog"));
    logCard->addContent(log_);
    addContent(logCard);

    if (model_) {
        logTimer_.setSingleShot(true);
        connect(&logTimer_, &QTimer::timeout, this, &AdvancedSettingsView::showLog);
        connect(&model_->diagnostics(), &Diagnostics::linesChanged, this, &AdvancedSettingsView::logChanged);
        watch(&model_->relay(), &RelayModel::relayStatusChanged);
        watch(&model_->host(), &PrimaryHost::coreStatusChanged);
        watch(&model_->host(), &PrimaryHost::runtimeStateChanged);
        watch(&model_->chats(), &ChatHub::connectionsChanged);
        watch(&model_->account(), &AccountModel::snapshotChanged);
        watch(&model_->account(), &AccountModel::workspacesChanged);
    }
    refreshNow();
}

QString AdvancedSettingsView::accountLine(AccountStatus status, qsizetype remoteProjects, qsizetype phones) {
    switch (status) {
    case AccountStatus::unknown:
        return QStringLiteral("not known yet");
    case AccountStatus::unsupported:
        return QStringLiteral("not available in this core");
    case AccountStatus::loggedOut:
        return QStringLiteral("logged out");
    case AccountStatus::linking:
        return QStringLiteral("logging in");
    case AccountStatus::loggedIn:
        return QStringLiteral("logged in (%1 remote project(s), %2 phone(s))")
            .arg(remoteProjects)
            .arg(phones);
    case AccountStatus::loggingOut:
        return QStringLiteral("logging out");
    }
    return {};
}

QStringList AdvancedSettingsView::factLines() const {
    QStringList lines;
    if (!model_)
        return lines;
    const AppProfile& profile = model_->profile();
    lines.append(QStringLiteral("App: ") + profile.appName);
    lines.append(QStringLiteral("Relay: ") + model_->relay().relayStatus());
    if (!model_->host().coreStatus().isEmpty())
        lines.append(QStringLiteral("Host: ") + model_->host().coreStatus());
    const AccountModel& account = model_->account();
    lines.append(QStringLiteral("Account: ") + accountLine(account.snapshot().status,
                                                           account.workspaces().size(),
                                                           account.snapshot().phones.size()));
    lines.append(QStringLiteral("Settings: ") + QDir::toNativeSeparators(profile.storageURL));
    lines.append(QStringLiteral("Host data and logs: ") + QDir::toNativeSeparators(profile.hostDataURL));
    for (const ChatConnection& c : model_->chats().connections()) {
        QString line = QStringLiteral("Connection ") + c.name;
        if (c.isPrimary)
            line += QStringLiteral(" (default)");
        if (c.isRemote())
            line += QStringLiteral(" (remote)");
        lines.append(line + QStringLiteral(": ") + c.statusLine());
    }
    return lines;
}

void AdvancedSettingsView::refresh() {
    export_->setEnabled(!exporting_);
    spinner_->setVisible(exporting_);
    result_->setText(exportResult_.value_or(QString()));
    result_->setVisible(exportResult_.has_value());
    const QString facts = factLines().join(QLatin1Char('\n'));
    if (facts_->text() != facts)
        facts_->setText(facts);
    // A showing already planned brings the log up to date by itself.
    if (!logTimer_.isActive())
        showLog();
}

void AdvancedSettingsView::logChanged() {
    if (logTimer_.isActive())
        return;
    const qint64 since = logShown_.isValid() ? logShown_.elapsed() : kLogIntervalMs;
    if (since >= kLogIntervalMs)
        showLog();
    else
        logTimer_.start(int(kLogIntervalMs - since));
}

void AdvancedSettingsView::showLog() {
    logTimer_.stop();
    logShown_.start();
    const QStringList log = model_ ? model_->diagnostics().lines() : QStringList();
    emptyLog_->setVisible(log.isEmpty());
    log_->setVisible(!log.isEmpty());
    const QString text = log.join(QLatin1Char('\n'));
    if (log_->text() != text)
        log_->setText(text);
}

void AdvancedSettingsView::startExport() {
    if (exporting_ || !model_)
        return;
    QPointer<AdvancedSettingsView> self(this);
    DiagnosticsExportPanel::Options options = exportOptions_;
    if (!options.parent)
        options.parent = this;
    DiagnosticsExportPanel::run(
        &model_->diagnostics(),
        [self](std::optional<QString> outcome) {
            if (!self)
                return;
            self->exporting_ = false;
            self->exportResult_ = std::move(outcome);
            self->scheduleRefresh();
        },
        [self] {
            if (!self)
                return;
            self->exporting_ = true;
            self->exportResult_.reset();
            self->scheduleRefresh();
        },
        options);
}

void AdvancedSettingsView::setConfirmingRestart(bool on) {
    if (confirmingRestart_ == on)
        return;
    confirmingRestart_ = on;
    if (!on) {
        if (QMessageBox* d = restartDialog_) {
            restartDialog_ = nullptr;
            d->close();
        }
        return;
    }
    QMessageBox* box = ConfirmationBox::open(
        this,
        {.objectName = QStringLiteral("restartServicesDialog"),
         .title = QStringLiteral("Restart Tevra's services?"),
         .message =
             QStringLiteral("Every host of this computer restarts. Phones reconnect by themselves in a few "
                            "seconds; a running agent's turn on this computer stops."),
         .confirm = QStringLiteral("Restart"),
         .confirmObjectName = QStringLiteral("confirmRestartServices"),
         .destructive = false},
        [this] {
            if (model_)
                model_->restartServices();
        });
    connect(box, &QMessageBox::finished, this, [this, box] {
        if (restartDialog_ == box) {
            restartDialog_ = nullptr;
            confirmingRestart_ = false;
        }
    });
    restartDialog_ = box;
}

} // namespace tevra
