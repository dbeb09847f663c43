#pragma once

#include "AppError.h"

#include <QString>

namespace tevra {

// Why the microphone capture could not start.
class VoiceCaptureError {
public:
    enum class Kind {
        NoMicrophone = 0,
        UnsupportedFormat = 1,
    };

    static QString description(Kind kind);
    // AppError{"VoiceCaptureError", code = the Kind's value, description}.
    static AppError toAppError(Kind kind);
};

} // namespace tevra
