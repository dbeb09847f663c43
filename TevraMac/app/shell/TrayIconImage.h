#pragma once

#include "MenuBarStatus.h"

#include <QIcon>
#include <QImage>

namespace tevra {

// The tray item's picture: the application's mark (a rust square with a white "t"), with a
// green dot at its lower right while phones are connected. Tray slots on Linux desktops
// are square and small, so the mark stands in for the word.
class TrayIconImage {
public:
    static QImage image(const MenuBarStatus& status, int side, qreal pixelRatio = 1);
    static QIcon icon(const MenuBarStatus& status);
    // The mark alone: the window's and the desktop entry's icon.
    static QIcon applicationIcon();
    // Where the dot is drawn in an image of `side`.
    static QRectF dotRect(int side);

private:
    TrayIconImage() = delete;
};

} // namespace tevra
