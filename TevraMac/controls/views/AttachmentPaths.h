#pragma once

#include <QString>

#include <optional>

namespace tevra {

// Turns a host's attachment path into a file of this computer, by a strict rule: an
// absolute path only where the caller allows absolute paths (and, when `absoluteRoot` is
// given, only inside that folder), a relative path only inside `folder`. Paths are
// standardized ("." and ".." resolved); symbolic links are not resolved.
class AttachmentPaths {
public:
    static std::optional<QString> resolve(const std::optional<QString>& path,
                                          const std::optional<QString>& folder, bool allowAbsolute,
                                          const std::optional<QString>& absoluteRoot = std::nullopt);
    // True when `path` (standardized) lies strictly inside `folder` (standardized).
    static bool isInside(const QString& path, const QString& folder);

private:
    AttachmentPaths() = delete;
};

} // namespace tevra
