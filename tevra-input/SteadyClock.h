/*
 * Declares the clock that reads real time and really sleeps.
 */
#pragma once

#include "Clock.h"

namespace tevra {

class SteadyClock : public Clock {
public:
    std::int64_t nowNs() override;
    void sleepMs(double ms) override;
};

} // namespace tevra
