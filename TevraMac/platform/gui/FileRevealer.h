#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace tevra {

// Shows a file or folder selected in the desktop's file manager. It never hands the item
// itself to the desktop's opener (which would run a program or a script): it asks the
// file manager over D-Bus (org.freedesktop.FileManager1.ShowItems) and, when no file
// manager answers, opens the folder that holds the item. GUI thread only.
class FileRevealer {
public:
    // Opens a folder; the live one hands the folder's URL to the desktop.
    using FolderOpener = std::function<bool(const QUrl& folder)>;

    // `service` is the file manager's bus name; tests give one of their own.
    explicit FileRevealer(FolderOpener openFolder = {},
                          QString service = QStringLiteral("org.freedesktop.FileManager1"));

    // False at once for a path that is empty or names nothing; otherwise the request is on
    // its way and the outcome is not reported.
    bool reveal(const QString& path) const;

    // The folder that holds the item, as a file URL; empty when there is none.
    static QUrl containingFolder(const QString& path);

private:
    FolderOpener openFolder_;
    QString service_;
};

} // namespace tevra
