#pragma once

namespace tevra {

// The colour class of a connection's status dot; the views pick the colours.
enum class ConnectionDot { online, idle, waiting, error };

} // namespace tevra
