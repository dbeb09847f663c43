#pragma once

#include <QDateTime>
#include <QString>

namespace tevra {

// The folder of pasted pictures. It holds screenshots of this user, so it is a private
// folder of this user (never a shared temporary folder another user could create first),
// and nothing here follows a symbolic link: a planted link is removed, never its target.
class PasteFolder {
public:
    // "TevraPastedImages" in $XDG_RUNTIME_DIR when that is this user's private folder, else
    // in the storage folder. Creates nothing.
    static QString defaultPath();

    // Creates the folder (mode 0700, missing parents too) and checks it with lstat: a real
    // folder, this user's, reachable by no one else. Its own folder with looser modes is
    // tightened. False, with a reason, when the folder cannot be used.
    static bool ensure(const QString& folder, QString* error = nullptr);
    // The check alone: a real folder of this user with no group or other access.
    static bool isPrivate(const QString& folder);

    // As PastedImages::remove and PastedImages::sweep.
    static void remove(const QString& file, const QString& folder);
    static void sweep(double seconds, const QDateTime& now, const QString& folder);

private:
    PasteFolder() = delete;
};

} // namespace tevra
