#pragma once

#include <QDateTime>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace tevra {

class Diagnostics;

// Where the diagnostics export asks for its file and how it shows the saved archive.
struct DiagnosticsExportOptions {
    // Asks for the archive's path, offering the suggested name; absent when the user cancels.
    // Absent function: a save dialog.
    std::function<std::optional<QString>(QWidget* parent, const QString& suggestedName)> chooser;
    // Shows the saved archive in the file manager; absent: FileRevealer.
    std::function<void(const QString& path)> revealer;
    QWidget* parent = nullptr;
};

// The save dialog and driver of the diagnostics export: asks where to save the archive,
// writes it through the model and shows the saved archive in the file manager.
class DiagnosticsExportPanel {
public:
    using Options = DiagnosticsExportOptions;
    using FileChooser = decltype(Options::chooser);
    using Revealer = decltype(Options::revealer);

    // Returns once the dialog has closed and, when a file was chosen, the export has started
    // (`started` ran); `finished` gets the outcome line later. Nothing runs on a cancel.
    static void run(Diagnostics* diagnostics, std::function<void(std::optional<QString>)> finished = {},
                    std::function<void()> started = {}, Options options = {});

    // "Tevra Diagnostics yyyy-MM-dd HH.mm.zip" at that local time.
    static QString suggestedName(const QDateTime& now = QDateTime::currentDateTime());
    // The save dialog of a zip archive.
    static std::optional<QString> chooseFile(QWidget* parent, const QString& suggestedName);

private:
    DiagnosticsExportPanel() = delete;
};

} // namespace tevra
