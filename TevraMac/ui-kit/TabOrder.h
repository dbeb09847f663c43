#pragma once

class QWidget;

namespace tevra {

// Tab goes through a view in the order its layouts show it: top to bottom, and left to
// right within a row. Widgets made after the first build (rows of a list redrawn, a header
// shown later) would otherwise come after everything else in the window.
class TabOrder {
public:
    // Chains the Tab stops of `root` in layout order, in the place of the one that comes
    // first in the window's chain now.
    static void followLayout(QWidget* root);

private:
    TabOrder() = delete;
};

} // namespace tevra
