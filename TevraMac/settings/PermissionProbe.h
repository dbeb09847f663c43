#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace tevra {

// The two permission values as one process sees them; also the probe's output line.
struct PermissionProbe {
    bool accessibility = false;
    bool screenRecording = false;

    // The compact JSON object {"accessibility":…,"screenRecording":…}, without a line end.
    QByteArray encode() const;
    // A JSON object holding both keys as JSON booleans (other keys are ignored, white space
    // around it is fine); anything else is absent.
    static std::optional<PermissionProbe> decode(QByteArrayView json);

    bool operator==(const PermissionProbe&) const = default;
};

} // namespace tevra
