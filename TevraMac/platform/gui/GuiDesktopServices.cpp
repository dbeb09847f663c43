/*
 * Passes desktop requests on to Qt after turning away empty paths and unusable URLs, and reports a
 * refusal as false. Without a clipboard, reading gives an empty string and writing does nothing.
 */
#include "GuiDesktopServices.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QUrl>

namespace tevra {

bool GuiDesktopServices::openURL(const QString& url) {
    // Strict mode rejects malformed text that the tolerant mode would repair. A text without a
    // scheme can still parse, as a relative reference, hence the second test.
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme().isEmpty())
        return false;
    return QDesktopServices::openUrl(parsed);
}

bool GuiDesktopServices::openFile(const QString& path) {
    if (path.isEmpty())
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

QString GuiDesktopServices::clipboardText() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard ? clipboard->text() : QString();
}

std::shared_ptr<DesktopServices> GuiDesktopServices::installedOrLive() {
    if (auto services = DesktopServices::shared())
        return services;
    // A new object on each such call; it is not installed as the shared one here.
    return std::make_shared<GuiDesktopServices>();
}

void GuiDesktopServices::setClipboardText(const QString& text) {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(text);
    }
}

bool GuiDesktopServices::moveToTrash(const QString& path) {
    if (path.isEmpty())
        return false;
    return QFile::moveToTrash(path);
}

} // namespace tevra
