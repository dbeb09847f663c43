#pragma once

#include "AppResolver.h"
#include "AxReader.h"

#include <QJsonObject>
#include <QStringList>

namespace tevra {

// The "menu" op: walks a path of titles down an application's menu bar and presses the
// last item.
class MenuWalker {
public:
    MenuWalker(AxReader& reader, AppResolver& resolver) : m_reader(reader), m_resolver(resolver) {}

    // The parts of "path"; none when it is neither a list nor a text.
    static std::optional<QStringList> pathParts(const QJsonValue& path);
    // The index of the title that a normalised part matches: exact, then prefix, then
    // containment; an empty part matches nothing.
    static std::optional<std::size_t> match(const QStringList& normalisedTitles, const QString& part);

    QJsonObject doMenu(const QJsonObject& request);

private:
    AxReader& m_reader;
    AppResolver& m_resolver;
};

} // namespace tevra
