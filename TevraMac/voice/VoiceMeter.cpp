#include "VoiceMeter.h"

#include <algorithm>
#include <cmath>

namespace tevra {

VoiceMeter::VoiceMeter(QObject* parent) : QObject(parent) {}

void VoiceMeter::update(double elapsed, double level) {
    // Levels come from the buffer in 0 ... 1; anything else is held to that range.
    const double x = std::isfinite(level) ? std::clamp(level, 0.0, 1.0) : 0.0;
    elapsed_ = elapsed;
    level_ = x > level_ ? x : 0.28 * x + 0.72 * level_;
    levels_.append(std::max(x, 0.06));
    if (levels_.size() > kHistory)
        levels_.remove(0, levels_.size() - kHistory);
    emit changed();
}

void VoiceMeter::reset() {
    if (elapsed_ == 0 && level_ == 0 && levels_.isEmpty())
        return;
    elapsed_ = 0;
    level_ = 0;
    levels_.clear();
    emit changed();
}

} // namespace tevra
