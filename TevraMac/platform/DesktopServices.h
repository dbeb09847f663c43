#pragma once

#include <QString>

#include <memory>
#include <mutex>

namespace tevra {

// The desktop's pasteboard, URL and file opening, and Trash, as the host runtime asks for
// them. Called on the main thread (Trash also off it). The live implementation needs Qt
// Gui and is installed once by the application; models and their tests use their own.
class DesktopServices {
public:
    virtual ~DesktopServices() = default;

    // True when the desktop opened it.
    virtual bool openURL(const QString& url) = 0;
    virtual bool openFile(const QString& path) = 0;
    // The plain text on the pasteboard, "" when there is none.
    virtual QString clipboardText() = 0;
    // Clears the pasteboard and puts the text on it.
    virtual void setClipboardText(const QString& text) = 0;
    // True when the file went to the Trash.
    virtual bool moveToTrash(const QString& path) = 0;

    // The process-wide instance; empty until the application installs one.
    static std::shared_ptr<DesktopServices> shared() {
        std::lock_guard guard(mutex());
        return instance();
    }
    static void setShared(std::shared_ptr<DesktopServices> services) {
        std::lock_guard guard(mutex());
        instance() = std::move(services);
    }

private:
    static std::shared_ptr<DesktopServices>& instance() {
        static std::shared_ptr<DesktopServices> value;
        return value;
    }
    static std::mutex& mutex() {
        static std::mutex value;
        return value;
    }
};

} // namespace tevra
