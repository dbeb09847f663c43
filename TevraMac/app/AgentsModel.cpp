// The coding agents: their rows, installs, sign-ins and sign-outs.

#include "AgentsModel.h"

#include "Diagnostics.h"
#include "LogRedactor.h"
#include "LooseJson.h"
#include "PrimaryHost.h"
#include "Published.h"

namespace tevra {

namespace {

// A row for an agent nothing is known about yet: all three flags are false until the host reports.
// The state "checking" matters beyond display, since markCheckingFailed() picks out its rows by
// it. The values are given by position and must follow the field order of AgentStatus.
AgentStatus checkingAgent(const QString& id, const QString& name) {
    return AgentStatus{id,
                       name,
                       false,
                       false,
                       false,
                       QStringLiteral("Checking installation and sign-in status"),
                       QStringLiteral("checking")};
}

} // namespace

AgentsModel::AgentsModel(PrimaryHost& host, Diagnostics& diagnostics, QObject* parent)
    : QObject(parent), host_(host), diagnostics_(diagnostics) {
    // These three rows are the whole list. applyAgentStatus() only replaces a row whose id is
    // already here, so an agent missing from this list would never show up.
    agents_ = {checkingAgent(QStringLiteral("claude"), QStringLiteral("Claude")),
               checkingAgent(QStringLiteral("codex"), QStringLiteral("Codex")),
               checkingAgent(QStringLiteral("copilot"), QStringLiteral("GitHub Copilot"))};
    const NativeSettings& settings = host_.settings();
    // The paths are read from the host's settings once. From then on these fields hold what the
    // user typed, and the settings change only through saveCLISettings().
    claudeCLIPath_ = settings.cliPaths.value(QStringLiteral("claude"));
    codexCLIPath_ = settings.cliPaths.value(QStringLiteral("codex"));
    copilotCLIPath_ = settings.cliPaths.value(QStringLiteral("copilot"));
}

// After the constructor, the fields are changed only through setters like this one, which pair the
// field with its own changed signal. A direct assignment elsewhere would bypass that signal.
void AgentsModel::setClaudeCLIPath(const QString& text) {
    publishField(this, claudeCLIPath_, text, &AgentsModel::claudeCLIPathChanged);
}
void AgentsModel::setCodexCLIPath(const QString& text) {
    publishField(this, codexCLIPath_, text, &AgentsModel::codexCLIPathChanged);
}
void AgentsModel::setCopilotCLIPath(const QString& text) {
    publishField(this, copilotCLIPath_, text, &AgentsModel::copilotCLIPathChanged);
}
void AgentsModel::setClaudeLoginCode(const QString& text) {
    publishField(this, claudeLoginCode_, text, &AgentsModel::claudeLoginCodeChanged);
}
// Callers copy the current list, change the copy and pass it here whole. The same pattern serves
// the sets of installing and signing-out agents below.
void AgentsModel::setAgents(const QList<AgentStatus>& v) {
    publishField(this, agents_, v, &AgentsModel::agentsChanged);
}
void AgentsModel::setLoginPresentation(const std::optional<LoginPresentation>& v) {
    publishField(this, loginPresentation_, v, &AgentsModel::loginPresentationChanged);
}
void AgentsModel::setInstalling(const QSet<QString>& v) {
    publishField(this, installing_, v, &AgentsModel::installingChanged);
}
void AgentsModel::setSigningOut(const QSet<QString>& v) {
    publishField(this, signingOut_, v, &AgentsModel::signingOutChanged);
}
void AgentsModel::setError(const std::optional<QString>& v) {
    publishField(this, error_, v, &AgentsModel::errorChanged);
}

// --- The host's events -----------------------------------------------------------------------

bool AgentsModel::consume(const RuntimeEvent& event) {
    const QString& m = event.method;
    // Each reported agent is applied and published on its own. An agent the event leaves out keeps
    // the row it had.
    if (m == QLatin1String("agents.raw")) {
        for (const QJsonObject& status : loose::objects(event.params, QStringLiteral("agents")))
            applyAgentStatus(status);
    } else if (m == QLatin1String("host.claude_login_prompt")) {
        // Only Claude's prompt asks the user to paste a code back. The other two pass false, so
        // submitClaudeLoginCode() sends nothing for them.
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
        // A missing or empty chunk writes no line, yet the event still counts as consumed.
        if (chunk && !chunk->isEmpty())
            diagnostics_.append(QStringLiteral("Sign-in output: ") + *chunk);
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
    } else {
        // Tells the caller that the event is not about agents; nothing has been changed by then.
        return false;
    }
    return true;
}

// Only the answer to a logout needs work here. The rows themselves arrive as "agents.raw" events,
// not in the answer to "agents.status".
void AgentsModel::response(const QString& request, const QJsonObject& result) {
    if (request != QLatin1String("agents.logout"))
        return;
    if (const auto agent = loose::text(result, QStringLiteral("agentType"))) {
        QSet<QString> next = signingOut_;
        next.remove(*agent);
        setSigningOut(next);
    }
    // Asked even when the answer names no agent, so the rows catch up with the logout in any case.
    host_.request(QStringLiteral("agents.status"));
}

// The checks are not exclusive: a failed "agents.install" first clears its marks and then also
// sets the error. The failure names the request but no agent, so the whole set is emptied; an
// install that is still running is marked again by its next progress event.
void AgentsModel::requestFailed(const QString& request, const std::optional<QString>& message) {
    if (request == QLatin1String("agents.install"))
        setInstalling({});
    if (request == QLatin1String("agents.logout"))
        setSigningOut({});
    // Without a message, the rows still being checked say "Could not check status. Try again."
    // while the page's error says "Agent request failed."
    if (request == QLatin1String("agents.status"))
        markCheckingFailed(message.value_or(QStringLiteral("Could not check status. Try again.")));
    if (request.startsWith(QLatin1String("agents.")))
        setError(message.value_or(QStringLiteral("Agent request failed.")));
}

// Changes only the detail and the state. The installed and signed-in flags keep their last known
// values until a new report comes.
void AgentsModel::markAllChecking() {
    QList<AgentStatus> checking = agents_;
    for (AgentStatus& agent : checking) {
        agent.detail = QStringLiteral("Checking installation and sign-in status");
        agent.state = QStringLiteral("checking");
    }
    setAgents(checking);
}

// Turns one reported object into a full row and then judges the sign-in card against it. A report
// without an id, or with an unknown one, is dropped. For the card: "Signed in" stays with the
// state "ready" and goes with "not_installed", while a failed card goes once the state is "ready".
// A card still waiting, or a state of "checking", leaves it alone.
void AgentsModel::applyAgentStatus(const QJsonObject& status) {
    const auto id = loose::text(status, QStringLiteral("id"));
    if (!id)
        return;
    // When no row matches, the search ends at cend(), so the difference equals the size and the
    // check below catches it.
    const qsizetype row =
        std::find_if(agents_.cbegin(), agents_.cend(), [&](const AgentStatus& a) { return a.id == *id; }) -
        agents_.cbegin();
    if (row >= agents_.size())
        return;
    // A report without a state counts as an error, and "unavailable" is folded into the same
    // state, so later code has one error state to deal with.
    QString state = loose::text(status, QStringLiteral("state")).value_or(QStringLiteral("error"));
    if (state == QLatin1String("unavailable"))
        state = QStringLiteral("error");
    AgentStatus agent;
    agent.id = *id;
    // The name is rebuilt from the id: "codex" becomes "Codex". Copilot needs its own case, as the
    // rule would give "Copilot".
    agent.name = *id == QLatin1String("copilot") ? QStringLiteral("GitHub Copilot")
                                                 : id->left(1).toUpper() + id->mid(1).toLower();
    agent.state = state;
    // Flags the host leaves out are derived from the state. With "ready" alone the agent is
    // installed and authenticated; with "not_installed" it is neither; with "error" it counts as
    // installed but not authenticated.
    agent.installed = loose::optionalBoolean(status, QStringLiteral("installed"))
                          .value_or(state != QLatin1String("not_installed"));
    agent.authenticated = loose::optionalBoolean(status, QStringLiteral("authenticated"))
                              .value_or(state == QLatin1String("ready"));
    agent.canSignOut = loose::optionalBoolean(status, QStringLiteral("canSignOut")).value_or(false);
    // Without a detail the state is shown as words, "not_installed" as "not installed". replace()
    // works in place, hence the temporary copy: the state is compared again below.
    agent.detail = loose::text(status, QStringLiteral("detail"))
                       .value_or(QString(state).replace(QLatin1Char('_'), QLatin1Char(' ')));
    QList<AgentStatus> next = agents_;
    next[row] = agent;
    setAgents(next);
    // A finished sign-in card that the agent's state now contradicts (signed out since, or
    // signed in elsewhere) is gone: the page shows one state per agent.
    if (loginPresentation_ && loginPresentation_->provider == *id && !loginWaiting() &&
        state != QLatin1String("checking") &&
        (loginPresentation_->status == loginSignedInStatus()) != (state == QLatin1String("ready")))
        setLoginPresentation(std::nullopt);
}

// Clears the error of the previous action first, then sends the request. The outcome comes back
// later through consume(), response() or requestFailed().
void AgentsModel::agentAction(const QString& id, const QString& action) {
    setError(std::nullopt);
    if (action == QLatin1String("login")) {
        // One sign-in at a time: the page offers none while one waits.
        if (loginWaiting())
            return;
        host_.request(QStringLiteral("agents.login"), {{QStringLiteral("id"), id}});
    } else if (action == QLatin1String("install")) {
        // Marked before the host answers, so the agent shows as installing at once. The mark goes
        // with a final progress phase, the install result or a failed request.
        QSet<QString> next = installing_;
        next.insert(id);
        setInstalling(next);
        host_.request(QStringLiteral("agents.install"), {{QStringLiteral("id"), id}});
    } else if (action == QLatin1String("logout")) {
        QSet<QString> next = signingOut_;
        next.insert(id);
        setSigningOut(next);
        host_.request(QStringLiteral("agents.logout"), {{QStringLiteral("id"), id}});
    } else {
        // The id plays no part here, since the status request covers the agents as a whole. Only
        // this request carries "fresh"; the follow-up ones in this class leave it out.
        host_.request(QStringLiteral("agents.status"), {{QStringLiteral("fresh"), true}});
    }
}

void AgentsModel::applyInstallProgress(const RuntimeEvent& event) {
    const auto agent = event.string(QStringLiteral("agentType"));
    if (!agent)
        return;
    // A progress event without a phase counts as plain output, so the agent stays marked as
    // installing.
    const QString phase = event.string(QStringLiteral("phase")).value_or(QStringLiteral("output"));
    QSet<QString> next = installing_;
    if (phase == QLatin1String("complete") || phase == QLatin1String("cancelled") ||
        phase == QLatin1String("error")) {
        // Any of the three final phases ends the install, and the status is asked for again even
        // after an error or a cancellation, as the host alone knows what is installed now.
        next.remove(*agent);
        setInstalling(next);
        host_.request(QStringLiteral("agents.status"));
    } else {
        next.insert(*agent);
        setInstalling(next);
    }
    if (const auto message = event.string(QStringLiteral("message")); message && !message->isEmpty())
        diagnostics_.append(*agent + QStringLiteral(" install: ") + *message);
}

// The mark is removed and the status asked for before success is looked at, so a failed install
// does not leave the agent marked as busy.
void AgentsModel::applyInstallResult(const RuntimeEvent& event) {
    const auto agent = event.string(QStringLiteral("agentType"));
    if (!agent)
        return;
    QSet<QString> next = installing_;
    next.remove(*agent);
    setInstalling(next);
    host_.request(QStringLiteral("agents.status"));
    const QJsonValue success = event.params.value(QStringLiteral("success"));
    // Only a JSON true counts as success. A missing value, or the text "true", is treated as a
    // failure.
    if (success.isBool() && success.toBool())
        return;
    // The host's error comes first, then the stage it stopped at. With neither, the line reads
    // "codex install failed: unknown error".
    const QString why =
        event.string(QStringLiteral("error"))
            .value_or(event.string(QStringLiteral("stage")).value_or(QStringLiteral("unknown error")));
    setError(*agent + QStringLiteral(" install failed: ") + why);
}

// Takes the part after the last dot and cuts it at the first underscore: "host.codex_login_status"
// gives "codex_login_status" and then "codex". Event names must keep this shape for the card to
// find its provider.
QString AgentsModel::loginProvider(const QString& eventName) {
    const QString last = eventName.section(QLatin1Char('.'), -1);
    return last.section(QLatin1Char('_'), 0, 0);
}

// An update to the card shown starts from that card, so its link and user code survive a status
// event that does not repeat them. For another provider an empty card is started, which then
// replaces the one shown.
LoginPresentation AgentsModel::loginBase(const QString& provider) const {
    if (loginPresentation_ && loginPresentation_->provider == provider)
        return *loginPresentation_;
    LoginPresentation fresh;
    fresh.provider = provider;
    return fresh;
}

// Starts from an empty card rather than loginBase(), so an error or a code from an earlier attempt
// does not carry over.
void AgentsModel::showLogin(const QString& provider, const RuntimeEvent& event, bool needsCode) {
    LoginPresentation p;
    p.provider = provider;
    p.url = event.string(QStringLiteral("url"));
    p.userCode = event.string(QStringLiteral("userCode"));
    p.needsCodeInput = needsCode;
    p.status = QStringLiteral("Waiting for authorization");
    setLoginPresentation(p);
}

void AgentsModel::applyLoginStatus(const RuntimeEvent& event) {
    LoginPresentation p = loginBase(loginProvider(event.method));
    const QString code = event.string(QStringLiteral("status")).value_or(QStringLiteral("working"));
    const auto message = event.string(QStringLiteral("message"));
    // The host's message is preferred for display. Without one the bare code is shown, and an
    // event with neither reads "working".
    p.status = message.value_or(code);
    // The outcome is decided by the code, never by the message. A code in none of the three groups
    // changes only the status text and leaves the error and the code field as they were.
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
        // The error is what ends the wait: loginWaiting() is false as soon as one is set, so a new
        // sign-in may start.
        p.error = message.value_or(code);
        p.needsCodeInput = false;
    }
    setLoginPresentation(p);
    if (success)
        host_.request(QStringLiteral("agents.status"));
}

