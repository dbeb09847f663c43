/*
 * Holds the rules that turn loosely typed wire text and numbers into values the records can keep,
 * show or log. The functions share no state and report bad input through a fallback or a false
 * return. Both trims run through one template and differ only in the predicate they pass.
 */
#include "AccountText.h"

#include <QTextBoundaryFinder>

#include <cmath>

namespace tevra {

namespace {

// 9999-12-31T23:59:59.999Z, the last instant every date formatter shows.
constexpr qint64 kLastInstantMs = 253402300799999LL;

// Moves both ends inward while the predicate matches; despite its name, `keep` picks the
// characters to drop. Text made only of such characters ends with begin == end and gives an empty
// string.
template <typename Pred> QString trimmedBy(const QString& text, Pred keep) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && keep(text.at(begin)))
        ++begin;
    while (end > begin && keep(text.at(end - 1)))
        --end;
    if (begin == 0 && end == text.size())
        return text;
    return text.mid(begin, end - begin);
}

} // namespace

bool AccountText::isSpace(QChar c) {
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

bool AccountText::isSpaceOrLineBreak(QChar c) {
    switch (c.unicode()) {
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x85:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return isSpace(c);
    }
}

QString AccountText::trimmedSpaces(const QString& text) {
    return trimmedBy(text, [](QChar c) { return isSpace(c); });
}

QString AccountText::trimmedSpacesAndLineBreaks(const QString& text) {
    return trimmedBy(text, [](QChar c) { return isSpaceOrLineBreak(c); });
}

QString AccountText::leadingCharacters(const QString& text, int count) {
    if (count <= 0 || text.isEmpty())
        return QString();
    // Counting grapheme boundaries rather than UTF-16 units keeps an emoji or a letter with
    // combining marks whole at the cut.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    qsizetype at = 0;
    while (seen < count) {
        const qsizetype next = finder.toNextBoundary();
        // No boundary is left, so the text is shorter than asked: "ab" with count 8 passes 1 and
        // 2, then returns whole.
        if (next < 0)
            return text;
        at = next;
        ++seen;
    }
    return text.left(at);
}

qint64 AccountText::clampedInteger(double value) {
    if (std::isnan(value))
        return 0;
    // Both bounds are checked before the cast, because casting an out-of-range double to an
    // integer is undefined. In range, -2.7 becomes -2.
    const double t = std::trunc(value);
    // 2^63 is exact as a double; everything at or past it is out of range.
    if (t >= 9223372036854775808.0)
        return std::numeric_limits<qint64>::max();
    if (t <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(t);
}

bool AccountText::toInstant(double ms, qint64& out) {
    if (!std::isfinite(ms) || ms <= 0)
        return false;
    // `out` is written only on success. A fraction below 1, such as 0.4, passes the check above
    // and gives 0.
    out = ms >= double(kLastInstantMs) ? kLastInstantMs : static_cast<qint64>(std::floor(ms));
    return true;
}

QString AccountText::loggable(const QString& word) {
    if (word.isEmpty() || word.size() > 64)
        return QStringLiteral("unknown");
    // A digit or underscore may follow but not lead: "linked_2" passes, while "2linked" and
    // "loggedIn" become "unknown".
    const QChar first = word.at(0);
    if (first < QLatin1Char('a') || first > QLatin1Char('z'))
        return QStringLiteral("unknown");
    for (QChar c : word) {
        const bool ok = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                        (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_');
        if (!ok)
            return QStringLiteral("unknown");
    }
    return word;
}

} // namespace tevra
