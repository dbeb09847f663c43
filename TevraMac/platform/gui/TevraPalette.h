#pragma once

#include <QColor>

namespace tevra {

// The application's named colours (sRGB, opaque). Each is made once, on first use.
class TevraPalette {
public:
    // The accent: selections, badges, the send button.
    static const QColor& rust();
    // A good state, such as a folder whose phone is online.
    static const QColor& success();
    // The chat controls' pills: filled in the light and dark appearances, and their text.
    static const QColor& inkBlue();
    static const QColor& warmEmber();
    static const QColor& warmPaper();
    static const QColor& deepInk();

private:
    TevraPalette() = delete;
};

} // namespace tevra
