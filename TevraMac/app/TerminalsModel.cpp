// The primary host's terminals.

#include "TerminalsModel.h"

#include "LooseJson.h"
#include "PrimaryHost.h"
#include "Published.h"

namespace tevra {

TerminalsModel::TerminalsModel(PrimaryHost& host, QObject* parent) : QObject(parent), host_(host) {}

void TerminalsModel::setInput(const QString& text) {
    publishField(this, input_, text, &TerminalsModel::inputChanged);
}
void TerminalsModel::setTerminals(const QList<NativeTerminalStatus>& v) {
    publishField(this, terminals_, v, &TerminalsModel::terminalsChanged);
}
void TerminalsModel::setPresentation(const std::optional<NativeTerminalPresentation>& v) {
    publishField(this, presentation_, v, &TerminalsModel::presentationChanged);
}
void TerminalsModel::setCloseCheck(const std::optional<TerminalCloseCheck>& v) {
    publishField(this, closeCheck_, v, &TerminalsModel::closeCheckChanged);
}
void TerminalsModel::setError(const std::optional<QString>& v) {
    publishField(this, error_, v, &TerminalsModel::errorChanged);
}

void TerminalsModel::refresh() {
    if (host_.hasFolder())
        host_.request(QStringLiteral("terminal.list"));
}

void TerminalsModel::showTerminal(const QString& sessionId) {
    host_.request(QStringLiteral("terminal.present"), {{QStringLiteral("id"), sessionId}});
}

void TerminalsModel::clear() {
    setTerminals({});
    setPresentation(std::nullopt);
}

// --- The host's events -----------------------------------------------------------------------

bool TerminalsModel::consume(const RuntimeEvent& event) {
    // The result says whether the method name belongs here, not whether something changed: a known
    // event with missing fields still returns true.
    const QString& m = event.method;
    if (m == QLatin1String("host.terminals"))
        listEvent(event);
    else if (m == QLatin1String("host.terminal_present"))
        applyPresentation(event.params);
    else if (m == QLatin1String("host.terminal_raw_data"))
        output(event);
    else if (m == QLatin1String("host.terminal_closed"))
        closed(event);
    else
        return false;
    return true;
}

void TerminalsModel::response(const QString& request, const RuntimeEvent& event, const QJsonObject& result) {
    if (request == QLatin1String("terminal.create")) {
        // Shows the new terminal at once: the host's host.terminal_present event then reaches
        // applyPresentation(). A result without an id leads to the list request alone.
        if (const auto id = loose::text(result, QStringLiteral("id")))
            host_.request(QStringLiteral("terminal.present"), {{QStringLiteral("id"), *id}});
        host_.request(QStringLiteral("terminal.list"));
    } else if (request == QLatin1String("terminal.list")) {
        // Replaces the list and leaves the presentation as it is; listEvent() and closed() are the
        // handlers that drop one whose session is gone.
        setTerminals(sessions(result.value(QStringLiteral("sessions"))));
    } else if (request == QLatin1String("terminal.close")) {
        const auto id = event.string(QStringLiteral("id"));
        const QJsonValue closed = result.value(QStringLiteral("closed"));
        // Only an explicit false asks the user. A reply of closed false and running "top" fills
        // closeCheck_ with program "top", while a missing or non-boolean value, or no id, just
        // fetches the list again.
        if (id && closed.isBool() && !closed.toBool())
            setCloseCheck(
                TerminalCloseCheck{*id, loose::text(result, QStringLiteral("running")).value_or(QString())});
        else
            host_.request(QStringLiteral("terminal.list"));
    }
}

void TerminalsModel::requestFailed(const QString& request, const std::optional<QString>& message) {
    if (request.startsWith(QLatin1String("terminal.")))
        setError(message.value_or(QStringLiteral("Terminal request failed.")));
}

// Shared by the terminal.list reply and the host.terminals event. An entry without a sessionId is
// skipped, since no later request or event could be matched to it; a missing name becomes
// "Terminal".
QList<NativeTerminalStatus> TerminalsModel::sessions(const QJsonValue& sessions) {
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

void TerminalsModel::listEvent(const RuntimeEvent& event) {
    const QList<NativeTerminalStatus> list = sessions(event.params.value(QStringLiteral("sessions")));
    setTerminals(list);
    // The shown terminal must be in the list just received, otherwise its presentation is dropped.
    // The id is copied first, as setPresentation() destroys the string it came from.
    if (presentation_) {
        const QString shown = presentation_->sessionId;
        const bool listed =
            std::any_of(list.cbegin(), list.cend(), [&](const auto& t) { return t.sessionId == shown; });
        if (!listed)
            setPresentation(std::nullopt);
    }
}

// Appends a chunk to the shown terminal. Past 2097152 characters the text is cut to at most
// 1572864, which leaves room for at least 524288 more before the next cut.
void TerminalsModel::output(const RuntimeEvent& event) {
    const auto session = event.string(QStringLiteral("sessionId"));
    const auto data = event.string(QStringLiteral("data"));
    // Output of a session that is not shown is dropped, not stored; showing that session later
    // starts from the replay in its presentation.
    if (!session || !data || !presentation_ || presentation_->sessionId != *session)
        return;
    if (data->isEmpty())
        return;
    // In place: a copy per chunk would copy the whole output every time.
    QString& output = presentation_->output;
    output.append(*data);
    // Counts UTF-16 units as they arrive and is not lowered by the trimming below, so it can
    // exceed output.size().
    presentation_->received += data->size();
    // Trimmed with room to spare, so a steady stream is not cut (and copied) at every chunk.
    if (output.size() > kOutputLimit)
        output = boundedOutput(std::move(output), kOutputLimit * 3 / 4);
    // Emitted by hand because the field was edited in place: passing it through setPresentation()
    // would compare it with itself and send no signal.
    emit presentationChanged();
}

void TerminalsModel::closed(const RuntimeEvent& event) {
    const auto session = event.string(QStringLiteral("sessionId"));
    if (!session)
        return;
    // A copy again, so that setTerminals() can see the difference from the field. An unknown
    // session removes nothing and no signal is sent.
    QList<NativeTerminalStatus> next = terminals_;
    next.removeIf([&](const NativeTerminalStatus& t) { return t.sessionId == *session; });
    setTerminals(next);
    if (presentation_ && presentation_->sessionId == *session)
        setPresentation(std::nullopt);
}

// Without a main folder there is no working directory to give the new terminal, so the Connections
// page is asked for and nothing is sent. Otherwise response() carries on once the host has
// answered.
void TerminalsModel::createTerminal() {
    setError(std::nullopt);
    if (host_.settings().workspacePath.isEmpty()) {
        emit pageRequested(NavigationPage::connections);
        return;
    }
    host_.request(QStringLiteral("terminal.create"),
                  {{QStringLiteral("cwd"), host_.settings().workspacePath}});
}

// An unforced close can come back as a closeCheck_; the user's answer is then a second call with
// force set, or keepTerminalOpen().
void TerminalsModel::closeTerminal(const QString& sessionId, bool force) {
    setError(std::nullopt);
    setCloseCheck(std::nullopt);
    host_.request(QStringLiteral("terminal.close"),
                  {{QStringLiteral("id"), sessionId}, {QStringLiteral("force"), force}});
}

// Nothing is sent to the host, which has already declined the close; forgetting the question is
// enough.
void TerminalsModel::keepTerminalOpen() {
    setCloseCheck(std::nullopt);
}

// With limit 4, "abc\nde" has 6 characters, so from is 2; the newline at 3 moves it to 4 and "de"
// is kept. The result can thus be much shorter than the limit. "abcdef" has no newline and gives
// "cdef".
QString TerminalsModel::boundedOutput(QString output, qsizetype limit) {
    if (output.size() <= limit)
        return output;
    qsizetype from = output.size() - limit;
    // Start at a line: the page's normaliser then sees whole lines only.
    const qsizetype newline = output.indexOf(QLatin1Char('\n'), from);
    // A newline that is the last character is not used, as nothing would remain after it:
    // "abcdef\n" with limit 4 gives "def\n".
    if (newline >= 0 && newline + 1 < output.size())
        from = newline + 1;
    else if (output.at(from).isLowSurrogate())
        ++from; // never half a character
    return output.mid(from);
}

// Replaces whatever was shown, lists the session if needed and asks for the Terminals page.
// Parameters without a sessionId change nothing.
void TerminalsModel::applyPresentation(const QJsonObject& params) {
    const auto session = loose::text(params, QStringLiteral("sessionId"));
    if (!session)
        return;
    NativeTerminalPresentation shown;
    shown.sessionId = *session;
    shown.name = loose::textOr(params, QStringLiteral("name"), QStringLiteral("Terminal"));
    shown.cwd = loose::textOr(params, QStringLiteral("cwd"));
    shown.output = boundedOutput(loose::textOr(params, QStringLiteral("replay")), kOutputLimit);
    // A new number for each accepted presentation, starting at 1, so showing the same session
    // again can be told from output added to the one on screen.
    shown.serial = ++presentations_;
    // Starts from the replay after trimming, so received equals output.size() until chunks are
    // appended and cut.
    shown.received = shown.output.size();
    setPresentation(shown);
    // After terminal.create the presentation is requested before the list, so the session may not
    // be listed yet. It is added from the same fields; a later list replaces the entry.
    const bool listed = std::any_of(terminals_.cbegin(), terminals_.cend(),
                                    [&](const NativeTerminalStatus& t) { return t.sessionId == *session; });
    if (!listed) {
        QList<NativeTerminalStatus> next = terminals_;
        next.append(NativeTerminalStatus{shown.sessionId, shown.name, shown.cwd});
        setTerminals(next);
    }
    emit pageRequested(NavigationPage::terminals);
}

void TerminalsModel::submitInput() {
    if (!presentation_ || input_.isEmpty())
        return;
    // The carriage return stands for the Return key. The bytes travel as Base64 of UTF-8: "ls"
    // becomes "ls\r" and is sent as "bHMN".
    const QString line = input_ + QChar(0x000D);
    // Cleared after line was built from it and before the host answers, so a failed request does
    // not bring the text back.
    setInput(QString());
    host_.request(QStringLiteral("terminal.input"),
                  {{QStringLiteral("id"), presentation_->sessionId},
                   {QStringLiteral("data"), QString::fromLatin1(line.toUtf8().toBase64())}});
}

} // namespace tevra
