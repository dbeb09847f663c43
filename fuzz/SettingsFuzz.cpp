// libFuzzer entry: the settings file as the store loads it. What loads must save and load
// back as itself (extra folders included: their ids are their normalised paths), and what
// does not load leaves the defaults and the file as it was.
#include "FolderPath.h"
#include "MemoryNativeSecrets.h"
#include "NativeSettingsStore.h"
#include "StoreFuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tevra;
    const QString path = fuzz::freshFile(QStringLiteral("native-settings.json"), data, size);
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    NativeSettingsStore store(path, std::make_shared<MemoryNativeSecrets>());
    const NativeSettings loaded = store.load();
    if (fuzz::contents(path) != input)
        __builtin_trap(); // loading never writes
    if (store.loadFailed()) {
        if (!(loaded == NativeSettings{}))
            __builtin_trap();
        // The next save keeps the file aside first.
        if (!store.save(loaded, false) || fuzz::contents(store.badFileURL()) != input)
            __builtin_trap();
        return 0;
    }
    for (const QString& folder : loaded.extraFolders) {
        if (folder.isEmpty() || FolderPath::normalize(folder) != folder)
            __builtin_trap();
    }
    if (!store.save(loaded, false))
        __builtin_trap();
    const NativeSettings again = store.load();
    if (store.loadFailed() || !(again == loaded))
        __builtin_trap();
    return 0;
}
