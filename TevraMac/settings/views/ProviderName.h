#pragma once

#include <QString>

namespace tevra {

// The name an agent id is shown under: "claude", "codex" and "copilot" (exactly) have their
// product names; any other id is capitalised word by word.
class ProviderName {
public:
    static QString of(const QString& agentId);

private:
    ProviderName() = delete;
};

} // namespace tevra
