#pragma once

#include <QString>

namespace tevra {

// One folder under different spellings: the picked path, the stored path, the host's path.
class FolderPath {
public:
    // Canonical text form: trimmed, leading tilde expanded, "." and ".." removed, absolute,
    // no trailing "/" (a lone "/" stays). "" when nothing is left. Normalising the result
    // again gives the result.
    static QString normalize(const QString& path);
    // True when both paths name the same folder (text, resolved links, or file identity).
    static bool same(const QString& a, const QString& b);
    // True when the path, taken as given, names an existing folder.
    static bool isDirectory(const QString& path);

private:
    FolderPath() = delete;
};

} // namespace tevra
