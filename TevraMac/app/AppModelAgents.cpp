// The primary host's state, its state poll, request outcomes and the coding agents.

#include "AppModel.h"
#include "ChatScheduledWork.h"
#include "LogRedactor.h"
#include "LooseJson.h"

#include <QUrl>

namespace tevra {

// Nothing is returned here and nothing waits. The outcome comes back later as an event, and
// consumeResponse tells replies apart by the request name they carry.
void AppModel::request(const QString& method, const QJsonObject& params) {
    supervisor_->sendRequest(method, params);
}

// --- Host state ----------------------------------------------------------------------------

void AppModel::applyHostState(const QJsonObject& state) {
    // A missing relay object is read as an empty one, so the lookups below find nothing and the
    // status falls through to the not-connected texts.
    const QJsonObject relay = loose::object(state, QStringLiteral("relay")).value_or(QJsonObject());
    QString relayHost = QStringLiteral("the relay");
    if (const auto url = loose::text(relay, QStringLiteral("url"))) {
        const QUrl parsed(*url);
        // The status shows just the host part of the address, without scheme, port or path. An
        // address that does not parse or has no host keeps the wording "the relay".
        if (parsed.isValid() && !parsed.host().isEmpty())
            relayHost = parsed.host();
    }
    if (loose::boolean(relay, QStringLiteral("connected"))) {
        setRelayStatus(QStringLiteral("Connected to ") + relayHost);
        // A relay is up: a refusal of an earlier address says nothing true any more.
        if (relayError_) {
            // connectionError_ may hold an unrelated failure, such as the one saveFailed puts
            // there, so it is cleared only when it repeats the relay's text. The comparison has to
            // run before relayError_ is reset, or there would be nothing left to compare with.
            if (connectionError_ == relayError_)
                setConnectionError(std::nullopt);
            setRelayError(std::nullopt);
        }
    } else if (loose::boolean(relay, QStringLiteral("active")))
        setRelayStatus(QStringLiteral("Connecting to ") + relayHost + QChar(0x2026));
    else
        setRelayStatus(settings_.workspacePath.isEmpty()
                           ? QStringLiteral("Choose a project folder to connect phones")
                           : QStringLiteral("Not connected"));

    // A state without a pairing object, or with an empty one, takes the shown offer away, because
    // pairingPresentation returns nullopt for both.
    setPairing(pairingPresentation(loose::object(state, QStringLiteral("pairing"))));
    setConnections(ConnectionStatus::list(state.value(QStringLiteral("devices"))));
}

// Serves both the host state and the reply to "pairing.regenerate". The same nullopt means "no
// offer" to the first caller and "unreadable answer" to the second, which turns it into an error
// text.
std::optional<PairingPresentation> AppModel::pairingPresentation(const std::optional<QJsonObject>& pairing) {
    if (!pairing || pairing->isEmpty())
        return std::nullopt;
    return PairingPresentation::fromPairing(*pairing);
}

// An entry without a sessionId is skipped, since the present and close requests address a terminal
// by its id. A missing name becomes "Terminal", so a row still has something to show.
QList<NativeTerminalStatus> AppModel::terminalSessions(const QJsonValue& sessions) {
    QList<NativeTerminalStatus> list;
    for (const QJsonObject& session : loose::objects(sessions)) {
        const auto id = loose::text(session, QStringLiteral("sessionId"));
        if (!id)
            continue;
        list.append(NativeTerminalStatus{
            *id, loose::textOr(session, QStringLiteral("name"), QStringLiteral("Terminal")),
            loose::textOr(session, QStringLiteral("cwd"))});
    }
    return list;
}

// --- The state poll --------------------------------------------------------------------------

void AppModel::startStatePolling() {
    // Each tick schedules the next one, so a second start without this stop could leave two chains
    // of ticks running side by side.
    stopStatePolling();
    scheduleStatePoll();
}

void AppModel::scheduleStatePoll() {
    // The scheduled call can come due after the model is destroyed. The guarded pointer is null by
    // then and the tick is skipped.
    const QPointer<AppModel> self(this);
    statePoll_ = scheduler_->schedule(kStatePollSeconds, [self] {
        if (self)
            self->statePollTick();
    });
}

void AppModel::statePollTick() {
    // The next tick first: it keeps running while the host is starting, sleeping or failed.
    scheduleStatePoll();
    // While the host is not ready the chain of ticks goes on but sends nothing, so polling picks
    // up again by itself at the first tick after the host becomes ready.
    if (!runtimeState_.isReady())
        return;
    request(QStringLiteral("state"));
    syncLocalFolders();
}

// --- Request outcomes ----------------------------------------------------------------------

void AppModel::consumeResponse(const RuntimeEvent& event) {
    const auto name = event.string(QStringLiteral("request"));
    if (!name)
        return;
    // A reply without a result object is read as an empty one. The branches below then see their
    // fields as absent and take their fallback, with no separate check.
    const QJsonObject result = loose::object(event.params, QStringLiteral("result")).value_or(QJsonObject());
    if (*name == QLatin1String("pairing.regenerate")) {
        // A reply counts only while a regeneration is pending and the host is up. One that arrives
        // after a stop must not put a pairing offer back on the screen.
        if (!isRegeneratingPairing_ || !runtimeState_.isReady())
            return;
        // The waiting mark is cleared before the result is looked at, so an unreadable answer ends
        // the wait too and the user can try again.
        setRegeneratingPairing(false);
        if (const auto offer = pairingPresentation(result)) {
            setPairing(offer);
            setPairingError(std::nullopt);
        } else {
            // Only the error is set: the offer shown before stays in place, because setPairing is
            // not called on this path.
            setPairingError(QStringLiteral("Could not read the new QR code. Try again."));
        }
    } else if (*name == QLatin1String("devices.revokeAll")) {
        // The list is emptied at once, without waiting for the host. The state request that
        // follows then replaces it with what the host reports.
        setConnections({});
        appendLog(QStringLiteral("All paired devices were revoked"));
        request(QStringLiteral("state"));
    } else if (*name == QLatin1String("devices.revoke")) {
        // The row goes only when the host confirms the revoke. In both cases the state is
        // requested again, so the list ends up matching the host.
        if (loose::boolean(result, QStringLiteral("revoked"))) {
            appendLog(QStringLiteral("Selected device was revoked"));
            // The device id lies in the event itself, not in its result object.
            const QString device = event.string(QStringLiteral("deviceId")).value_or(QString());
            QList<ConnectionStatus> next = connections_;
            next.removeIf([&](const ConnectionStatus& c) { return c.id == device; });
            setConnections(next);
        }
        request(QStringLiteral("state"));
    } else if (*name == QLatin1String("agents.logout")) {
        if (const auto agent = loose::text(result, QStringLiteral("agentType"))) {
            // agentAction put the agent into this set when the sign-out began, and this takes it
            // out again. The status request after it refreshes the agent's row.
            QSet<QString> next = signingOutAgents_;
            next.remove(*agent);
            setSigningOutAgents(next);
        }
        request(QStringLiteral("agents.status"));
    } else if (*name == QLatin1String("terminal.create")) {
        // Without an id there is nothing to present, but the list is requested in either case, so
        // a new terminal can still turn up there.
        if (const auto id = loose::text(result, QStringLiteral("id")))
            request(QStringLiteral("terminal.present"), {{QStringLiteral("id"), *id}});
        request(QStringLiteral("terminal.list"));
    } else if (*name == QLatin1String("terminal.list")) {
        setTerminals(terminalSessions(result.value(QStringLiteral("sessions"))));
    } else if (*name == QLatin1String("terminal.close")) {
        const auto id = event.string(QStringLiteral("id"));
        const QJsonValue closed = result.value(QStringLiteral("closed"));
        // Only an explicit false means that the terminal was left open; the check then carries
        // whatever the host says is running in it. A true, missing or non-boolean value leads to a
        // fresh list instead.
        if (id && closed.isBool() && !closed.toBool())
            setTerminalCloseCheck(
                TerminalCloseCheck{*id, loose::text(result, QStringLiteral("running")).value_or(QString())});
        else
            request(QStringLiteral("terminal.list"));
    }
}

// --- Agent rows ------------------------------------------------------------------------------

void AppModel::applyAgentStatus(const QJsonObject& status) {
    const auto id = loose::text(status, QStringLiteral("id"));
    if (!id)
        return;
    // When no row has this id, find_if returns the end, so the distance equals agents_.size() and
    // the status is dropped. This method updates existing rows and adds none.
    const qsizetype row =
        std::find_if(agents_.cbegin(), agents_.cend(), [&](const AgentStatus& a) { return a.id == *id; }) -
        agents_.cbegin();
    if (row >= agents_.size())
        return;
    // A status without a state counts as "error", and "unavailable" is folded into it, so the code
    // below has a single failure state to deal with.
    QString state = loose::text(status, QStringLiteral("state")).value_or(QStringLiteral("error"));
    if (state == QLatin1String("unavailable"))
        state = QStringLiteral("error");
    AgentStatus agent;
    agent.id = *id;
    // The name is made from the id: "claude" becomes "Claude" and "CODEX" becomes "Codex". Copilot
    // needs its own case because its name cannot be derived that way.
    agent.name = *id == QLatin1String("copilot") ? QStringLiteral("GitHub Copilot")
                                                 : id->left(1).toUpper() + id->mid(1).toLower();
    agent.state = state;
    // A boolean sent by the host wins, and the state fills in for a missing one. With neither flag
    // sent, "ready" gives installed and authenticated, "not_installed" gives neither, and "error"
    // gives installed but not authenticated.
    agent.installed = loose::optionalBoolean(status, QStringLiteral("installed"))
                          .value_or(state != QLatin1String("not_installed"));
    agent.authenticated = loose::optionalBoolean(status, QStringLiteral("authenticated"))
                              .value_or(state == QLatin1String("ready"));
    agent.canSignOut = loose::optionalBoolean(status, QStringLiteral("canSignOut")).value_or(false);
    // Without a detail the state is shown as words, so "not_installed" reads "not installed". The
    // replacement works on a copy, since QString::replace changes the string it is called on.
    agent.detail = loose::text(status, QStringLiteral("detail"))
                       .value_or(QString(state).replace(QLatin1Char('_'), QLatin1Char(' ')));
    QList<AgentStatus> next = agents_;
    next[row] = agent;
    // The test below compares two truths. A signed-in card with state "ready" gives true and true
    // and stays; a failed card with state "ready" gives false and true and goes. A waiting card
    // and a "checking" state are left out, as neither has settled yet.
    setAgents(next);
    // A finished sign-in card that the agent's state now contradicts (signed out since, or
    // signed in elsewhere) is gone: the page shows one state per agent.
    if (loginPresentation_ && loginPresentation_->provider == *id && !loginWaiting() &&
        state != QLatin1String("checking") &&
        (loginPresentation_->status == loginSignedInStatus()) != (state == QLatin1String("ready")))
        setLoginPresentation(std::nullopt);
}

// Each action only sends a request and marks the agent as busy where that applies; the mark is
// removed later by the events that report the outcome. An action other than login, install or
// logout asks for a fresh status.
void AppModel::agentAction(const QString& id, const QString& action) {
    setAgentError(std::nullopt);
    if (action == QLatin1String("login")) {
        // One sign-in at a time: the page offers none while one waits.
        if (loginWaiting())
            return;
        request(QStringLiteral("agents.login"), {{QStringLiteral("id"), id}});
    } else if (action == QLatin1String("install")) {
        QSet<QString> next = installingAgents_;
        // Marked before the request goes out, so the agent counts as installing before the first
        // progress event arrives.
        next.insert(id);
        setInstallingAgents(next);
        request(QStringLiteral("agents.install"), {{QStringLiteral("id"), id}});
    } else if (action == QLatin1String("logout")) {
        QSet<QString> next = signingOutAgents_;
        next.insert(id);
        setSigningOutAgents(next);
        request(QStringLiteral("agents.logout"), {{QStringLiteral("id"), id}});
    } else {
        request(QStringLiteral("agents.status"), {{QStringLiteral("fresh"), true}});
    }
}

void AppModel::applyInstallProgress(const RuntimeEvent& event) {
    const auto agent = event.string(QStringLiteral("agentType"));
    if (!agent)
        return;
    // A missing phase is read as "output", which is not one of the three end phases, so the
    // install counts as still running.
    const QString phase = event.string(QStringLiteral("phase")).value_or(QStringLiteral("output"));
    QSet<QString> next = installingAgents_;
    if (phase == QLatin1String("complete") || phase == QLatin1String("cancelled") ||
        phase == QLatin1String("error")) {
        // applyInstallResult removes the same id. Whichever event comes second finds it gone
        // already, and removing an absent id from a QSet does nothing.
        next.remove(*agent);
        setInstallingAgents(next);
        request(QStringLiteral("agents.status"));
    } else {
        // Progress alone is enough to mark an agent as installing, so an install that was not
        // started through agentAction is shown as well.
        next.insert(*agent);
        setInstallingAgents(next);
    }
    // The message is logged whatever the phase, so the closing words of a failed or cancelled
    // install are kept too.
    if (const auto message = event.string(QStringLiteral("message")); message && !message->isEmpty())
        appendLog(*agent + QStringLiteral(" install: ") + *message);
}

void AppModel::applyInstallResult(const RuntimeEvent& event) {
    const auto agent = event.string(QStringLiteral("agentType"));
    if (!agent)
        return;
    QSet<QString> next = installingAgents_;
    // The busy mark is cleared and the status requested before success is judged, so a failed
    // install does not leave the agent marked as installing.
    next.remove(*agent);
    setInstallingAgents(next);
    request(QStringLiteral("agents.status"));
    const QJsonValue success = event.params.value(QStringLiteral("success"));
    // Success has to be a real boolean true. A missing value or a string such as "true" is
    // reported as a failure.
    if (success.isBool() && success.toBool())
        return;
    // The reason falls back from the error to the stage and then to a fixed text. With no error
    // and the stage "download", the user reads "codex install failed: download".
    const QString why =
        event.string(QStringLiteral("error"))
            .value_or(event.string(QStringLiteral("stage")).value_or(QStringLiteral("unknown error")));
    setAgentError(*agent + QStringLiteral(" install failed: ") + why);
}

// --- Sign-in ---------------------------------------------------------------------------------

QString AppModel::loginProvider(const QString& eventName) {
    // Takes the part after the last dot and cuts it at the first underscore. A method ending in
    // ".claude_login_status" gives "claude_login_status" and then "claude". A name with neither
    // separator comes back whole.
    const QString last = eventName.section(QLatin1Char('.'), -1);
    return last.section(QLatin1Char('_'), 0, 0);
}

// Events for the provider already on show continue its card, which keeps the address and user code
// across status updates. Another provider starts from a blank card, and that replaces the old one
// once the caller sets it.
LoginPresentation AppModel::loginBase(const QString& provider) const {
    if (loginPresentation_ && loginPresentation_->provider == provider)
        return *loginPresentation_;
    LoginPresentation fresh;
    fresh.provider = provider;
    return fresh;
}

// Builds a new card instead of starting from loginBase, so an error left by an earlier attempt is
// not carried into this one. With no error and this status, loginWaiting reports true from here
// on.
void AppModel::showLogin(const QString& provider, const RuntimeEvent& event, bool needsCode) {
    LoginPresentation p;
    p.provider = provider;
    p.url = event.string(QStringLiteral("url"));
    p.userCode = event.string(QStringLiteral("userCode"));
    p.needsCodeInput = needsCode;
    p.status = QStringLiteral("Waiting for authorization");
    setLoginPresentation(p);
}

void AppModel::applyLoginStatus(const RuntimeEvent& event) {
    LoginPresentation p = loginBase(loginProvider(event.method));
    // A missing status is read as "working". Like any code outside the three groups below, it
    // leaves the error and the code field as loginBase returned them and changes only the status
    // text.
    const QString code = event.string(QStringLiteral("status")).value_or(QStringLiteral("working"));
    const auto message = event.string(QStringLiteral("message"));
    p.status = message.value_or(code);
    const bool success = code == QLatin1String("complete") || code == QLatin1String("authenticated") ||
                         code == QLatin1String("ready");
    const bool failure = code == QLatin1String("error") || code == QLatin1String("failed");
    if (code == QLatin1String("cancelled")) {
        // The user's own choice, not a failure: said once, as the status.
        p.status = message.value_or(loginCancelledStatus());
        p.error.reset();
        p.needsCodeInput = false;
    } else if (success) {
        p.error.reset();
        p.needsCodeInput = false;
    } else if (failure) {
        // The same words go into the status and the error. The error is the part that makes
        // loginWaiting false, so a new sign-in can be started.
        p.error = message.value_or(code);
        p.needsCodeInput = false;
    }
    setLoginPresentation(p);
    if (success)
        request(QStringLiteral("agents.status"));
}

void AppModel::applyLoginResult(const RuntimeEvent& event) {
    LoginPresentation p = loginBase(loginProvider(event.method));
    const QJsonValue success = event.params.value(QStringLiteral("success"));
    // The attempt is over whatever its outcome, so the code field closes and submitClaudeLoginCode
    // sends nothing more for it.
    p.needsCodeInput = false;
    if (success.isBool() && success.toBool()) {
        p.status = loginSignedInStatus();
        p.error.reset();
        setLoginPresentation(p);
        request(QStringLiteral("agents.status"));
        return;
    }
    // A cancelled card without an error is kept as it is. Without this return, the lines below
    // would turn the user's own cancel into "Authorization failed".
    if (p.status == loginCancelledStatus() && !p.error) {
        // The host's end of a sign-in the user cancelled.
        setLoginPresentation(p);
        return;
    }
    p.status = QStringLiteral("Authorization failed");
    p.error = event.string(QStringLiteral("error"))
                  .value_or(event.string(QStringLiteral("cause"))
                                .value_or(QStringLiteral("Authorization was cancelled or failed")));
    setLoginPresentation(p);
}

void AppModel::submitClaudeLoginCode() {
    const QString code = claudeLoginCode_.trimmed();
    if (code.isEmpty())
        return;
    // The code belongs to the sign-in that asked for it; with none waiting it goes nowhere.
    if (!loginPresentation_ || !loginPresentation_->needsCodeInput)
        return;
    // The redactor has to know the code before the request carries it. In the other order, a log
    // line written while sending could show the code in clear.
    LogRedactor::rememberSecret(code);
    request(QStringLiteral("agents.loginInput"),
            {{QStringLiteral("id"), loginPresentation_->provider}, {QStringLiteral("text"), code}});
    // Clearing the field also prevents a second submit: the next call finds an empty code and
    // returns at its first check.
    setClaudeLoginCode(QString());
}

bool AppModel::loginWaiting() const {
    // There is no separate flag: waiting is read off the card, as no error and a status that is
    // neither signed in nor cancelled. The match is by text, so a status meant to end the wait
    // must come from the same two helpers. Any other text, such as "working", still counts as
    // waiting.
    return loginPresentation_ && !loginPresentation_->error &&
           loginPresentation_->status != loginSignedInStatus() &&
           loginPresentation_->status != loginCancelledStatus();
}

void AppModel::cancelLogin() {
    if (!loginPresentation_)
        return;
    // The card is not touched here. It changes when the host's events for the cancelled sign-in
    // reach applyLoginStatus and applyLoginResult.
    request(QStringLiteral("agents.cancelLogin"), {{QStringLiteral("id"), loginPresentation_->provider}});
}

// The save is all or nothing. Paths are gathered in a separate map, and the first relative one
// returns before any setting is changed.
void AppModel::saveCLISettings() {
    setAgentError(std::nullopt);
    const QMap<QString, QString> typed{{QStringLiteral("claude"), claudeCLIPath_},
                                       {QStringLiteral("codex"), codexCLIPath_},
                                       {QStringLiteral("copilot"), copilotCLIPath_}};
    QMap<QString, QString> paths;
    for (auto it = typed.cbegin(); it != typed.cend(); ++it) {
        // An emptied field is left out of the map. As cliPaths is replaced as a whole below, this
        // is how a path configured earlier gets removed.
        if (it.value().isEmpty())
            continue;
        // A leading slash is required and nothing is expanded here, so "~/bin/claude" is refused.
        if (!it.value().startsWith(QLatin1Char('/'))) {
            setAgentError(QStringLiteral("Configured CLI paths must be absolute."));
            return;
        }
        paths.insert(it.key(), it.value());
    }
    NativeSettings next = settings_;
    next.cliPaths = paths;
    persistAndRestart(next, false);
}

} // namespace tevra
