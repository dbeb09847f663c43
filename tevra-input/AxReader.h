#pragma once

#include "Accessibility.h"
#include "Clock.h"
#include "FoundElement.h"
#include "HelperState.h"

#include <QJsonObject>
#include <QSet>

#include <functional>

#include <optional>
#include <utility>

namespace tevra {

struct AppTarget {
    AxRef element;
    int pid = 0;
};

struct CollectResult {
    std::vector<FoundElement> items;
    bool truncated = false;
};

// What the caller of a walk goes on to list. Told it, a walk that reads in bulk reads the
// frame, enabled and focused flags only of the elements `wanted` accepts and of those that
// share a label with one of them (which the find's de-duplication and repeated-text rules
// compare with it), and leaves the others out of its items.
struct WalkInterest {
    // Given an element whose frame, enabled and focused flags are not read yet.
    std::function<bool(const FoundElement&)> wanted;
};

// The reading side: value readers, element naming, focused application, front window,
// the state summary and the budgeted walk of a window's tree.
class AxReader {
public:
    AxReader(Accessibility& ax, Clock& clock, HelperState& state)
        : m_ax(ax), m_clock(clock), m_state(state) {}

    static const QSet<QString>& actionableRoles();
    static const QSet<QString>& textRoles();
    static const QSet<QString>& fieldRoles();
    static std::optional<QString> subroleLabel(const QString& subrole);

    static std::optional<QString> axStr(const AxValue& value);
    static std::optional<bool> axBoolValue(const AxValue& value);
    static std::optional<AxPoint> axPoint(const AxValue& value);
    static std::optional<AxSize> axSize(const AxValue& value);
    static AxRef axElement(const AxValue& value);
    static QString shortRole(const QString& role, const std::optional<QString>& subrole);

    AxValue axCopy(const AxRef& element, const QString& attribute);
    std::optional<QString> elementLabel(const AxRef& element);
    std::optional<AppTarget> focusedAppElement();
    std::optional<int> frontmostWindowOwnerPid();
    QString appName(int pid);
    std::optional<RunningApp> runningApp(int pid);
    AxRef frontWindow(const AxRef& app);
    QJsonObject stateSummary();
    // The focused application's focused element takes typed text ("AXEditable").
    bool focusedElementTakesText();
    bool enableWebAccessibility(const AxRef& app, int pid);
    CollectResult collectElements(const AxRef& root, const std::optional<AxRect>& clipRect, bool includeText,
                                  int maxNodes, double budgetMs, const WalkInterest* interest = nullptr);

    Accessibility& accessibility() { return m_ax; }
    Clock& clock() { return m_clock; }
    HelperState& state() { return m_state; }

private:
    CollectResult walkInBulk(AxBulkRead& bulk, const AxRef& root, const std::optional<AxRect>& clipRect,
                             bool includeText, int maxNodes, double budgetMs, std::int64_t start,
                             const WalkInterest* interest);

    Accessibility& m_ax;
    Clock& m_clock;
    HelperState& m_state;
};

} // namespace tevra
