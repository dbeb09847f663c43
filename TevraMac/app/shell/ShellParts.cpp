#include "ShellParts.h"

namespace tevra {

// Each view folder that brings a page or a screen registers it here, by its sidebar item or
// its slot, e.g. parts.settings.add(NavigationPage::about, [](const SettingsContext& c) {...}).
ShellParts ShellParts::standard() {
    ShellParts parts;
    return parts;
}

} // namespace tevra
