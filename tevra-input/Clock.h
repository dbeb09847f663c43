#pragma once

#include <cstdint>

namespace tevra {

// Monotonic time and pauses, injectable so budgets and waits are tested without sleeping.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::int64_t nowNs() = 0;
    virtual void sleepMs(double ms) = 0;
};

} // namespace tevra
