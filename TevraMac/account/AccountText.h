#pragma once

#include <QString>

#include <limits>

namespace tevra {

// Text and number rules shared by the account records.
class AccountText {
public:
    // Unicode space separators and the tab.
    static bool isSpace(QChar c);
    // Those plus line feed, vertical tab, form feed, carriage return, next line and the
    // line and paragraph separators.
    static bool isSpaceOrLineBreak(QChar c);
    static QString trimmedSpaces(const QString& text);
    static QString trimmedSpacesAndLineBreaks(const QString& text);

    // The first `count` user-perceived characters (all of them when shorter).
    static QString leadingCharacters(const QString& text, int count);

    // A wire number as an integer: the fraction dropped toward zero, not-a-number as 0 and
    // anything past the 64-bit range at its nearest bound.
    static qint64 clampedInteger(double value);

    // Milliseconds since 1970 as an instant: absent unless finite and above 0; later than
    // the end of year 9999 reads as that end.
    static bool toInstant(double ms, qint64& out);

    // A wire word fit for the log: the word itself when it is a plain identifier, else "unknown".
    static QString loggable(const QString& word);

private:
    AccountText() = delete;
};

} // namespace tevra
