#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace tevra {

// Text and number rules shared by every op: clipping screen texts, normalising what is
// compared, and integer conversions that never trap on outside numbers.
class TextRules {
public:
    static int graphemeCount(const QString& text);
    static QString firstGraphemes(const QString& text, int count);
    // Trimmed, line feeds as spaces, cut to max characters with "…" appended.
    static std::optional<QString> clip(const std::optional<QString>& text, int max);
    // Steps 3 and 4 of clipping only (the text is already trimmed).
    static QString cutToLine(const QString& text, int max);
    static QString foldDiacritics(const QString& text);
    static QString normalizeQuery(const QString& text);
    static QString normalizeAppName(const QString& text);
    static QString trimSpacesAndTabs(const QString& text);
    // Rounded half away from zero; none when not finite or outside 64-bit range.
    static std::optional<std::int64_t> rounded(double value);
    // Truncated toward zero; none when not finite or outside 64-bit range.
    static std::optional<std::int64_t> truncated(double value);
    // Truncated toward zero and held within the 64-bit range; NaN gives 0.
    static std::int64_t saturatedInteger(double value);
    // Rounded half away from zero and held within [low, high]; NaN gives 0.
    static std::int64_t roundedWithin(double value, std::int64_t low, std::int64_t high);
};

} // namespace tevra
