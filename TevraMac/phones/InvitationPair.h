#pragma once

#include <QHashFunctions>
#include <QString>

#include <cstddef>

namespace tevra {

// A local folder host and a phone: the key of invitations in flight and of failed ones.
struct InvitationPair {
    QString host;
    QString device;

    friend bool operator==(const InvitationPair&, const InvitationPair&) = default;
};

inline size_t qHash(const InvitationPair& pair, size_t seed = 0) noexcept {
    return qHashMulti(seed, pair.host, pair.device);
}

} // namespace tevra
