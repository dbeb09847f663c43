#pragma once

#include <QObject>

namespace tevra {

// Shift+F10, the context-menu key of Linux desktops on keyboards without a Menu key, opens the
// focused widget's context menu as the Menu key does: the chat list's row menu, a message's
// text menu, a field's Cut/Copy/Paste. While an instance lives it watches the running
// application's key presses. When no widget takes the menu, the key goes on as before.
class KeyboardContextMenu : public QObject {
public:
    KeyboardContextMenu();
    ~KeyboardContextMenu() override;

    KeyboardContextMenu(const KeyboardContextMenu&) = delete;
    KeyboardContextMenu& operator=(const KeyboardContextMenu&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace tevra
