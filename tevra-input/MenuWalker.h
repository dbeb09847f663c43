#pragma once

#include "AppResolver.h"
#include "AxReader.h"
#include "InputDriver.h"

#include <QJsonObject>
#include <QStringList>

namespace tevra {

// The "menu" op: walks a path of titles down an application's menu bar and presses the
// last item.
class MenuWalker {
public:
    // Without an input driver every item is pressed through its action.
    MenuWalker(AxReader& reader, AppResolver& resolver, InputDriver* input = nullptr)
        : m_reader(reader), m_resolver(resolver), m_input(input) {}

    // How long the menus opened for a click may take to show the item.
    static constexpr int kShowWaitMs = 1500;

    // The parts of "path"; none when it is neither a list nor a text.
    static std::optional<QStringList> pathParts(const QJsonValue& path);
    // The index of the title that a normalised part matches: exact, then prefix, then
    // containment; an empty part matches nothing.
    static std::optional<std::size_t> match(const QStringList& normalisedTitles, const QString& part);

    QJsonObject doMenu(const QJsonObject& request);

private:
    // Opens the menus above the last item of the path and clicks it; false when it never
    // showed on screen.
    bool clickThroughOpenMenus(const std::vector<AxRef>& path);

    AxReader& m_reader;
    AppResolver& m_resolver;
    InputDriver* m_input;
};

} // namespace tevra