void AgentsModel::applyLoginResult(const RuntimeEvent& event) {
    LoginPresentation p = loginBase(loginProvider(event.method));
    const QJsonValue success = event.params.value(QStringLiteral("success"));
    // Whatever the result, the sign-in is over and takes no more codes.
    p.needsCodeInput = false;
    if (success.isBool() && success.toBool()) {
        // This exact text marks the card as finished for loginWaiting() and applyAgentStatus().
        p.status = loginSignedInStatus();
        p.error.reset();
        setLoginPresentation(p);
        host_.request(QStringLiteral("agents.status"));
        return;
    }
    // Without this check the result that follows a cancellation would replace "Sign-in cancelled"
    // with "Authorization failed" and an error.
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

void AgentsModel::submitClaudeLoginCode() {
    // Pasted text often brings spaces or a line break along. If nothing else is left, no request
    // is sent.
    const QString code = claudeLoginCode_.trimmed();
    if (code.isEmpty())
        return;
    // The code belongs to the sign-in that asked for it; with none waiting it goes nowhere.
    if (!loginPresentation_ || !loginPresentation_->needsCodeInput)
        return;
    // The redactor has to know the code before it goes to the host, since sign-in output coming
    // back is written to the diagnostics.
    LogRedactor::rememberSecret(code);
    host_.request(QStringLiteral("agents.loginInput"),
                  {{QStringLiteral("id"), loginPresentation_->provider}, {QStringLiteral("text"), code}});
    // Emptied once sent, so a second press stops at the empty check above instead of sending the
    // same code twice.
    setClaudeLoginCode(QString());
}

// The two finished states are recognised by their status text, so those strings are state as well
// as words on the page. Whoever sets them must use the shared functions, not a copy of the
// wording.
bool AgentsModel::loginWaiting() const {
    return loginPresentation_ && !loginPresentation_->error &&
           loginPresentation_->status != loginSignedInStatus() &&
           loginPresentation_->status != loginCancelledStatus();
}

// Only asks the host to stop. The card stays as it is until the host's status or result event
// changes it.
void AgentsModel::cancelLogin() {
    if (!loginPresentation_)
        return;
    host_.request(QStringLiteral("agents.cancelLogin"),
                  {{QStringLiteral("id"), loginPresentation_->provider}});
}

// Checks every typed path before anything is saved: one bad path sets the error and leaves the
// stored settings untouched. "/usr/local/bin/codex" passes, "bin/codex" and "~/bin/codex" do not.
// Only the leading slash is looked at, not whether the file exists.
void AgentsModel::saveCLISettings() {
    setError(std::nullopt);
    const QMap<QString, QString> typed{{QStringLiteral("claude"), claudeCLIPath_},
                                       {QStringLiteral("codex"), codexCLIPath_},
                                       {QStringLiteral("copilot"), copilotCLIPath_}};
    QMap<QString, QString> paths;
    for (auto it = typed.cbegin(); it != typed.cend(); ++it) {
        // An empty field is left out of the map. As the map replaces the stored one whole,
        // clearing a field removes the path saved earlier.
        if (it.value().isEmpty())
            continue;
        if (!it.value().startsWith(QLatin1Char('/'))) {
            setError(QStringLiteral("Configured CLI paths must be absolute."));
            return;
        }
        paths.insert(it.key(), it.value());
    }
    // Starts from a copy of the current settings, so everything but the paths is passed on
    // unchanged.
    NativeSettings next = host_.settings();
    next.cliPaths = paths;
    host_.saveAndRestart(next, false);
}

void AgentsModel::signOutProgress(const RuntimeEvent& event) {
    if (const auto agent = event.string(QStringLiteral("agentType"))) {
        QSet<QString> next = signingOut_;
        // Inserting an agent that agentAction() has already marked changes nothing, so repeated
        // progress events do no harm.
        next.insert(*agent);
        setSigningOut(next);
    }
    if (const auto message = event.string(QStringLiteral("message")))
        diagnostics_.append(*message);
}

// Drops the mark on success and failure alike; if response() has already removed it, the removal
// has no effect. Only a success asks for the status again, while a failure shows the host's error
// or a general line.
void AgentsModel::signOutResult(const RuntimeEvent& event) {
    if (const auto agent = event.string(QStringLiteral("agentType"))) {
        QSet<QString> next = signingOut_;
        next.remove(*agent);
        setSigningOut(next);
    }
    const QJsonValue success = event.params.value(QStringLiteral("success"));
    if (success.isBool() && success.toBool()) {
        diagnostics_.append(QStringLiteral("Provider CLI signed out"));
        host_.request(QStringLiteral("agents.status"));
    } else {
        setError(event.string(QStringLiteral("error")).value_or(QStringLiteral("Provider sign out failed.")));
    }
}

void AgentsModel::markCheckingFailed(const QString& detail) {
    QList<AgentStatus> next = agents_;
    for (AgentStatus& agent : next) {
        // Rows with a known state are kept. With Claude "ready" and Codex "checking", only Codex
        // turns into an error.
        if (agent.state == QLatin1String("checking")) {
            agent.detail = detail;
            agent.state = QStringLiteral("error");
        }
    }
    setAgents(next);
}

} // namespace tevra
