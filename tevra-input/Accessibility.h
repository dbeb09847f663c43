#pragma once

#include "AxValue.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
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

// The tool's own names for the element actions it performs.
inline const QStringList& pressActions() {
    static const QStringList names = {QStringLiteral("AXPress"), QStringLiteral("AXConfirm"),
                                      QStringLiteral("AXPick"), QStringLiteral("AXOpen")};
    return names;
}

// Reads many elements at once, for one walk of a tree (see AxReader::collectElements).
class AxBulkRead {
public:
    virtual ~AxBulkRead() = default;
    // For each element, in order: the values of `names` as copyMultiple gives them, or none
    // when the element cannot be read. A read need not find out everything: an element that
    // answered may answer none to a later read of more of it (its states, its frame). Gives
    // answers for the first elements only when `remainingMs` falls below zero first.
    virtual std::vector<std::optional<std::vector<AxValue>>>
    copyEach(const std::vector<AxRef>& elements, const QStringList& names,
             const std::function<double()>& remainingMs) = 0;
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
    // A bulk reader for one walk below root; none when this layer reads one element at a time.
    virtual std::unique_ptr<AxBulkRead> bulkRead(const AxRef& /*root*/,
                                                 const std::function<double()>& /*remainingMs*/) {
        return nullptr;
    }
    // "AXFocused" true asks for the keyboard focus; the web switches of an application.
    virtual bool setBool(const AxRef& element, const QString& attribute, bool value) = 0;
    // The element's actions among pressActions(), in the element's order; none when they
    // cannot be read.
    virtual std::optional<QStringList> actionNames(const AxRef& element) = 0;
    virtual bool performAction(const AxRef& element, const QString& action) = 0;
    // Puts text into an editable element without keystrokes: replacing its whole content, or
    // at the caret. False when the element takes no text this way.
    virtual bool setText(const AxRef& element, const QString& text, bool replace) = 0;
    virtual std::optional<int> frontmostWindowOwnerPid() = 0;
    // The title of the front window as the window manager knows it.
    virtual std::optional<QString> frontmostWindowTitle() = 0;
    virtual std::vector<RunningApp> runningApplications() = 0;
    // True when the application runs an element's action inside its answer to the bus
    // call (GTK's bridge does): an action that opens a modal dialog then leaves it unable
    // to answer anyone until the dialog closes, so such presses are better made by input.
    virtual bool actionsBlockOnDialogs(int /*pid*/) { return false; }
};

} // namespace tevra
