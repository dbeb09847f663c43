/*
 * Gives monotonic time and sleeping through the standard library.
 */
#include "SteadyClock.h"

#include <chrono>
#include <thread>

namespace tevra {

std::int64_t SteadyClock::nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void SteadyClock::sleepMs(double ms) {
    // Fractions count, as in 2.5 ms; zero or less returns at once.
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms));
}

} // namespace tevra
