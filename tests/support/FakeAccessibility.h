/*
 * Keeps an accessibility tree in memory, so code that reads or operates a desktop can run without
 * one. Each node holds its attributes in a map; FakeAccessibility casts the elements it is handed
 * back to FakeNode, answers from that map and notes the actions and writes it is asked for. Tests
 * build the tree with node(), setChildren() and addApp(), set flags that make reads or actions
 * fail, then look at the notes. Bulk reads go through a separate reader that works on the state of
 * the FakeAccessibility that made it.
 */
#pragma once

#include "Accessibility.h"
#include "AppCatalog.h"
#include "Clock.h"

#include <QHash>

#include <functional>
#include <map>
#include <ostream>

// Readable failures for texts and lists of texts.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace tevra::test {

// An in-memory accessibility tree.
class FakeNode : public AxElement {
public:
    // A name that is missing here reads as a default AxValue, not as an error.
    QHash<QString, AxValue> attrs;
    // Makes copy() answer AxErrorValue, copyMultiple() nothing at all, and a bulk read an empty
    // entry. Actions and setText() do not look at it.
    bool unreadable = false;
    // addApp() sets this on the application node alone, so pidOf() gives 0 for its window unless
    // the test fills it in.
    int pid = 0;
    // Names among pressActions(); those in failingActions report failure when performed.
    std::optional<QStringList> actions = QStringList();
    QStringList failingActions;
    // Takes the focus when asked for it.
    bool focusable = false;
    // Takes text without keystrokes.
    bool editable = false;
    // Hidden, but a bulk read finds that out only when it reads the states (as AT-SPI does
    // for objects whose role alone does not need them): one at a time it is unreadable.
    bool hiddenUntilStates = false;
};

using FakeRef = std::shared_ptr<FakeNode>;

inline FakeRef node(const QString& role, const QString& title = QString(), AxRect frame = {0, 0, 100, 20},
                    std::vector<FakeRef> children = {}) {
    auto n = std::make_shared<FakeNode>();
    n->attrs.insert(QStringLiteral("AXRole"), role);
    // A null title leaves AXTitle out, while an empty one is stored as empty text, so both cases
    // can be built.
    if (!title.isNull())
        n->attrs.insert(QStringLiteral("AXTitle"), title);
    n->attrs.insert(QStringLiteral("AXPosition"), AxPoint{frame.x, frame.y});
    n->attrs.insert(QStringLiteral("AXSize"), AxSize{frame.width, frame.height});
    // The value type holds lists of AxRef, so the list is converted first. A leaf gets an empty
    // list, which differs from having no AXChildren.
    std::vector<AxRef> kids(children.begin(), children.end());
    n->attrs.insert(QStringLiteral("AXChildren"), kids);
    return n;
}

// Replaces the whole list, so a test that wants to add a child must pass the old ones again.
inline void setChildren(const FakeRef& parent, std::vector<FakeRef> children) {
    parent->attrs.insert(QStringLiteral("AXChildren"), std::vector<AxRef>(children.begin(), children.end()));
}

// Sleeping returns at once and moves the time instead: sleepMs(2.5) adds 2.5 to slept and
// 2,500,000 to now. Tests may also set now directly.
class FakeClock : public Clock {
public:
    std::int64_t nowNs() override { return now; }
    void sleepMs(double ms) override {
        slept += ms;
        now += std::int64_t(ms * 1'000'000);
    }
    std::int64_t now = 0;
    double slept = 0;
};

// The two classes need each other: the reader keeps a reference to the tree, and bulkRead()
// creates the reader. That is why copyEach() is defined after both.
class FakeAccessibility;

// Bulk reads over the fake's tree.
class FakeBulkRead : public AxBulkRead {
public:
    explicit FakeBulkRead(FakeAccessibility& ax) : m_ax(ax) {}
    std::vector<std::optional<std::vector<AxValue>>>
    copyEach(const std::vector<AxRef>& elements, const QStringList& names,
             const std::function<double()>& remainingMs) override;

private:
    FakeAccessibility& m_ax;
};

class FakeAccessibility : public Accessibility {
public:
    FakeAccessibility() : system(std::make_shared<FakeNode>()) {}

