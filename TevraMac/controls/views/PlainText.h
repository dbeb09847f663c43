#pragma once

#include <QString>

namespace tevra {

// Host, agent and peer text shown exactly as written in menu items (a "&" marks a mnemonic);
// tool tips go through ViewStyle::setToolTip.
class PlainText {
public:
    static QString menuText(const QString& text) {
        QString out = text;
        out.replace(QLatin1Char('&'), QStringLiteral("&&"));
        return out;
    }

private:
    PlainText() = delete;
};

} // namespace tevra
