#pragma once

#include <QString>

namespace tevra {

// The host's PATH: the runtime tools first, then the usual places for agent executables.
class RuntimeSearchPath {
public:
    static QString value(const QString& bundleBin, const QString& home);

private:
    RuntimeSearchPath() = delete;
};

} // namespace tevra