    bool isTrusted() override { return trusted; }
    AxRef systemWide() override { return system; }
    AxRef applicationElement(int pid) override {
        // Looked up with find(), since operator[] would add an empty entry for each unknown pid.
        auto it = apps.find(pid);
        return it == apps.end() ? nullptr : it->second;
    }
    int pidOf(const AxRef& element) override {
        auto* n = dynamic_cast<FakeNode*>(element.get());
        return n ? n->pid : 0;
    }
    AxValue copy(const AxRef& element, const QString& attribute) override {
        auto* n = dynamic_cast<FakeNode*>(element.get());
        if (!n || n->unreadable)
            return AxErrorValue{};
        return n->attrs.value(attribute);
    }
    std::optional<std::vector<AxValue>> copyMultiple(const AxRef& element,
                                                     const QStringList& names) override {
        // Counted and announced before the element is looked at, so failed reads count too, and a
        // change onBatch makes to the tree is seen by this same read.
        ++batchReads;
        if (onBatch)
            onBatch();
        auto* n = dynamic_cast<FakeNode*>(element.get());
        // hiddenUntilStates fails here whatever names are asked; in a bulk read it matters only
        // when the states are among them.
        if (!n || n->unreadable || n->hiddenUntilStates)
            return std::nullopt;
        std::vector<AxValue> values;
        for (const QString& name : names)
            values.push_back(n->attrs.value(name));
        return values;
    }
    std::unique_ptr<AxBulkRead> bulkRead(const AxRef&, const std::function<double()>&) override {
        if (!bulk)
            return nullptr;
        return std::make_unique<FakeBulkRead>(*this);
    }
    bool setBool(const AxRef& element, const QString& attribute, bool value) override {
        setCalls << attribute;
        // Focus depends on the node alone, not on setSucceeds, and is stored. A node that had the
        // focus before keeps its own AXFocused. Other attributes just report setSucceeds and leave
        // the tree as it was.
        if (attribute == u"AXFocused") {
            auto* n = dynamic_cast<FakeNode*>(element.get());
            if (!n || !n->focusable)
                return false;
            n->attrs.insert(attribute, value);
            return true;
        }
        return setSucceeds;
    }
    std::optional<QStringList> actionNames(const AxRef& element) override {
        auto* n = dynamic_cast<FakeNode*>(element.get());
        return n ? n->actions : std::nullopt;
    }
    bool performAction(const AxRef& element, const QString& action) override {
        auto* n = dynamic_cast<FakeNode*>(element.get());
        // Noted before the outcome is known, so refused and failing actions appear in the list as
        // well.
        performed << action;
        return n && n->actions && n->actions->contains(action) && !n->failingActions.contains(action);
    }
    bool setText(const AxRef& element, const QString& text, bool replace) override {
        auto* n = dynamic_cast<FakeNode*>(element.get());
        if (!n || !n->editable)
            return false;
        // A value that is missing or not text counts as empty. With "ab" in the node, setting "c"
        // gives "abc", or "c" when replace is true.
        const QString before = std::get_if<QString>(&n->attrs[QStringLiteral("AXValue")])
                                   ? std::get<QString>(n->attrs[QStringLiteral("AXValue")])
                                   : QString();
        n->attrs.insert(QStringLiteral("AXValue"), replace ? text : before + text);
        textSets << text;
        return true;
    }
    std::optional<int> frontmostWindowOwnerPid() override { return frontPid; }
    std::optional<QString> frontmostWindowTitle() override { return frontTitle; }
    std::vector<RunningApp> runningApplications() override { return running; }

    // An application with one window; it becomes the focused one when focused is true.
    FakeRef addApp(int pid, const QString& name, const FakeRef& window, bool focused = true,
                   const QString& bundleId = QString()) {
        auto app = std::make_shared<FakeNode>();
        app->pid = pid;
        app->attrs.insert(QStringLiteral("AXRole"), QStringLiteral("AXApplication"));
        // Without a window the attribute stays absent, which gives an application that has no
        // focused window.
        if (window)
            app->attrs.insert(QStringLiteral("AXFocusedWindow"), AxRef(window));
        apps[pid] = app;
        // Adding a pid again replaces its element in apps but leaves a second entry here.
        running.push_back(RunningApp{pid, name, bundleId, QString(), true});
        if (focused)
            system->attrs.insert(QStringLiteral("AXFocusedApplication"), AxRef(app));
        return app;
    }

    bool trusted = true;
    bool setSucceeds = false;
    FakeRef system;
    std::map<int, FakeRef> apps;
    std::vector<RunningApp> running;
    std::optional<int> frontPid;
    std::optional<QString> frontTitle;
    QStringList setCalls;
    QStringList performed;
    QStringList textSets;
    int batchReads = 0;
    std::function<void()> onBatch;

    // Walks read through FakeBulkRead; each element of a bulk read runs onBulkElement, and
    // every bulk read is noted with the names it asked and how many elements it answered.
    bool bulk = false;
    // Called for its side effects, such as moving the clock to use up the time a bulk read has
    // left.
    std::function<void()> onBulkElement;
    struct BulkCall {
        QStringList names;
        std::vector<AxRef> elements;
    };
    std::vector<BulkCall> bulkCalls;
};

inline std::vector<std::optional<std::vector<AxValue>>>
FakeBulkRead::copyEach(const std::vector<AxRef>& elements, const QStringList& names,
                       const std::function<double()>& remainingMs) {
    // AXEnabled stands for reading the states: a hiddenUntilStates node answers a request for
    // AXRole alone, but not one for AXRole and AXEnabled.
    const bool statesAsked = names.contains(QStringLiteral("AXEnabled"));
    std::vector<std::optional<std::vector<AxValue>>> answers;
    FakeAccessibility::BulkCall call{names, {}};
    for (const AxRef& element : elements) {
        // Exactly 0 ms left still reads an element; a negative or NaN value stops. The answers are
        // then shorter than the request: running out before the third of five elements returns
        // two.
        if (!(remainingMs() >= 0))
            break;
        if (m_ax.onBulkElement)
            m_ax.onBulkElement();
        call.elements.push_back(element);
        auto* n = dynamic_cast<FakeNode*>(element.get());
        if (!n || n->unreadable || (n->hiddenUntilStates && statesAsked)) {
            // An empty entry holds the place of the failed element, so answer i still belongs to
            // element i.
            answers.emplace_back();
            continue;
        }
        std::vector<AxValue> values;
        for (const QString& name : names)
            values.push_back(n->attrs.value(name));
        answers.push_back(std::move(values));
    }
    m_ax.bulkCalls.push_back(std::move(call));
    return answers;
}

// A catalog with no installed applications.
struct NoCatalog : AppCatalog {
    std::vector<InstalledApp> scan() override { return {}; }
    std::optional<QString> defaultBrowserUrl() override { return std::nullopt; }
    std::optional<QString> urlForBundleId(const QString&) override { return std::nullopt; }
    std::optional<DesktopEntry> entryForProcess(int) override { return std::nullopt; }
};

} // namespace tevra::test
