#pragma once

class QWidget;

namespace tevra {

// Drawing-only parts of the voice views (the recording circle, the level bars, the
// waveform, the blinking dot) that screen readers skip: their owners' labels say what
// they show.
class HiddenFromAccessibility {
public:
    // Marks the widget before anything asks for its accessible interface.
    static void hide(QWidget* widget);

private:
    HiddenFromAccessibility() = delete;
};

} // namespace tevra
