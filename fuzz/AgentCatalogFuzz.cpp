// libFuzzer entry: any host reply read as an agent model catalog keeps the catalog's promises.
#include "AgentModelCatalog.h"

#include <QJsonDocument>
#include <QSet>

#include <cstddef>
#include <cstdint>

using namespace tevra;

namespace {

// Reads a catalog from the input, then checks each model and looks it up again by id, so the list
// and the lookups must agree. Effort lists, the default model's included, may hold no empty or
// repeated entry.
void checkEfforts(const QStringList& efforts) {
    QSet<QString> seen;
    for (const QString& e : efforts) {
        if (e.isEmpty() || seen.contains(e))
            __builtin_trap();
        seen.insert(e);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Input that is not a JSON object gives an empty object here, so the catalog is read in that
    // case too.
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    const AgentModelCatalog catalog = AgentModelCatalog::fromJson(doc.object());
    QSet<QString> ids;
    for (const AgentModelOption& m : catalog.models) {
        if (m.id.isEmpty() || m.displayName.isEmpty() || ids.contains(m.id) ||
            (m.badge && m.badge->isEmpty()))
            __builtin_trap();
        ids.insert(m.id);
        checkEfforts(m.efforts);
        // An id must lead back to its own entry, which the uniqueness test above makes
        // unambiguous.
        if (catalog.efforts(m.id) != m.efforts || !catalog.find(m.id) || catalog.find(m.id)->id != m.id)
            __builtin_trap();
    }
    if (catalog.defaultModel) {
        checkEfforts(catalog.defaultModel->efforts);
        // An absent result differs from an empty list, so a default without efforts must still
        // answer.
        if (catalog.efforts(std::nullopt) != catalog.defaultModel->efforts)
            __builtin_trap();
    } else if (catalog.efforts(std::nullopt)) {
        __builtin_trap();
    }
    return 0;
}
