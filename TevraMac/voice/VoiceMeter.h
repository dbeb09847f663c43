#pragma once

#include <QList>
#include <QObject>

namespace tevra {

// What the recording display shows of the running take: its time, a smoothed level for
// the pulsing circle and the last 48 raw levels for the moving bars. Main thread only.
class VoiceMeter : public QObject {
    Q_OBJECT

public:
    static constexpr qsizetype kHistory = 48;

    explicit VoiceMeter(QObject* parent = nullptr);

    double elapsed() const { return elapsed_; }
    double level() const { return level_; }
    const QList<double>& levels() const { return levels_; }

    // One tick: the level jumps up at once and sinks by 28 % of the gap per tick.
    void update(double elapsed, double level);
    void reset();

signals:
    void changed();

private:
    double elapsed_ = 0;
    double level_ = 0;
    QList<double> levels_;
};

} // namespace tevra
