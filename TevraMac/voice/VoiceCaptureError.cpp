/*
 * Turns a capture failure kind into user-readable text and into an AppError, whose numeric code is
 * the enum value and whose description is that same text.
 */
#include "VoiceCaptureError.h"

namespace tevra {

QString VoiceCaptureError::description(Kind kind) {
    switch (kind) {
    case Kind::NoMicrophone:
        return QStringLiteral("No microphone is connected.");
    case Kind::UnsupportedFormat:
        return QStringLiteral("The microphone's audio format is not supported.");
    }
    return {};
}

AppError VoiceCaptureError::toAppError(Kind kind) {
    return AppError{QStringLiteral("VoiceCaptureError"), static_cast<int>(kind), {}, description(kind)};
}

} // namespace tevra
