#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace tevra {

// What a click on a file shown in a chat may do. Files come from the user and from agents,
// so nothing here starts a program, a script, an installer or a link: such files are shown
// in the file manager instead of opened. GUI thread only.
class AttachmentFileActions {
public:
    // The desktop as these actions use it; tests put in their own.
    struct Desktop {
        std::function<bool(const QString& path)> openFile;
        std::function<bool(const QString& path)> reveal;
        // The path the user chose to save to, or none when cancelled.
        std::function<std::optional<QString>(QWidget* parent, const QString& suggested)> askSavePath;
        std::function<void(const QString& path)> putOnClipboard;
        std::function<void()> beep;
    };

    // True when the file may be handed to its default application.
    static bool opensDirectly(const QString& path);
    // Opens the file, or shows it in the file manager when it may not be opened.
    static void open(const QString& path);
    static void reveal(const QString& path);
    // Asks where to save a copy (starting in Downloads with `name`, or the file's own name)
    // and copies the file there; a failure beeps.
    static void saveCopy(const QString& path, const QString& name, QWidget* parent = nullptr);
    // Puts the file itself (not its path as text) on the clipboard.
    static void copy(const QString& path);

    // Copies `source` over `target` so that nothing is lost: the copy goes to a temporary
    // file beside the target and is renamed over it only when complete, so a failed copy
    // leaves the old file as it was; saving a file onto itself does nothing. True on
    // success (or when it is the same file).
    static bool copyReplacing(const QString& source, const QString& target);

    static Desktop& desktop();
    // The live desktop again.
    static void resetDesktop();

private:
    AttachmentFileActions() = delete;
};

} // namespace tevra
