// The primary host's runtime events as published state.

#include "AccountModel.h"
#include "AppModel.h"
#include "ChatHub.h"
#include "FolderPath.h"
#include "LooseJson.h"
#include "WordCase.h"

namespace tevra {

void AppModel::consume(const RuntimeEvent& event) {
    const QString& m = event.method;
    if (m == QLatin1String("runtime.ready")) {
        hostReady(event);
    } else if (m == QLatin1String("host.state")) {
        // A late answer after a stop, a failure or sleep must not bring its state back.
        if (runtimeState_.isReady()) {
            applyHostState(event.params);
            forwardToChats(event);
        }
    } else if (m == QLatin1String("runtime.error")) {
        hostError(event);
    } else if (m == QLatin1String("runtime.response")) {
        consumeResponse(event);
    } else if (m == QLatin1String("runtime.requestError")) {
        requestFailed(event);
    } else if (m == QLatin1String("agents.raw")) {
        for (const QJsonObject& status : loose::objects(event.params, QStringLiteral("agents")))
            applyAgentStatus(status);
    } else if (m == QLatin1String("host.terminals")) {
        terminalListEvent(event);
    } else if (m == QLatin1String("host.prompt")) {
        consumePrompt(event, QString(), QString());
    } else if (m == QLatin1String("host.message")) {
        hostMessage(event);
    } else if (m == QLatin1String("host.status_text")) {
        setCoreStatus(event.string(QStringLiteral("text")).value_or(QString()));
    } else if (m == QLatin1String("host.show_pairing")) {
        if (account_->snapshot().status == AccountStatus::unsupported && !settings_.workspacePath.isEmpty())
            chats_->setLinkSheetRequest(primaryHostId());
    } else if (m == QLatin1String("host.open_settings")) {
        openSettings(NavigationPage::connections);
    } else if (m == QLatin1String("host.claude_login_prompt")) {
        showLogin(QStringLiteral("claude"), event, true);
    } else if (m == QLatin1String("host.codex_login_prompt")) {
        showLogin(QStringLiteral("codex"), event, false);
    } else if (m == QLatin1String("host.copilot_login_prompt")) {
        showLogin(QStringLiteral("copilot"), event, false);
    } else if (m == QLatin1String("host.claude_login_status") ||
               m == QLatin1String("host.codex_login_status") ||
               m == QLatin1String("host.copilot_login_status")) {
        applyLoginStatus(event);
    } else if (m == QLatin1String("host.claude_login_output") ||
               m == QLatin1String("host.codex_login_output") ||
               m == QLatin1String("host.copilot_login_output")) {
        // A neutral prefix: behind "Authorization: " the redactor would take the first word
        // of the agent's output for a credential.
        const auto chunk = event.string(QStringLiteral("chunk"));
        if (chunk && !chunk->isEmpty())
            appendLog(QStringLiteral("Sign-in output: ") + *chunk);
    } else if (m == QLatin1String("host.claude_login_result") ||
               m == QLatin1String("host.codex_login_result") ||
               m == QLatin1String("host.copilot_login_result")) {
        applyLoginResult(event);
    } else if (m == QLatin1String("host.agent_install_progress")) {
        applyInstallProgress(event);
    } else if (m == QLatin1String("host.agent_install_result")) {
        applyInstallResult(event);
    } else if (m == QLatin1String("host.agent_signout_progress")) {
        signOutProgress(event);
    } else if (m == QLatin1String("host.agent_signout_result")) {
        signOutResult(event);
    } else if (m == QLatin1String("host.terminal_present")) {
        applyTerminalPresentation(event.params);
    } else if (m == QLatin1String("host.terminal_raw_data")) {
        terminalOutput(event);
    } else if (m == QLatin1String("host.terminal_closed")) {
        terminalClosed(event);
    } else {
        appendLog(QStringLiteral("Event: ") + m);
    }
}

void AppModel::hostReady(const RuntimeEvent& event) {
    setRuntimeState(RuntimeState::ready());
    setRegeneratingPairing(false);
    setPairingError(std::nullopt);
    refreshWorkspaces();
    applyHostState(event.params);
    forwardToChats(event);
    supervisor_->sendRequest(QStringLiteral("agents.status"), {});
    if (!settings_.workspacePath.isEmpty())
        supervisor_->sendRequest(QStringLiteral("terminal.list"), {});
    startStatePolling();
    // A new host process has no folder list yet.
    sentLocalFolders_.reset();
    const QPointer<AppModel> self(this);
    account_->hostReady([self](QString command, QJsonArray args, double timeout) {
        return accountCall(self, std::move(command), std::move(args), timeout);
    });
    if (account_->logoutInterrupted()) {
        appendLog(QStringLiteral("Finishing a logout the last run did not finish"));
        QMetaObject::invokeMethod(
            this, [this] { performLogout(true); }, Qt::QueuedConnection);
    } else if (!settings_.workspacePath.isEmpty() && !account_->loggingOut()) {
        finishPendingRevoke(settings_.workspacePath, supervisor_);
    }
}

void AppModel::hostError(const RuntimeEvent& event) {
    stopStatePolling();
    setRegeneratingPairing(false);
    const QString message =
        event.string(QStringLiteral("message")).value_or(QStringLiteral("Unknown runtime error"));
    setRuntimeState(RuntimeState::failed(message));
    setConnections({});
    account_->hostDown();
    forwardToChats(event);
    markCheckingAgents(message);
}

void AppModel::markCheckingAgents(const QString& detail) {
    QList<AgentStatus> next = agents_;
    for (AgentStatus& agent : next) {
        if (agent.state == QLatin1String("checking")) {
            agent.detail = detail;
            agent.state = QStringLiteral("error");
        }
    }
    setAgents(next);
}

void AppModel::requestFailed(const RuntimeEvent& event) {
    const QString request =
        event.string(QStringLiteral("request")).value_or(QStringLiteral("Runtime request"));
    const std::optional<QString> message = event.string(QStringLiteral("message"));
    if (request == QLatin1String("agents.install"))
        setInstallingAgents({});
    if (request == QLatin1String("pairing.regenerate") && isRegeneratingPairing_) {
        setRegeneratingPairing(false);
        setPairingError(message.value_or(QStringLiteral("Could not regenerate the QR code. Try again.")));
    }
    if (request == QLatin1String("agents.logout"))
        setSigningOutAgents({});
    if (request == QLatin1String("agents.status"))
        markCheckingAgents(message.value_or(QStringLiteral("Could not check status. Try again.")));
    if (request.startsWith(QLatin1String("terminal.")))
        setTerminalError(message.value_or(QStringLiteral("Terminal request failed.")));
    if (request.startsWith(QLatin1String("agents.")))
        setAgentError(message.value_or(QStringLiteral("Agent request failed.")));
    if (request.startsWith(QLatin1String("devices.")))
        setConnectionError(message.value_or(QStringLiteral("Connection request failed.")));
    appendLog(request + QStringLiteral(" failed: ") + message.value_or(QStringLiteral("Unknown error")));
}

void AppModel::terminalListEvent(const RuntimeEvent& event) {
    const QList<NativeTerminalStatus> list = terminalSessions(event.params.value(QStringLiteral("sessions")));
    setTerminals(list);
    if (terminalPresentation_) {
        const QString shown = terminalPresentation_->sessionId;
        const bool listed =
            std::any_of(list.cbegin(), list.cend(), [&](const auto& t) { return t.sessionId == shown; });
        if (!listed)
            setTerminalPresentation(std::nullopt);
    }
}

void AppModel::addNotice(const QString& severity, const QString& message) {
    QList<HostNotice> next = notices_;
    next.append(HostNotice::make(severity, message));
    while (next.size() > kMaxNotices)
        next.removeFirst();
    setNotices(next);
}

void AppModel::hostMessage(const RuntimeEvent& event) {
    const QString severity = event.string(QStringLiteral("severity")).value_or(QStringLiteral("info"));
    const QString text = event.string(QStringLiteral("message")).value_or(QString());
    const bool info = severity == QLatin1String("info");
    appendLog(info ? text : WordCase::capitalized(severity) + QStringLiteral(": ") + text);
    if (!info && !text.isEmpty())
        addNotice(severity, text);
}

void AppModel::signOutProgress(const RuntimeEvent& event) {
    if (const auto agent = event.string(QStringLiteral("agentType"))) {
        QSet<QString> next = signingOutAgents_;
        next.insert(*agent);
        setSigningOutAgents(next);
    }
    if (const auto message = event.string(QStringLiteral("message")))
        appendLog(*message);
}

void AppModel::signOutResult(const RuntimeEvent& event) {
    if (const auto agent = event.string(QStringLiteral("agentType"))) {
        QSet<QString> next = signingOutAgents_;
        next.remove(*agent);
        setSigningOutAgents(next);
    }
    const QJsonValue success = event.params.value(QStringLiteral("success"));
    if (success.isBool() && success.toBool()) {
        appendLog(QStringLiteral("Provider CLI signed out"));
        supervisor_->sendRequest(QStringLiteral("agents.status"), {});
    } else {
        setAgentError(
            event.string(QStringLiteral("error")).value_or(QStringLiteral("Provider sign out failed.")));
    }
}

void AppModel::terminalOutput(const RuntimeEvent& event) {
    const auto session = event.string(QStringLiteral("sessionId"));
    const auto data = event.string(QStringLiteral("data"));
    if (!session || !data || !terminalPresentation_ || terminalPresentation_->sessionId != *session)
        return;
    if (data->isEmpty())
        return;
    // In place: a copy per chunk would copy the whole output every time.
    QString& output = terminalPresentation_->output;
    output.append(*data);
    // Trimmed with room to spare, so a steady stream is not cut (and copied) at every chunk.
    if (output.size() > kTerminalOutputLimit)
        output = boundedOutput(std::move(output), kTerminalOutputLimit * 3 / 4);
    emit terminalPresentationChanged();
}

void AppModel::terminalClosed(const RuntimeEvent& event) {
    const auto session = event.string(QStringLiteral("sessionId"));
    if (!session)
        return;
    QList<NativeTerminalStatus> next = terminals_;
    next.removeIf([&](const NativeTerminalStatus& t) { return t.sessionId == *session; });
    setTerminals(next);
    if (terminalPresentation_ && terminalPresentation_->sessionId == *session)
        setTerminalPresentation(std::nullopt);
}

} // namespace tevra
