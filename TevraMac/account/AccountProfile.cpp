/*
 * Reads an account from loosely shaped JSON and derives the texts that stand for it. Parsing trims
 * the name and the e-mail address, and displayName and initials rely on that: they test for
 * emptiness only, so a value of mere blanks must already be "".
 */
#include "AccountProfile.h"

#include "AccountText.h"
#include "LooseJson.h"

namespace tevra {

AccountProfile AccountProfile::fromJson(const QJsonObject& json) {
    AccountProfile p;
    // The second key counts only when the first gives no text, so {"id":"7"} yields "7", while
    // with both present accountId wins. The name follows the same pattern.
    p.accountId =
        loose::text(json, QStringLiteral("accountId")).value_or(loose::textOr(json, QStringLiteral("id")));
    p.name = AccountText::trimmedSpacesAndLineBreaks(
        loose::text(json, QStringLiteral("name"))
            .value_or(loose::textOr(json, QStringLiteral("displayName"))));
    p.email = AccountText::trimmedSpacesAndLineBreaks(loose::textOr(json, QStringLiteral("email")));
    return p;
}

QString AccountProfile::displayName() const {
    if (!name.isEmpty())
        return name;
    if (!email.isEmpty())
        return email;
    return QStringLiteral("Your Tevra account");
}

QString AccountProfile::initials() const {
    QString source = name;
    if (source.isEmpty()) {
        // Without an @ the whole text is used; with one in first place nothing is left and the
        // result is "T".
        const qsizetype at = email.indexOf(QLatin1Char('@'));
        source = at < 0 ? email : email.left(at);
    }
    QString out;
    int words = 0;
    qsizetype i = 0;
    while (i < source.size() && words < 2) {
        const QChar c = source.at(i);
        if (c == QLatin1Char(' ') || c == QLatin1Char('.') || c == QLatin1Char('_') ||
            c == QLatin1Char('-')) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < source.size()) {
            const QChar e = source.at(end);
            if (e == QLatin1Char(' ') || e == QLatin1Char('.') || e == QLatin1Char('_') ||
                e == QLatin1Char('-'))
                break;
            ++end;
        }
        // "mary_ann lee" gives "M" and then "A", and the limit of two words leaves "lee" out.
        out += AccountText::leadingCharacters(source.mid(i, end - i), 1).toUpper();
        ++words;
        // Now at a separator or the end. A word has at least one character, so the loop moves on
        // each round.
        i = end;
    }
    return out.isEmpty() ? QStringLiteral("T") : out;
}

} // namespace tevra
