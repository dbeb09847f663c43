// libFuzzer entry: whatever a child left in the probe's output file.
#include "PermissionProbe.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto probe =
        tevra::PermissionProbe::decode(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    // What was read writes back to a line that reads the same.
    if (probe && tevra::PermissionProbe::decode(probe->encode() + '\n') != probe)
        __builtin_trap();
    return 0;
}
