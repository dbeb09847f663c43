#pragma once

#include "AppResolver.h"
#include "AxReader.h"

#include <QJsonObject>
#include <QStringList>

namespace tevra {

// The "ui_find" op: collect, de-duplicate, filter, rank and number a window's elements.
class ElementFinder {
public:
    ElementFinder(AxReader& reader, AppResolver& resolver) : m_reader(reader), m_resolver(resolver) {}

    static constexpr int kMaxListed = 300;

    QJsonObject doFind(const QJsonObject& request);

    static int matchScore(const FoundElement& element, const QString& query);
    static bool roleMatches(const FoundElement& element, const QStringList& roles);
    static std::vector<FoundElement> deduplicate(std::vector<FoundElement> elements);
    static std::vector<FoundElement> dropRepeatedTexts(std::vector<FoundElement> elements);
    // Keeps the scoring elements, best first; texts last unless roles were asked for.
    static std::vector<FoundElement> rank(std::vector<FoundElement> elements, const QString& query,
                                          bool roleFilter);
    static QJsonObject elementObject(const FoundElement& element, int id);

private:
    AxReader& m_reader;
    AppResolver& m_resolver;
};

} // namespace tevra
