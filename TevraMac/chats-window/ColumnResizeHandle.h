#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

namespace tevra {

// The line between the chat list and the detail. It is 1 point wide; an invisible strip
// 8 points wide centred over it takes the pointer, shows the resize cursor and sets the
// width by dragging. Each drag measures from the width it began with.
class ColumnResizeHandle : public QWidget {
    Q_OBJECT

public:
    ColumnResizeHandle(double width, double minimum, double maximum, QWidget* parent = nullptr);
    ~ColumnResizeHandle() override;

    double listWidth() const { return width_; }
    void setListWidth(double width);
    bool hovering() const { return hovering_; }
    std::optional<double> dragStart() const { return start_; }
    // The strip that takes the pointer; a sibling laid over the handle.
    QWidget* hitArea() const { return hit_; }

    // A drag reports its horizontal translation since it began; the end clears its start.
    void dragChanged(double translation);
    void dragEnded();
    void setHovering(bool inside);

signals:
    void listWidthChanged(double width);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    class HitArea;
    void place();

    double width_;
    double minimum_;
    double maximum_;
    std::optional<double> start_;
    bool hovering_ = false;
    QPointer<QWidget> hit_;
};

} // namespace tevra
