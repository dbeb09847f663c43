#pragma once

#include "AgentStatus.h"
#include "LoginPresentation.h"
#include "RuntimeEvent.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

namespace tevra {

class Diagnostics;
class PrimaryHost;

// The coding agents the primary host runs: their status, installs, sign-ins and sign-outs,
// and the command-line paths the user set. Main thread only.
class AgentsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<AgentStatus> agents READ agents NOTIFY agentsChanged)
    Q_PROPERTY(QString claudeCLIPath READ claudeCLIPath WRITE setClaudeCLIPath NOTIFY claudeCLIPathChanged)
    Q_PROPERTY(QString codexCLIPath READ codexCLIPath WRITE setCodexCLIPath NOTIFY codexCLIPathChanged)
    Q_PROPERTY(
        QString copilotCLIPath READ copilotCLIPath WRITE setCopilotCLIPath NOTIFY copilotCLIPathChanged)
    Q_PROPERTY(std::optional<LoginPresentation> loginPresentation READ loginPresentation NOTIFY
                   loginPresentationChanged)
    Q_PROPERTY(
        QString claudeLoginCode READ claudeLoginCode WRITE setClaudeLoginCode NOTIFY claudeLoginCodeChanged)
    Q_PROPERTY(QSet<QString> installing READ installing NOTIFY installingChanged)
    Q_PROPERTY(QSet<QString> signingOut READ signingOut NOTIFY signingOutChanged)
    Q_PROPERTY(std::optional<QString> error READ error NOTIFY errorChanged)

public:
    // Both are not owned and must outlive the model.
    AgentsModel(PrimaryHost& host, Diagnostics& diagnostics, QObject* parent = nullptr);

    const QList<AgentStatus>& agents() const { return agents_; }
    const QString& claudeCLIPath() const { return claudeCLIPath_; }
    void setClaudeCLIPath(const QString& text);
    const QString& codexCLIPath() const { return codexCLIPath_; }
    void setCodexCLIPath(const QString& text);
    const QString& copilotCLIPath() const { return copilotCLIPath_; }
    void setCopilotCLIPath(const QString& text);
    const std::optional<LoginPresentation>& loginPresentation() const { return loginPresentation_; }
    const QString& claudeLoginCode() const { return claudeLoginCode_; }
    void setClaudeLoginCode(const QString& text);
    const QSet<QString>& installing() const { return installing_; }
    const QSet<QString>& signingOut() const { return signingOut_; }
    const std::optional<QString>& error() const { return error_; }
    // The host the agents run on (its state decides what the page offers).
    PrimaryHost& host() const { return host_; }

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

    // --- The host's events (the application model hands over those of the primary host) ---
    // True when the event is the agents'.
    bool consume(const RuntimeEvent& event);
    // The outcome of one of the agents' requests.
    void response(const QString& request, const QJsonObject& result);
    void requestFailed(const QString& request, const std::optional<QString>& message);
    // Every agent is being checked afresh (the host starts).
    void markAllChecking();
    // Agents still being checked end in an error with this detail (the host failed).
    void markCheckingFailed(const QString& detail);

signals:
    void agentsChanged();
    void claudeCLIPathChanged();
    void codexCLIPathChanged();
    void copilotCLIPathChanged();
    void loginPresentationChanged();
    void claudeLoginCodeChanged();
    void installingChanged();
    void signingOutChanged();
    void errorChanged();

private:
    void applyAgentStatus(const QJsonObject& status);
    void showLogin(const QString& provider, const RuntimeEvent& event, bool needsCode);
    void applyLoginStatus(const RuntimeEvent& event);
    void applyLoginResult(const RuntimeEvent& event);
    void applyInstallProgress(const RuntimeEvent& event);
    void applyInstallResult(const RuntimeEvent& event);
    void signOutProgress(const RuntimeEvent& event);
    void signOutResult(const RuntimeEvent& event);
    LoginPresentation loginBase(const QString& provider) const;
    static QString loginProvider(const QString& eventName);

    void setAgents(const QList<AgentStatus>& v);
    void setLoginPresentation(const std::optional<LoginPresentation>& v);
    void setInstalling(const QSet<QString>& v);
    void setSigningOut(const QSet<QString>& v);
    void setError(const std::optional<QString>& v);

    PrimaryHost& host_;
    Diagnostics& diagnostics_;
    QList<AgentStatus> agents_;
    QString claudeCLIPath_;
    QString codexCLIPath_;
    QString copilotCLIPath_;
    std::optional<LoginPresentation> loginPresentation_;
    QString claudeLoginCode_;
    QSet<QString> installing_;
    QSet<QString> signingOut_;
    std::optional<QString> error_;
};

} // namespace tevra
