#pragma once

#include <QString>

namespace tevra {

// The name an agent id is shown under: "claude", "codex" and "copilot" (exactly) have their
// product names; any other id is capitalised word by word.
class ProviderName {
public:
    static QString of(const QString& agentId);
    // The first letter of each blank-separated word in upper case, the rest in lower case.
    static QString capitalized(const QString& text);

private:
    ProviderName() = delete;
};

} // namespace tevra
