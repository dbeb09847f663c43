#pragma once

class QMessageBox;
class QWidget;

namespace tevra {

// How the application's sheets and confirmations stand on the desktop: as dialogs of the
// window they belong to, with a title and a close button but no minimise or maximise.
class DialogWindow {
public:
    static void apply(QWidget* dialog);

    // A message box as the application shows one: dialog flags, the application's own
    // symbol instead of the style's warning icon, and at least the width its title needs
    // on the window's title bar. `destructive` picks the symbol.
    static void applyToMessageBox(QMessageBox* box, bool destructive);

private:
    DialogWindow() = delete;
};

} // namespace tevra
