/*
 * Rebuilds text character by character: one following a blank is upper-cased, others lower-cased,
 * blanks kept. "hELLO wORLD" becomes "Hello World".
 */
#include "WordCase.h"

namespace tevra {

QString WordCase::capitalized(const QString& text) {
    QString out;
    out.reserve(text.size());
    bool wordStart = true;
    for (QChar c : text) {
        if (c.isSpace()) {
            out.append(c);
            wordStart = true;
        } else {
            out.append(wordStart ? c.toUpper() : c.toLower());
            wordStart = false;
        }
    }
    return out;
}

} // namespace tevra
