/*
 * Holds the text and number rules that keep outside input within bounds. Lengths are counted in
 * grapheme clusters, so a cut does not split a letter from its accent. Names and queries are
 * compared in a folded form, with the app name rules built on top of the query rules. The number
 * conversions check the range before casting, because casting a double that does not fit is
 * undefined in C++.
 */
#include "TextRules.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tevra {

namespace {

// 2^63: every double strictly inside (-2^63, 2^63) converts to int64 without overflow.
constexpr double kInt64Limit = 9223372036854775808.0;

std::optional<std::int64_t> toInt64(double value) {
    // The limits differ: -2^63 itself fits in 64 bits, 2^63 does not.
    if (!std::isfinite(value) || value >= kInt64Limit || value < -kInt64Limit)
        return std::nullopt;
    return static_cast<std::int64_t>(value);
}

bool isSpaceOrTab(QChar c) {
    // The category also covers the no-break space, but line feeds are kept.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

} // namespace

int TextRules::graphemeCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

QString TextRules::firstGraphemes(const QString& text, int count) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int end = 0;
    for (int i = 0; i < count; ++i) {
        const int next = finder.toNextBoundary();
        // The text has fewer clusters than asked for, so all of it is returned.
        if (next < 0)
            return text;
        end = next;
    }
    return text.left(end);
}

QString TextRules::cutToLine(const QString& text, int max) {
    QString line = text;
    line.replace(u'\n', u' ');
    if (graphemeCount(line) <= max)
        return line;
    // The ellipsis comes on top of max: "abcdefg" cut to 5 gives "abcde…".
    return firstGraphemes(line, max) + QChar(0x2026);
}

std::optional<QString> TextRules::clip(const std::optional<QString>& text, int max) {
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return cutToLine(trimmed, max);
}

// Decomposing splits "é" into "e" and a combining accent, which is then dropped. Letters with no
// decomposition, such as "ø", stay. Composing again at the end rejoins what was split but not
// dropped, such as Hangul syllables.
QString TextRules::foldDiacritics(const QString& text) {
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString kept;
    kept.reserve(decomposed.size());
    for (QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing)
            kept.append(c);
    }
    return kept.normalized(QString::NormalizationForm_C);
}

QString TextRules::normalizeQuery(const QString& text) {
    QString t = foldDiacritics(text.toLower());
    t.remove(QChar(0x2026));
    t.remove(QStringLiteral("..."));
    // Trimmed last, since removing the dots can bare a space: "Open ..." gives "open".
    return t.trimmed();
}

QString TextRules::trimSpacesAndTabs(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isSpaceOrTab(text.at(start)))
        ++start;
    while (end > start && isSpaceOrTab(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

QString TextRules::normalizeAppName(const QString& text) {
    QString t = normalizeQuery(text);
    if (t.endsWith(QStringLiteral(".app")))
        t.chop(4);
    // Each suffix is tried once, in this order: "foo browser app" loses both, "foo app browser"
    // only the last.
    for (const QString& suffix :
         {QStringLiteral(" app"), QStringLiteral(" application"), QStringLiteral(" browser")}) {
        // At least two characters must remain, so "x app" stays whole.
        if (t.endsWith(suffix) && graphemeCount(t) >= suffix.size() + 2)
            t.chop(suffix.size());
    }
    if (t.startsWith(QStringLiteral("the ")))
        t.remove(0, 4);
    t = trimSpacesAndTabs(t);
    // A lone article names no application: "the app" is down to "the" here and gives an empty
    // string.
    if (t == u"the" || t == u"a" || t == u"an")
        return QString();
    return t;
}

std::optional<std::int64_t> TextRules::rounded(double value) {
    return toInt64(std::round(value));
}

std::optional<std::int64_t> TextRules::truncated(double value) {
    return toInt64(std::trunc(value));
}

std::int64_t TextRules::saturatedInteger(double value) {
    // Tested first because NaN fails both comparisons below and would reach the cast.
    if (std::isnan(value))
        return 0;
    if (value >= kInt64Limit)
        return std::numeric_limits<std::int64_t>::max();
    if (value <= -kInt64Limit)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(std::trunc(value));
}

std::int64_t TextRules::roundedWithin(double value, std::int64_t low, std::int64_t high) {
    if (std::isnan(value))
        return std::clamp<std::int64_t>(0, low, high);
    const double r = std::round(value);
    if (r <= double(low))
        return low;
    // With high at the 64-bit maximum, double(high) rounds up to 2^63, and >= keeps that value
    // away from the cast.
    if (r >= double(high))
        return high;
    return static_cast<std::int64_t>(r);
}

} // namespace tevra
