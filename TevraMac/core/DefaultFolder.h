#pragma once

#include "NativeSettings.h"

#include <QString>

#include <optional>

namespace tevra {

// The first-launch step that gives a user without any folder "~/Tevra" as the main folder.
class DefaultFolder {
public:
    static constexpr const char* kName = "Tevra";

    // Changes `settings` in place; returns the adopted folder's path, or absent.
    static std::optional<QString> setUpOnce(NativeSettings& settings, const QString& home);

private:
    DefaultFolder() = delete;
};

} // namespace tevra
