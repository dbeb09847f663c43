#pragma once

#include <QString>

namespace tevra {

// The named character references of HTML ("amp", "Eacute", "frac13", ...), as markdown
// text may spell them between "&" and ";".
class HtmlEntities {
public:
    HtmlEntities() = delete;

    // The characters `name` stands for; false when it names none. Case matters.
    static bool decode(QStringView name, QString& out);
};

} // namespace tevra
