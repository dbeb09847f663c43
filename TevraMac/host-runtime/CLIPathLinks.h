#pragma once

#include "AppError.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>

namespace tevra {

// The "cli-bin" folder of links to the user's agent executables, shared by every host.
class CLIPathLinks {
public:
    struct Outcome {
        std::optional<QString> folder; // the links folder when at least one link is wanted
        std::optional<AppError> error;
    };

    // The only names ever linked, in this order.
    static const QStringList& agents();

    // Makes folder/<agent> point at each absolute path of `paths`, removes the links of
    // agents not configured, and leaves regular files of unconfigured agents alone.
    // Runs wholly under one process-wide lock.
    static Outcome prepare(const QMap<QString, QString>& paths, const QString& folder);

    // Creates the folder and its missing parents with mode 0700; an existing folder is
    // left as it is. The error carries errno.
    static std::optional<AppError> makeFolder(const QString& folder);

private:
    static std::mutex& lock();
    CLIPathLinks() = delete;
};

} // namespace tevra
