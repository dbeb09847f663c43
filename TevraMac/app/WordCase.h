#pragma once

#include <QString>

namespace tevra {

// Word-by-word capitals, shared by the log lines and the agent names in the views.
class WordCase {
public:
    // The first letter of each blank-separated word in upper case, the rest in lower case.
    static QString capitalized(const QString& text);

private:
    WordCase() = delete;
};

} // namespace tevra
