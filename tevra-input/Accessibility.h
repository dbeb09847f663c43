#pragma once

#include "AxValue.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tevra {

struct RunningApp {
    int pid = 0;
    QString name;
    QString bundleId;
    QString bundleUrl;
    bool regular = true;
};

// What the tool needs of the desktop's accessibility layer, in the tool's own vocabulary
// ("AXRole", "AXButton", ...). Failures read as missing values, never as errors.
class Accessibility {
public:
    virtual ~Accessibility() = default;

    // The display opens and the accessibility bus answers.
    virtual bool isTrusted() = 0;
    // The element whose "AXFocusedApplication" names the focused application.
    virtual AxRef systemWide() = 0;
    virtual AxRef applicationElement(int pid) = 0;
    // 0 when the pid cannot be read.
    virtual int pidOf(const AxRef& element) = 0;
    virtual AxValue copy(const AxRef& element, const QString& attribute) = 0;
    // One value per name, in order; none when the element cannot be read at all.
    virtual std::optional<std::vector<AxValue>> copyMultiple(const AxRef& element,
                                                             const QStringList& names) = 0;
    virtual bool setBool(const AxRef& element, const QString& attribute, bool value) = 0;
    virtual std::optional<int> frontmostWindowOwnerPid() = 0;
    virtual std::vector<RunningApp> runningApplications() = 0;
};

} // namespace tevra
