#pragma once

#include <QKeySequence>
#include <QString>

namespace tevra {

// The application's keyboard shortcuts. The actions take their keys from here, and every text
// that names a shortcut shows the same keys, written as this desktop writes them ("Ctrl+,").
class Shortcuts {
public:
    static QKeySequence settings() { return QKeySequence(Qt::CTRL | Qt::Key_Comma); }
    static QKeySequence quit() { return QKeySequence(Qt::CTRL | Qt::Key_Q); }
    static QKeySequence paste() { return QKeySequence(QKeySequence::Paste); }

    // The keys as the desktop names them: "Ctrl+,".
    static QString text(const QKeySequence& keys);
    // "Settings (Ctrl+,)": a label with its shortcut, for tool tips.
    static QString labelled(const QString& label, const QKeySequence& keys);

private:
    Shortcuts() = delete;
};

} // namespace tevra
