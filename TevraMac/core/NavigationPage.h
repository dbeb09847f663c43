#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace tevra {

// The pages of the settings window, in their display order.
enum class NavigationPage { account, connections, agents, voice, permissions, terminals, advanced, about };

// The page name ("Account", "Connections", ...).
QString rawValue(NavigationPage page);
// Exactly one of the page names (case-sensitive), else absent.
std::optional<NavigationPage> navigationPageFrom(const QString& raw);
// Every page, in order.
const QList<NavigationPage>& allNavigationPages();

} // namespace tevra
