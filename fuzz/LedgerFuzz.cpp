// libFuzzer entry: "invitations.json" as the ledger loads it. Loading never writes; a file
// that does not load is kept aside before the first write replaces it; what is written
// loads and writes back byte for byte.
#include "InvitationLedger.h"
#include "StoreFuzzSupport.h"

#include <cstddef>
#include <cstdint>

namespace {

// A write that changes nothing (forget is idempotent and always writes).
void rewrite(tevra::InvitationLedger& ledger) {
    ledger.forget(QStringLiteral("\u0001fuzz-host-that-is-never-planted"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tevra;
    const QString path = fuzz::freshFile(QStringLiteral("invitations.json"), data, size);
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    QStringList lines;
    InvitationLedger first(path, [&](const QString& line) { lines.append(line); });
    if (fuzz::contents(path) != input)
        __builtin_trap();
    const bool damaged = !lines.isEmpty();
    if (damaged && (!first.revoked().isEmpty() || lines.size() != 1))
        __builtin_trap();
    rewrite(first);
    if (damaged != (fuzz::contents(path + QStringLiteral(".bad")) == input && QFile::exists(path + ".bad")))
        __builtin_trap();
    const QByteArray written = fuzz::contents(path);
    InvitationLedger second(path);
    if (second.revoked() != first.revoked())
        __builtin_trap();
    rewrite(second);
    if (fuzz::contents(path) != written)
        __builtin_trap();
    return 0;
}
