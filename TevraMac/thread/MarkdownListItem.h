#pragma once

#include <QString>

#include <optional>

namespace tevra {

// One item of a flat list; nesting is carried by `level` alone.
struct MarkdownListItem {
    qint64 level = 0;
    bool ordered = false;
    qint64 number = 1;
    std::optional<bool> checked;
    QString text;

    // "7." for an ordered item (whatever delimiter was written), else a bullet by depth.
    QString marker() const;

    bool operator==(const MarkdownListItem&) const = default;
};

} // namespace tevra
