#pragma once

#include "SupervisorError.h"

#include <QString>

#include <optional>

namespace tevra {

// Where the host runtime lies inside the application's resources.
struct RuntimeLayout {
    QString resources; // the resource folder (no trailing "/")

    // "resources/" beside the executable when it exists, else "../share/tevra" from the
    // executable, else the current working folder.
    static RuntimeLayout standard();

    QString runtimeFolder() const;   // resources + "/runtime"
    QString node() const;            // runtime + "/bin/node"
    QString bin() const;             // runtime + "/bin"
    QString hostEntry() const;       // runtime + "/host/main.js"
    QString extensionFolder() const; // runtime + "/tevra-extension"
    QString core() const;            // extension folder + "/out/extension.js"

    // The three start-time checks in order; the first failure, if any.
    std::optional<SupervisorError> check() const;
};

} // namespace tevra
