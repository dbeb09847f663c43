#pragma once

#include "AxValue.h"

#include <QString>

#include <optional>

namespace tevra {

// One element collected from an application's tree.
struct FoundElement {
    AxRef ref;
    QString role;
    std::optional<QString> label;
    std::optional<QString> value;
    std::optional<AxRect> frame;
    bool enabled = true;
    bool focused = false;
    int depth = 0;
    bool web = false;
};

} // namespace tevra
