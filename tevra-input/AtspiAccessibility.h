#pragma once

#include "Accessibility.h"

#include <memory>

namespace tevra {

// The live accessibility layer: AT-SPI2 for the trees, Xlib (EWMH) for the front window.
class AtspiAccessibility : public Accessibility {
public:
    explicit AtspiAccessibility(double timeoutSeconds);
    ~AtspiAccessibility() override;
    AtspiAccessibility(const AtspiAccessibility&) = delete;
    AtspiAccessibility& operator=(const AtspiAccessibility&) = delete;

    bool isTrusted() override;
    AxRef systemWide() override;
    AxRef applicationElement(int pid) override;
    int pidOf(const AxRef& element) override;
    AxValue copy(const AxRef& element, const QString& attribute) override;
    std::optional<std::vector<AxValue>> copyMultiple(const AxRef& element, const QStringList& names) override;
    bool setBool(const AxRef& element, const QString& attribute, bool value) override;
    std::optional<int> frontmostWindowOwnerPid() override;
    std::vector<RunningApp> runningApplications() override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace tevra
