#include "HostTerminalRecord.h"

#include "HostLogSplitter.h"

namespace tevra {

void HostTerminalRecord::append(const QString& data) {
    output += data;
    outputBytes += data.toUtf8().size();
    if (outputBytes > kMaxBytes) {
        output = HostLogSplitter::lastCharacters(output, kKeptCharacters);
        outputBytes = output.toUtf8().size();
    }
}

} // namespace tevra
