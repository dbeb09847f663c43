#pragma once

#include <QPointer>
#include <QWidget>

namespace tevra {

class VoiceMicButton;

// The round area of the recording disc that takes clicks while a take is locked, so a
// click anywhere on the 52 wide disc reaches the button's gesture. Round: a click beside
// the disc goes to whatever lies there.
class MicDiscTarget : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSide = 52;

    MicDiscTarget(VoiceMicButton* button, QWidget* parent = nullptr);

    void placeAt(const QPoint& centre);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPointer<VoiceMicButton> button_;
};

} // namespace tevra
