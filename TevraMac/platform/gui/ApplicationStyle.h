#pragma once

#include <QProxyStyle>

class QApplication;

namespace tevra {

// One look for every window: Fusion with the application's palette, push buttons of one
// height and padding, and the default button of a sheet or page filled with the accent so
// the action that Return runs stands out.
class ApplicationStyle : public QProxyStyle {
public:
    ApplicationStyle();

    // Puts the style and its palette on the running application.
    static void apply(QApplication& app);
    static QPalette palette();

    static constexpr int kButtonHeight = 28;
    static constexpr int kButtonMinWidth = 76;
    static constexpr int kButtonPadding = 12;

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
};

} // namespace tevra
