#pragma once

#include "LinkTarget.h"

#include <QStringView>

#include <vector>

namespace tevra {

// Finds bare web addresses in plain text: "http://", "https://" and "ftp://" URLs, and
// addresses starting with "www.". Trailing sentence punctuation and unbalanced closing
// brackets are not part of a match. One pass over the text, whatever it holds.
class WebAddressDetector {
public:
    struct Match {
        qsizetype start = 0;
        qsizetype length = 0;
        LinkTarget url;
        bool operator==(const Match&) const = default;
    };

    WebAddressDetector() = delete;

    // In order, none overlapping.
    static std::vector<Match> matches(QStringView text);
};

} // namespace tevra
