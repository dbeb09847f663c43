#pragma once

namespace tevra {

// Whether this program may record.
enum class MicrophoneAccess { allowed, denied, notAsked };

} // namespace tevra
