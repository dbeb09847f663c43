#pragma once

#include <QString>

namespace tevra {

// Writes the stacks of every thread of a process into a text file, with gdb where it is
// installed. Sampling runs in the background; the caller never waits for it. A report
// without stacks always says why: gdb missing, not started, stopped, or failed (with what
// gdb said).
class ProcessSampler {
public:
    // The text a report carries when no sampler can be run.
    static QString unavailableText();

    // Starts sampling `pid` into `path` (created 0600). When gdb is missing or cannot be
    // started, the file says so. A sampler still running after `timeoutSeconds` is
    // interrupted (it keeps what it has), then stopped.
    static void sampleInto(qint64 pid, const QString& path, double timeoutSeconds = 120.0);

    // Waits until no sampler started here is still running; false when time ran out.
    static bool waitForIdle(int timeoutMs);

    // Where gdb is, or "" when it is not installed.
    static QString gdbPath();

private:
    ProcessSampler() = delete;
};

} // namespace tevra
