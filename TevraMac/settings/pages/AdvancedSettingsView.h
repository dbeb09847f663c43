#pragma once

#include "AccountStatus.h"
#include "DiagnosticsExportPanel.h"
#include "RefreshingPage.h"

#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace tevra {

class AppModel;
class BusySpinner;

// The Advanced page: the diagnostics actions (export the logs, refresh the runtime state,
// restart every host of this computer after a confirmation), the facts of this installation and
// its connections, and the diagnostics log line by line.
class AdvancedSettingsView : public RefreshingPage {
    Q_OBJECT

public:
    explicit AdvancedSettingsView(AppModel* model, DiagnosticsExportPanel::Options exportOptions = {},
                                  QWidget* parent = nullptr);

    // The summary of the "Account: " line.
    static QString accountLine(AccountStatus status, qsizetype remoteProjects, qsizetype phones);
    // The fact lines of the "This computer" card, in order, each on one line and cut where a
    // host's text in it is too long to read there.
    QStringList factLines() const;
    // How many lines went from the front of `shown` when `now` is what is left of them with
    // newer lines after; nothing when `now` does not continue `shown` (the log is shown anew).
    static std::optional<qsizetype> droppedLines(const QStringList& shown, const QStringList& now);

    bool exporting() const { return exporting_; }
    const std::optional<QString>& exportResult() const { return exportResult_; }
    bool confirmingRestart() const { return confirmingRestart_; }
    void setConfirmingRestart(bool on);
    QMessageBox* restartDialog() const { return restartDialog_; }

    QPushButton* exportButton() const { return export_; }
    QPushButton* refreshButton() const { return refresh_; }
    QPushButton* restartButton() const { return restart_; }
    BusySpinner* exportSpinner() const { return spinner_; }
    QLabel* resultLine() const { return result_; }
    QLabel* factsText() const { return facts_; }
    QPlainTextEdit* logText() const { return log_; }
    QLabel* emptyLog() const { return emptyLog_; }

    // The log is brought up to date at most this often while lines keep coming.
    static constexpr int kLogIntervalMs = 1000;
    // The most lines the log shows at once before it scrolls.
    static constexpr int kLogLines = 24;

protected:
    void refresh() override;

private:
    void startExport();
    // New log lines: shown now, or when the interval since the last showing is over.
    void logChanged();
    void showLog();
    void fitLog();

    QPointer<AppModel> model_;
    DiagnosticsExportPanel::Options exportOptions_;
    std::optional<QString> exportResult_;
    bool exporting_ = false;
    bool confirmingRestart_ = false;
    QPointer<QMessageBox> restartDialog_;
    QPushButton* export_ = nullptr;
    QPushButton* refresh_ = nullptr;
    QPushButton* restart_ = nullptr;
    BusySpinner* spinner_ = nullptr;
    QLabel* result_ = nullptr;
    QLabel* facts_ = nullptr;
    QPlainTextEdit* log_ = nullptr;
    QStringList shownLog_;          // the lines the log view holds, in order
    QList<qsizetype> shownLengths_; // and the length of each there
    QLabel* emptyLog_ = nullptr;
    QTimer logTimer_;
    QElapsedTimer logShown_;
};

} // namespace tevra
