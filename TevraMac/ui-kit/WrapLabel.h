#pragma once

#include <QLabel>

class QTextLayout;

namespace tevra {

// Plain text that wraps and is exactly as tall as its lines at the width it is given. It
// answers its height from its own width rather than through the layout's height-for-width
// pass, which asks a stretched label at a narrower width than it then gives it. A word too
// long for a line (a path, an address, a hash) goes on in the next line instead of being cut
// off at the label's edge.
class WrapLabel : public QLabel {
    Q_OBJECT

public:
    explicit WrapLabel(const QString& text = {}, QWidget* parent = nullptr);

    bool hasHeightForWidth() const override { return false; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Selectable text lives in the text document QLabel keeps for it, which QLabel lays out to
    // break between words only, each time it lays the text out afresh: the document is told
    // again to break a word too long for a line anywhere.
    bool selectable() const;
    // True when it had to tell it again (the text was laid out afresh since).
    bool breakLongWords() const;
    // Text nobody selects is laid out and drawn here, the same way.
    int laidOut(QTextLayout& layout, int width) const;
    QRect textRect() const;

    int lastWidth_ = -1;
};

} // namespace tevra
