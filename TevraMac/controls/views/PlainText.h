#pragma once

#include <QString>
#include <QTextDocument>

namespace tevra {

// Host, agent and peer text shown exactly as written where Qt would read markup: tool tips
// (Qt guesses rich text) and menu items (a "&" marks a mnemonic).
class PlainText {
public:
    static QString toolTip(const QString& text) {
        return text.isEmpty() ? text : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
    }
    static QString menuText(const QString& text) {
        QString out = text;
        out.replace(QLatin1Char('&'), QStringLiteral("&&"));
        return out;
    }

private:
    PlainText() = delete;
};

} // namespace tevra
