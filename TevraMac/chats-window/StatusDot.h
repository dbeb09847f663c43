#pragma once

#include "ConnectionDot.h"

#include <QColor>
#include <QPalette>
#include <QWidget>

#include <optional>

namespace tevra {

// The 7-point circle of a connection's status.
class StatusDot : public QWidget {
    Q_OBJECT

public:
    explicit StatusDot(QWidget* parent = nullptr);

    void setDot(ConnectionDot dot);
    ConnectionDot dot() const { return dot_; }

    // The colour of a dot class in the header; the rail leaves online dots out.
    static QColor colour(ConnectionDot dot, const QPalette& palette);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ConnectionDot dot_ = ConnectionDot::idle;
};

} // namespace tevra
