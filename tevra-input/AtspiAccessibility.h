/*
 * Puts AT-SPI2 and Xlib behind the Accessibility interface, with attributes asked for by AX names.
 * The state sits in Impl, so code that includes this needs no AT-SPI or X11 headers. Elements
 * travel as AxRef and can be read one attribute at a time, several at once, or over a whole walk
 * through bulkRead.
 */
#pragma once

#include "Accessibility.h"
#include "AppCatalog.h"

#include <memory>

namespace tevra {

// The live accessibility layer: AT-SPI2 for the trees, Xlib (EWMH) for the front window.
class AtspiAccessibility : public Accessibility {
public:
    // The catalog, when given, names the desktop entries of running programs.
    explicit AtspiAccessibility(double timeoutSeconds, AppCatalog* catalog = nullptr);
    // Impl is incomplete here, so the destructor has to be defined where the struct is complete;
    // unique_ptr cannot delete it otherwise.
    ~AtspiAccessibility() override;
    AtspiAccessibility(const AtspiAccessibility&) = delete;
    AtspiAccessibility& operator=(const AtspiAccessibility&) = delete;

    bool isTrusted() override;
    AxRef systemWide() override;
    AxRef applicationElement(int pid) override;
    int pidOf(const AxRef& element) override;
    AxValue copy(const AxRef& element, const QString& attribute) override;
    std::optional<std::vector<AxValue>> copyMultiple(const AxRef& element, const QStringList& names) override;
    std::unique_ptr<AxBulkRead> bulkRead(const AxRef& root,
                                         const std::function<double()>& remainingMs) override;
    bool setBool(const AxRef& element, const QString& attribute, bool value) override;
    std::optional<QStringList> actionNames(const AxRef& element) override;
    bool performAction(const AxRef& element, const QString& action) override;
    bool setText(const AxRef& element, const QString& text, bool replace) override;
    std::optional<int> frontmostWindowOwnerPid() override;
    std::optional<QString> frontmostWindowTitle() override;
    std::vector<RunningApp> runningApplications() override;
    bool actionsBlockOnDialogs(int pid) override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace tevra
