/*
 * Plain record of one application; exactOnly keeps it out of similar-name suggestions.
 */
#pragma once

#include <QString>

namespace tevra {

struct InstalledApp {
    QString name;
    QString url;
    bool exactOnly = false;
};

} // namespace tevra
