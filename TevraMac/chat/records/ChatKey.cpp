/*
 * Mixes both ids into the hash, the same fields equality compares.
 */
#include "ChatKey.h"

namespace tevra {

size_t qHash(const ChatKey& key, size_t seed) noexcept {
    return qHashMulti(seed, key.hostId, key.sessionId);
}

} // namespace tevra
