#pragma once

#include "NativeTerminalPresentation.h"
#include "NativeTerminalStatus.h"
#include "NavigationPage.h"
#include "RuntimeEvent.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace tevra {

class PrimaryHost;

// A terminal the user asked to close while a program still runs in it: the page asks first.
struct TerminalCloseCheck {
    QString sessionId;
    QString program; // what runs, as the host names it
    bool operator==(const TerminalCloseCheck&) const = default;
};

// The primary host's terminals: the list, the one shown with its output, the typed line and
// the close that waits for the user's word. Main thread only.
class TerminalsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<NativeTerminalStatus> terminals READ terminals NOTIFY terminalsChanged)
    Q_PROPERTY(
        std::optional<NativeTerminalPresentation> presentation READ presentation NOTIFY presentationChanged)
    Q_PROPERTY(QString input READ input WRITE setInput NOTIFY inputChanged)
    Q_PROPERTY(std::optional<TerminalCloseCheck> closeCheck READ closeCheck NOTIFY closeCheckChanged)
    Q_PROPERTY(std::optional<QString> error READ error NOTIFY errorChanged)

public:
    // The shown terminal keeps at most this many characters of output (about 4 MiB).
    static constexpr qsizetype kOutputLimit = 2 * 1024 * 1024;

    // `host` is not owned and must outlive the model.
    explicit TerminalsModel(PrimaryHost& host, QObject* parent = nullptr);

    const QList<NativeTerminalStatus>& terminals() const { return terminals_; }
    const std::optional<NativeTerminalPresentation>& presentation() const { return presentation_; }
    const QString& input() const { return input_; }
    void setInput(const QString& text);
    const std::optional<TerminalCloseCheck>& closeCheck() const { return closeCheck_; }
    const std::optional<QString>& error() const { return error_; }
    PrimaryHost& host() const { return host_; }

    void createTerminal();
    // Asks the host to close a terminal; the host asks back (closeCheck) while a program still
    // runs in it, unless `force`.
    void closeTerminal(const QString& sessionId, bool force = false);
    // The user keeps the terminal whose close was asked about.
    void keepTerminalOpen();
    void submitInput();
    // Asks the host to show a listed terminal (its output arrives as a presentation).
    void showTerminal(const QString& sessionId);
    // Asks the host for the list afresh (only with a main folder).
    void refresh();

    // --- The host's events (the application model hands over those of the primary host) ---
    bool consume(const RuntimeEvent& event);
    void response(const QString& request, const RuntimeEvent& event, const QJsonObject& result);
    void requestFailed(const QString& request, const std::optional<QString>& message);
    // The host is gone: no terminal is listed or shown.
    void clear();

    // Keeps the newest `limit` characters, from the start of a line where there is one.
    static QString boundedOutput(QString output, qsizetype limit);

signals:
    void terminalsChanged();
    void presentationChanged();
    void inputChanged();
    void closeCheckChanged();
    void errorChanged();
    // A settings page is to open (the Terminals page, or Connections without a main folder).
    void pageRequested(NavigationPage page);

private:
    void listEvent(const RuntimeEvent& event);
    void applyPresentation(const QJsonObject& params);
    void output(const RuntimeEvent& event);
    void closed(const RuntimeEvent& event);
    static QList<NativeTerminalStatus> sessions(const QJsonValue& sessions);

    void setTerminals(const QList<NativeTerminalStatus>& v);
    void setPresentation(const std::optional<NativeTerminalPresentation>& v);
    void setCloseCheck(const std::optional<TerminalCloseCheck>& v);
    void setError(const std::optional<QString>& v);

    PrimaryHost& host_;
    QList<NativeTerminalStatus> terminals_;
    std::optional<NativeTerminalPresentation> presentation_;
    quint64 presentations_ = 0; // presentations made so far, for their serials
    QString input_;
    std::optional<TerminalCloseCheck> closeCheck_;
    std::optional<QString> error_;
};

} // namespace tevra
