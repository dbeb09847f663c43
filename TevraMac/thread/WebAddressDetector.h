#pragma once

#include <QList>
#include <QString>
#include <QUrl>

namespace tevra {

// Finds bare web addresses in plain text: "http://", "https://" and "ftp://" URLs, and
// addresses starting with "www.". Trailing sentence punctuation and unbalanced closing
// brackets are not part of a match.
class WebAddressDetector {
public:
    struct Match {
        qsizetype start = 0;
        qsizetype length = 0;
        QUrl url;
        bool operator==(const Match&) const = default;
    };

    WebAddressDetector() = delete;

    static QList<Match> matches(const QString& text);
};

} // namespace tevra
