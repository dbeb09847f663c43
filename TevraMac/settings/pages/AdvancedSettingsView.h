#pragma once

#include "AccountStatus.h"
#include "DiagnosticsExportPanel.h"
#include "RefreshingPage.h"

#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

class QLabel;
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
    // The fact lines of the "This computer" card, in order.
    QStringList factLines() const;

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
    QLabel* logText() const { return log_; }
    QLabel* emptyLog() const { return emptyLog_; }

    // The log is shown again at most this often while lines keep coming: a chatty host would
    // otherwise have the whole log laid out again for every few lines.
    static constexpr int kLogIntervalMs = 1000;

protected:
    void refresh() override;

private:
    void startExport();
    // New log lines: shown now, or when the interval since the last showing is over.
    void logChanged();
    void showLog();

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
    QLabel* log_ = nullptr;
    QLabel* emptyLog_ = nullptr;
    QTimer logTimer_;
    QElapsedTimer logShown_;
};

} // namespace tevra
