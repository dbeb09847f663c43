// libFuzzer entry: the voice notes' "index.json" as the store loads it, with old
// recordings beside it. A damaged index deletes no recording; every path the store makes
// lies directly in its folder under one of its own names; what is written loads back.
#include "StoreFuzzSupport.h"
#include "VoiceNoteStore.h"

#include <QFileInfo>

#include <cstddef>
#include <cstdint>

namespace {

const QDateTime kNow = QDateTime::fromMSecsSinceEpoch(1'900'000'000'000LL, Qt::UTC);

void plantOldRecording(const QString& folder, const QString& name) {
    QFile file(folder + QLatin1Char('/') + name);
    if (file.open(QIODevice::WriteOnly)) {
        file.write("RIFF");
        file.setFileTime(kNow.addDays(-30), QFileDevice::FileModificationTime);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tevra;
    const QString index = fuzz::freshFile(QStringLiteral("index.json"), data, size);
    const QString folder = QFileInfo(index).absolutePath();
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    plantOldRecording(folder, QStringLiteral("a.wav"));
    plantOldRecording(folder, QStringLiteral("0f8e4c2a-1b3d-4e5f-a6b7-c8d9e0f1a2b3.wav"));
    QStringList lines;
    VoiceNoteStore store(
        folder, [] { return kNow; }, [&](const QString& line) { lines.append(line); });
    if (fuzz::contents(index) != input)
        __builtin_trap();
    const bool damaged = !lines.isEmpty();
    if (damaged && (!store.notes().isEmpty() || !QFile::exists(folder + QStringLiteral("/a.wav"))))
        __builtin_trap();
    for (const VoiceNote& note : store.notes()) {
        const std::optional<QString> path = store.url(note);
        if (!path)
            continue;
        const QString name = path->mid(folder.size() + 1);
        if (!path->startsWith(folder + QLatin1Char('/')) || name.contains(QLatin1Char('/')) ||
            !VoiceNoteStore::isRecordingName(name))
            __builtin_trap();
    }
    const QHash<VoiceNoteStore::Key, VoiceNote> before = store.notes();
    const ChatKey chat{QStringLiteral("\u0001fuzz"), QStringLiteral("spare")};
    QString message = QStringLiteral("spare");
    while (store.note(chat, message))
        message += QLatin1Char('+');
    store.attach(VoiceNote{QStringLiteral("spare"), QStringLiteral("spare.wav"), 1, {0.5}, 1}, chat, message);
    store.detach(chat, message);
    if (store.notes() != before)
        __builtin_trap();
    if (damaged && fuzz::contents(index + QStringLiteral(".bad")) != input)
        __builtin_trap();
    // Loaded again the index is the same, and with a kept index nothing is swept.
    VoiceNoteStore again(folder, [] { return kNow; });
    if (again.notes() != before || (damaged && !QFile::exists(folder + QStringLiteral("/a.wav"))))
        __builtin_trap();
    return 0;
}
