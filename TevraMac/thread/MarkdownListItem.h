#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace tevra {

// One item of a flat list; nesting is carried by `level` alone. `text` is a view into the
// parsed document the item belongs to, valid while that document is held.
struct MarkdownListItem {
    qint64 level = 0;
    bool ordered = false;
    qint64 number = 1;
    std::optional<bool> checked;
    QStringView text;

    // "7." for an ordered item (whatever delimiter was written), else a bullet by depth.
    QString marker() const;

    bool operator==(const MarkdownListItem& other) const {
        return level == other.level && ordered == other.ordered && number == other.number &&
               checked == other.checked && text == other.text;
    }
};

} // namespace tevra
