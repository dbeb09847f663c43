#pragma once

#include "DesktopServices.h"

namespace tevra {

// The live desktop services: QClipboard, QDesktopServices and QFile::moveToTrash. All but
// moveToTrash must run on the GUI thread.
class GuiDesktopServices : public DesktopServices {
public:
    bool openURL(const QString& url) override;
    bool openFile(const QString& path) override;
    QString clipboardText() override;
    void setClipboardText(const QString& text) override;
    bool moveToTrash(const QString& path) override;

    // The services the application installed, else these.
    static std::shared_ptr<DesktopServices> installedOrLive();
};

} // namespace tevra
