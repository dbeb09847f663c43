// libFuzzer entry: "chat-controls.json" as the store loads it. Loading never writes, every
// loaded entry has picks, a file that does not load is kept aside before it is replaced, and
// what is written loads back as the same picks.
#include "ChatControlsStore.h"
#include "StoreFuzzSupport.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tevra;
    const QString path = fuzz::freshFile(QStringLiteral("chat-controls.json"), data, size);
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    QStringList lines;
    ChatControlsStore store(path, [&](const QString& line) { lines.append(line); });
    if (fuzz::contents(path) != input)
        __builtin_trap();
    for (const ChatControls& controls : store.all()) {
        if (!controls.hasPicks())
            __builtin_trap();
    }
    const bool damaged = !lines.isEmpty();
    if (damaged && !store.all().isEmpty())
        __builtin_trap();
    // Two writes that end where they began: a chat that is not in the file gets picks and
    // loses them again.
    ChatKey spare{QStringLiteral("\u0001fuzz"), QStringLiteral("spare")};
    while (store.all().contains(spare))
        spare.sessionId += QLatin1Char('+');
    const QHash<ChatKey, ChatControls> before = store.all();
    store.set(ChatControls{QStringLiteral("m"), std::nullopt, std::nullopt}, spare);
    store.set(ChatControls{}, spare);
    if (store.all() != before)
        __builtin_trap();
    if (damaged && fuzz::contents(path + QStringLiteral(".bad")) != input)
        __builtin_trap();
    if (ChatControlsStore(path).all() != before)
        __builtin_trap();
    return 0;
}
