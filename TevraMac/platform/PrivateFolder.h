#pragma once

#include <QString>

namespace tevra {

// A folder only this user may use, in a place others can write to (the temporary folder).
class PrivateFolder {
public:
    // Creates the folder (0700, not its parents) when nothing is at `path`, then checks it.
    static bool ensure(const QString& path, QString* error = nullptr);
    // True when `path` itself (not what a link leads to) is a folder owned by this user with
    // no access for group or others. A missing folder fails with a reason too.
    static bool check(const QString& path, QString* error = nullptr);

    // Removes `path` with everything in it, never following a link: a link is removed
    // itself, never what it leads to. A missing path is no error.
    static bool removeTree(const QString& path, QString* error = nullptr);

private:
    PrivateFolder() = delete;
};

} // namespace tevra
