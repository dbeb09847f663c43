#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

class QWidget;

namespace tevra {

class Diagnostics;

// The Help menu's export where no export panel of the settings pages is given: a save
// dialog with the suggested name, then the model's export; a failure is shown, with its
// reason, in a message box.
class DiagnosticsSaveDialog {
public:
    // "Tevra Diagnostics yyyy-MM-dd HH.mm.zip" for the local time given.
    static QString suggestedName(const QDateTime& localTime);
    static void run(Diagnostics* model, QWidget* parent);

private:
    static QCoro::Task<> exportTo(Diagnostics* model, QWidget* parent, QString path);
    DiagnosticsSaveDialog() = delete;
};

} // namespace tevra
