#pragma once

#include <QList>
#include <QWidget>

namespace tevra {

// The live input level of a take: one bar per recent level, newest at the trailing edge.
class LiveLevelBars : public QWidget {
    Q_OBJECT

public:
    static constexpr double kRowHeight = 24;

    explicit LiveLevelBars(QWidget* parent = nullptr);

    void setLevels(QList<double> levels);
    const QList<double>& levels() const { return levels_; }

    // A level of 1 is 23 high, 0 a 3 high stub.
    static double barHeight(double level);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return QSize(0, int(kRowHeight)); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<double> levels_;
};

} // namespace tevra
