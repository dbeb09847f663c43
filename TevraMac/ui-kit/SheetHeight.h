#pragma once

class QWidget;

namespace tevra {

// Keeps a fixed-width sheet exactly as tall as its content: wrapped lines only know their
// height once the sheet has its width, and content that comes and goes changes it.
class SheetHeight {
public:
    // Fits the height in a later turn, when the layout has placed the lines.
    static void fitSoon(QWidget* sheet);
    static void fit(QWidget* sheet);

private:
    SheetHeight() = delete;
};

} // namespace tevra
