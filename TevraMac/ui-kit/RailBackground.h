#pragma once

#include <QWidget>

namespace tevra {

// The sidebar surface behind the folder rail: the window colour, a shade apart from the
// list beside it.
class RailBackground : public QWidget {
    Q_OBJECT

public:
    explicit RailBackground(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace tevra
