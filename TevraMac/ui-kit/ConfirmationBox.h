#pragma once

#include <QString>

#include <functional>

class QMessageBox;
class QWidget;

namespace tevra {

// The window-modal question that stands before an action that cannot be taken back: its
// words are plain text (a connection's or chat's name never turns into markup), and a
// destructive action is never the default button.
class ConfirmationBox {
public:
    struct Words {
        QString objectName;
        QString title;
        QString message;
        QString confirm;
        QString confirmObjectName;
        QString cancel = QStringLiteral("Cancel");
        bool destructive = true;
    };

    // Opens the box on `parent`; `confirmed` runs when the confirming button is pressed. The
    // box deletes itself once closed.
    static QMessageBox* open(QWidget* parent, const Words& words, std::function<void()> confirmed);

private:
    ConfirmationBox() = delete;
};

} // namespace tevra
