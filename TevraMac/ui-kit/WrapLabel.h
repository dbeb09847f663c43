#pragma once

#include <QLabel>

namespace tevra {

// Plain text that wraps and is exactly as tall as its lines at the width it is given. It
// answers its height from its own width rather than through the layout's height-for-width
// pass, which asks a stretched label at a narrower width than it then gives it.
class WrapLabel : public QLabel {
    Q_OBJECT

public:
    explicit WrapLabel(const QString& text = {}, QWidget* parent = nullptr);

    bool hasHeightForWidth() const override { return false; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int lastWidth_ = -1;
};

} // namespace tevra
