#pragma once

#include <QSet>
#include <QString>

namespace tevra {

// What a file's name says about it: whether it is a picture, and whether a chat may open it
// directly. Extensions are kept without the dot, in lower case.
class AttachmentFiles {
public:
    static const QSet<QString>& imageExtensions();
    // Applications, installers, scripts, links and other systems' executables: never opened
    // from a chat, only shown in the file manager.
    static const QSet<QString>& refusedExtensions();
    // Whether the desktop may open the file itself: not a refused extension, not a type
    // that runs something (programs, scripts, launchers, installers), and without an
    // extension not executable. Otherwise it is only shown in the file manager.
    static bool opensDirectly(const QString& path);

    // The extension of a file name's last component, lower-cased: "" for "README", ".png"
    // and "photo.png.".
    static QString extension(const QString& name);
    // "image" when the extension is a picture's, else "file".
    static QString kind(const QString& name);

    // An absolute path with "." and ".." resolved and repeated or trailing separators
    // dropped; links are not resolved. "" for a relative or empty path.
    static QString standardizedPath(const QString& path);
    // The path lies strictly inside the folder, both standardized first.
    static bool isInside(const QString& path, const QString& folder);

private:
    AttachmentFiles() = delete;
};

} // namespace tevra
