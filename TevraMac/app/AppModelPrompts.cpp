// Host questions, terminals, the relay settings, pairing, devices and permissions.

#include "AppModel.h"

#include "ChatHub.h"
#include "FolderPath.h"
#include "HostLinkError.h"
#include "LooseJson.h"
#include "PermissionController.h"
#include "PhonesModel.h"
#include "RelayAddress.h"
#include "RuntimeCall.h"

#include <QRegularExpression>
#include <QUrl>

namespace tevra {

// --- Host questions --------------------------------------------------------------------------

void AppModel::consumePrompt(const RuntimeEvent& event, const QString& hostId, const QString& source) {
    // The answer is sent back under this id, so an event without one cannot be answered and is
    // dropped.
    const auto promptId = event.string(QStringLiteral("promptId"));
    if (!promptId)
        return;
    PendingApproval approval;
    approval.promptId = *promptId;
    // A missing or unknown kind is treated as a plain message.
    approval.kind = PendingApproval::kindFrom(event.string(QStringLiteral("kind")).value_or(QString()))
                        .value_or(PendingApproval::Kind::message);
    for (const QJsonValue& item : event.params.value(QStringLiteral("items")).toArray()) {
        if (item.isString())
            approval.items.append(item.toString());
    }
    approval.modal = loose::optionalBoolean(event.params, QStringLiteral("modal")).value_or(false);
    approval.question = QStringLiteral("Tevra needs an answer");
    // The first key present wins, in this order: an event with both "title" and "prompt" shows the
    // prompt. With none of them the general question above stays.
    for (const char* key : {"message", "prompt", "title", "placeHolder"}) {
        if (const auto text = event.string(QLatin1String(key))) {
            approval.question = *text;
            break;
        }
    }
    std::optional<QString> initial;
    // A text question gets fixed buttons in place of the host's items. Their order matters:
    // resolveApproval() takes choice 0 as OK and sends the typed text, and takes any other choice
    // as a cancel.
    if (approval.kind == PendingApproval::Kind::input) {
        approval.items = {QStringLiteral("OK"), QStringLiteral("Cancel")};
        initial = event.string(QStringLiteral("value")).value_or(QString());
    }
    approval.severity = event.string(QStringLiteral("severity")).value_or(QStringLiteral("info"));
    approval.detail = event.string(QStringLiteral("detail")).value_or(QString());
    approval.placeholder = event.string(QStringLiteral("placeHolder")).value_or(QString());
    approval.password = loose::optionalBoolean(event.params, QStringLiteral("password")).value_or(false);
    // Every kind but a message is modal, whatever the event said, and so opens the permissions
    // page and asks for attention below.
    if (approval.kind != PendingApproval::Kind::message)
        approval.modal = true;
    approval.hostId = hostId;
    approval.source = source;

    QList<PendingApproval> next = pendingApprovals_;
    next.append(approval);
    setPendingApprovals(next);
    if (initial)
        setPromptInput(approval.promptId, *initial);
    if (approval.modal) {
        openSettings(NavigationPage::permissions);
        emit attentionRequested();
    }
}

void AppModel::removeApprovals(const std::function<bool(const PendingApproval&)>& which) {
    QList<PendingApproval> next = pendingApprovals_;
    next.removeIf(which);
    setPendingApprovals(next);
}

void AppModel::resolveApproval(const PendingApproval& approval, std::optional<int> choice) {
    const auto found =
        std::find_if(pendingApprovals_.cbegin(), pendingApprovals_.cend(),
                     [&](const PendingApproval& a) { return a.promptId == approval.promptId; });
    // A question that is no longer pending was answered or withdrawn already, so a second click
    // sends nothing.
    if (found == pendingApprovals_.cend())
        return;
    // The question as it was asked, not as the caller holds it: the kind and host decide
    // what goes back and where.
    const PendingApproval asked = *found;
    // The typed text is taken while the question is still listed. From here on only the copies are
    // used, since the removal replaces the list that the iterator points into.
    const QString typed = promptInputs_.value(asked.promptId);
    removeApprovals([&](const PendingApproval& a) { return a.promptId == asked.promptId; });

    std::shared_ptr<RuntimeControlling> runtime =
        asked.hostId.isEmpty() ? supervisor_ : fleet_->runtime(asked.hostId);
    // The fleet may no longer have a runtime for this host. The question is gone from the list all
    // the same, and no answer is sent.
    if (!runtime)
        return;
    // Left absent, this tells the host that the question was dismissed. For a text question choice
    // 0 sends the text, while choice 1 or no choice sends nothing; for the other kinds choice 2 is
    // sent as the number 2.
    std::optional<QJsonValue> answer;
    if (asked.kind == PendingApproval::Kind::input) {
        if (choice && *choice == 0)
            answer = QJsonValue(typed);
    } else if (choice) {
        answer = QJsonValue(*choice);
    }
    runtime->answerPrompt(asked.promptId, answer);
}

// --- Terminals -------------------------------------------------------------------------------

void AppModel::createTerminal() {
    setTerminalError(std::nullopt);
    // The workspace is the new terminal's working folder, so without one the user is taken to the
    // connections page instead.
    if (settings_.workspacePath.isEmpty()) {
        openSettings(NavigationPage::connections);
        return;
    }
    request(QStringLiteral("terminal.create"), {{QStringLiteral("cwd"), settings_.workspacePath}});
}

void AppModel::closeTerminal(const QString& sessionId, bool force) {
    setTerminalError(std::nullopt);
    // Closing settles any open question about whether to close, just as keepTerminalOpen() does;
    // force goes to the host as given.
    setTerminalCloseCheck(std::nullopt);
    request(QStringLiteral("terminal.close"),
            {{QStringLiteral("id"), sessionId}, {QStringLiteral("force"), force}});
}

void AppModel::keepTerminalOpen() {
    setTerminalCloseCheck(std::nullopt);
}

QString AppModel::boundedOutput(QString output, qsizetype limit) {
    if (output.size() <= limit)
        return output;
    // Keeps the end of the output. With a limit of 10 and 25 characters the cut falls at 15; a
    // newline at 18 moves it to 19, and the last 6 characters are returned.
    qsizetype from = output.size() - limit;
    // Start at a line: the page's normaliser then sees whole lines only.
    const qsizetype newline = output.indexOf(QLatin1Char('\n'), from);
    // A newline that is the very last character does not count, as cutting after it would return
    // nothing. The cut then stays where the limit put it, one further if it would split a
    // surrogate pair.
    if (newline >= 0 && newline + 1 < output.size())
        from = newline + 1;
    else if (output.at(from).isLowSurrogate())
        ++from; // never half a character
    return output.mid(from);
}

void AppModel::applyTerminalPresentation(const QJsonObject& params) {
    const auto session = loose::text(params, QStringLiteral("sessionId"));
    if (!session)
        return;
    NativeTerminalPresentation shown;
    shown.sessionId = *session;
    shown.name = loose::textOr(params, QStringLiteral("name"), QStringLiteral("Terminal"));
    shown.cwd = loose::textOr(params, QStringLiteral("cwd"));
    shown.output = boundedOutput(loose::textOr(params, QStringLiteral("replay")), kTerminalOutputLimit);
    setTerminalPresentation(shown);
    // A session is added to the list once. One already listed keeps its entry, and only the
    // presentation takes the new name, folder and output.
    const bool listed = std::any_of(terminals_.cbegin(), terminals_.cend(),
                                    [&](const NativeTerminalStatus& t) { return t.sessionId == *session; });
    if (!listed) {
        QList<NativeTerminalStatus> next = terminals_;
        next.append(NativeTerminalStatus{shown.sessionId, shown.name, shown.cwd});
        setTerminals(next);
    }
    openSettings(NavigationPage::terminals);
}

void AppModel::submitTerminalInput() {
    if (!terminalPresentation_ || terminalInput_.isEmpty())
        return;
    // The carriage return stands for the Enter key. The line travels as base64 of its UTF-8 bytes,
    // so "ls" is sent as "bHMN".
    const QString line = terminalInput_ + QChar(0x000D);
    // The field is emptied only after the line has been copied from it.
    setTerminalInput(QString());
    request(QStringLiteral("terminal.input"),
            {{QStringLiteral("id"), terminalPresentation_->sessionId},
             {QStringLiteral("data"), QString::fromLatin1(line.toUtf8().toBase64())}});
}

// --- Relay, pairing, devices -----------------------------------------------------------------

NativeSettings AppModel::draftSettings(bool relayEnabled) const {
    // Starts from the current settings, so everything but the three relay values is carried over.
    // With the relay off, address and token are blanked even if the fields still hold text.
    NativeSettings next = settings_;
    next.relayEnabled = relayEnabled;
    next.relayURL = relayEnabled ? customRelay_ : QString();
    next.relayToken = relayEnabled ? relayToken_ : QString();
    return next;
}

void AppModel::setRelay() {
    setConnectionError(std::nullopt);
    setRelayError(std::nullopt);
    // The trimmed address is put back into the field, because draftSettings() reads it from there
    // and not from this local value.
    const QString url = customRelay_.trimmed();
    setCustomRelay(url);
    if (const std::optional<QString> problem = RelayAddress::problem(url)) {
        // Under the field that holds the address, and where connection failures show.
        setRelayError(problem);
        setConnectionError(problem);
        return;
    }
    // An empty address that passes the check means no relay: the token is cleared and the draft
    // below has the relay turned off.
    if (url.isEmpty())
        setRelayToken(QString());
    persistAndRestart(draftSettings(!url.isEmpty()), true);
}

void AppModel::regeneratePairing() {
    // Replaces an existing pairing, while requestPairing() asks for a first one. Both send the
    // same request, and the regenerating flag keeps a second one from going out while the first is
    // open.
    if (!runtimeState_.isReady() || !pairing_ || isRegeneratingPairing_)
        return;
    setPairingError(std::nullopt);
    setRegeneratingPairing(true);
    request(QStringLiteral("pairing.regenerate"));
}

void AppModel::requestPairing() {
    // The opposite test to regeneratePairing(): a pairing already at hand ends the call, so asking
    // for one does not replace it.
    if (!runtimeState_.isReady() || pairing_ || isRegeneratingPairing_)
        return;
    setPairingError(std::nullopt);
    setRegeneratingPairing(true);
    request(QStringLiteral("pairing.regenerate"));
}

void AppModel::disconnect(const QString& target) {
    // The target is a device id, or the word "all" for every device. The primary host is asked
    // first, then the phones model takes the revocation further.
    const bool all = target == QLatin1String("all");
    if (all)
        request(QStringLiteral("devices.revokeAll"));
    else
        request(QStringLiteral("devices.revoke"), {{QStringLiteral("deviceId"), target}});
    // Stays absent without a workspace folder, so the phones model is told that there is no
    // primary host id.
    std::optional<QString> primary;
    if (!settings_.workspacePath.isEmpty())
        primary = primaryHostId();
    if (all)
        phones_->revokeAllEverywhere(primary);
    else
        phones_->revokeEverywhere(target, primary);
}

// --- Permissions -----------------------------------------------------------------------------

QCoro::Task<> AppModel::checkPermissionsOnLaunch() {
    // Onboarding can outlast both objects, so each is held by a guarded pointer and checked again
    // after the wait before the page is opened.
    QPointer<AppModel> self(this);
    QPointer<PermissionController> permissions(permissions_);
    auto onboarding = permissions->beginOnboarding();
    co_await std::move(onboarding);
    if (self && permissions && permissions->snapshot().hasMissing())
        self->openSettings(NavigationPage::permissions);
}

void AppModel::requestPermission(PermissionKind kind) {
    requestPermissionTask(QPointer<AppModel>(this), kind);
}

QCoro::Task<> AppModel::requestPermissionTask(QPointer<AppModel> self, PermissionKind kind) {
    // The kind is held by value and the model by a guarded pointer; nothing of the model is used
    // after the wait.
    if (!self)
        co_return;
    auto request = self->permissions_->request(kind, PermissionRequestSource::user);
    co_await std::move(request);
}

// --- Host calls ------------------------------------------------------------------------------

QCoro::Task<CallResult> AppModel::callDefault(QString command, QJsonArray args, double timeoutSeconds) {
    // Only the runtime is kept: nothing of the model is touched after the wait.
    auto call = runtimeCall(supervisor_, std::move(command), std::move(args), timeoutSeconds);
    co_return co_await call;
}

QCoro::Task<CallResult> AppModel::accountCall(QPointer<AppModel> self, QString command, QJsonArray args,
                                              double timeoutSeconds) {
    // A model that is already gone gives a "not connected" failure, so the caller gets a result in
    // either case. Once the call has been made, the model is not needed again.
    if (!self)
        co_return CallResult::failure(HostLinkError::notConnected().toAppError());
    auto call = self->callDefault(std::move(command), std::move(args), timeoutSeconds);
    co_return co_await std::move(call);
}

QString AppModel::diagnosticIdentifier(const std::optional<QString>& identifier) {
    // Lets through only a lowercase letter followed by at most 63 lowercase letters, digits or
    // underscores: "auth_2" passes, while "Auth" or a name of 65 characters becomes "unknown".
    // This keeps free text out of the diagnostics.
    static const QRegularExpression plain(QStringLiteral("\\A[a-z][a-z0-9_]{0,63}\\z"));
    if (!identifier || !plain.match(*identifier).hasMatch())
        return QStringLiteral("unknown");
    return *identifier;
}

} // namespace tevra
