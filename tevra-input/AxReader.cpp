/*
 * Reads an application's accessibility tree through the Accessibility interface and turns it into
 * typed values, a JSON state summary and a list of found elements. The small static readers turn
 * an attribute of an unexpected type into "nothing", so the methods above them can chain reads
 * without checking each one. collectElements asks for a bulk reader and passes the work to
 * walkInBulk when it gets one; otherwise it reads one element at a time. Both walks go breadth
 * first, serve a separate queue of web content before the rest, decide with judge, clippedAway and
 * bigEnough, and mark the result truncated when the node or time limit cuts them short.
 */
#include "AxReader.h"

#include "TextRules.h"

#include <QHash>

#include <algorithm>
#include <deque>

namespace tevra {

namespace {

// The order must match WalkIndex: copyMultiple answers by position, and the code then picks an
// answer as v[Role], v[Title] and so on.
const QStringList kWalkAttributes = {
    QStringLiteral("AXRole"),        QStringLiteral("AXSubrole"),  QStringLiteral("AXTitle"),
    QStringLiteral("AXDescription"), QStringLiteral("AXValue"),    QStringLiteral("AXPlaceholderValue"),
    QStringLiteral("AXPosition"),    QStringLiteral("AXSize"),     QStringLiteral("AXEnabled"),
    QStringLiteral("AXFocused"),     QStringLiteral("AXChildren"), QStringLiteral("AXHelp"),
};

// Positions in a value vector. A new enumerator also needs its name in kWalkAttributes and a
// larger literal 12 in BulkEntry and in the place step of walkInBulk, which size their vectors by
// hand.
enum WalkIndex {
    Role,
    Subrole,
    Title,
    Description,
    Value,
    Placeholder,
    Position,
    Size,
    Enabled,
    Focused,
    Children,
    Help
};

// Compared as prefixes in enableWebAccessibility, so an id that continues after one of these
// strings matches too.
const QStringList kChromiumBundles = {
    QStringLiteral("com.google.Chrome"),          QStringLiteral("com.google.Chrome.canary"),
    QStringLiteral("com.microsoft.edgemac"),      QStringLiteral("com.brave.Browser"),
    QStringLiteral("company.thebrowser.Browser"), QStringLiteral("com.vivaldi.Vivaldi"),
    QStringLiteral("com.operasoftware.Opera"),    QStringLiteral("org.chromium.Chromium"),
    QStringLiteral("com.openai.atlas"),
};

// `web` means that some ancestor is an AXWebArea. The web area itself carries false unless it is
// nested in another one.
struct WalkEntry {
    AxRef element;
    int depth = 0;
    bool web = false;
};

// The first of the label attributes that reads as a non-empty text, already trimmed.
std::optional<QString> firstLabelText(const std::vector<AxValue>& candidates) {
    // The order of the candidates is their priority, and a text of nothing but spaces gives way to
    // the next one. Numbers count as text here, because axStr formats them.
    for (const AxValue& v : candidates) {
        if (auto text = AxReader::axStr(v)) {
            const QString trimmed = text->trimmed();
            if (!trimmed.isEmpty())
                return TextRules::cutToLine(trimmed, 80);
        }
    }
    return std::nullopt;
}

// Takes strings only, unlike axStr, which also turns numbers into text. It reads roles and
// subroles, where a number would be no name.
std::optional<QString> optionalText(const AxValue& v) {
    if (const auto* s = std::get_if<QString>(&v))
        return *s;
    return std::nullopt;
}

// The comparisons are strict, so rectangles that merely touch do not intersect: with a spanning x
// 0 to 10 and b spanning 10 to 20, the test 10 < 10 fails.
bool intersects(const AxRect& a, const AxRect& b) {
    return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

// Needs both position and size; one without the other counts as no frame. `v` must be laid out by
// WalkIndex.
std::optional<AxRect> frameOf(const std::vector<AxValue>& v) {
    const auto pos = AxReader::axPoint(v[Position]);
    const auto size = AxReader::axSize(v[Size]);
    if (pos && size)
        return AxRect{pos->x, pos->y, size->width, size->height};
    return std::nullopt;
}

// Outside the clip rectangle: the element and all below it are left out. Elements without a
// frame, or with an empty one, never are.
bool clippedAway(const std::optional<AxRect>& frame, const std::optional<AxRect>& clipRect) {
    // An empty frame says nothing about where the children are, so such an element passes here and
    // its subtree is still walked. bigEnough later keeps the element itself out of the list.
    return clipRect && frame && frame->width > 0 && frame->height > 0 && !intersects(*frame, *clipRect);
}

// A missing frame fails here although clippedAway lets it pass: the walk goes on below such an
// element but does not list it. A 2 by 2 frame passes, one of 1.5 by 20 does not.
bool bigEnough(const std::optional<AxRect>& frame) {
    return frame && frame->width >= 2 && frame->height >= 2;
}

// The walk in bulk also asks this before labels are read, so it may depend on role and subrole
// alone. An absent subrole compares unequal to the literal.
bool isCandidate(const QString& role, const std::optional<QString>& subrole, bool includeText) {
    return AxReader::actionableRoles().contains(role) || subrole == u"AXSearchField" ||
           (includeText && AxReader::textRoles().contains(role));
}

// The keep decision as far as it goes without the frame: role, label, value and the keep
// rule. Enabled and focused come from the values when they were read.
std::optional<FoundElement> judge(const std::vector<AxValue>& v, bool includeText) {
    // An unreadable role becomes an empty string, which is in none of the role sets; such an
    // element can still qualify through the AXSearchField subrole.
    const QString role = optionalText(v[Role]).value_or(QString());
    const std::optional<QString> subrole = optionalText(v[Subrole]);
    if (!isCandidate(role, subrole, includeText))
        return std::nullopt;
    std::optional<QString> label = firstLabelText({v[Title], v[Description], v[Placeholder], v[Help]});
    // A fixed name for the subrole is the last resort, for example "close window" for a close
    // button without any text of its own.
    if (!label && subrole)
        label = AxReader::subroleLabel(*subrole);
    std::optional<QString> value;
    // The value of a password field is left out of the result. An absent subrole also differs from
    // the literal, so ordinary elements get their value.
    if (subrole != u"AXSecureTextField")
        value = TextRules::clip(AxReader::axStr(v[Value]), 80);
    // Static text usually carries its words in the value. They move to the label, so a text with
    // value "Total" and no title gives label "Total" and no value, instead of the same words twice
    // or no label.
    if ((role == u"AXStaticText" || role == u"AXHeading") && !label) {
        label = value;
        value.reset();
    }
    // Texts, headings and images are listed only with a label. An image's value does not stand in
    // for one, since the step above covers static text and headings only.
    if (AxReader::textRoles().contains(role)) {
        if (!label)
            return std::nullopt;
    } else if (!label && !value && !AxReader::fieldRoles().contains(role) && subrole != u"AXSearchField") {
        // A button with neither label nor value is dropped here, while an empty, unnamed text
        // field stays because its role is in fieldRoles.
        return std::nullopt;
    }
    FoundElement found;
    found.role = AxReader::shortRole(role, subrole);
    found.label = label;
    found.value = value;
    // Flags that were not read fall back to enabled and not focused. In the walk in bulk these are
    // placeholders for childless elements until place fills in the real ones.
    found.enabled = AxReader::axBoolValue(v[Enabled]).value_or(true);
    found.focused = AxReader::axBoolValue(v[Focused]).value_or(false);
    return found;
}

// Each name list pairs by position with a WalkIndex list below: kStructureNames with kStructure,
// kPlaceNames with kPlace, and so on. Changing one without the other would store answers in the
// wrong slots.
const QStringList kStructureNames = {QStringLiteral("AXRole"), QStringLiteral("AXSubrole"),
                                     QStringLiteral("AXTitle"), QStringLiteral("AXChildren")};
const QStringList kPlaceNames = {QStringLiteral("AXPosition"), QStringLiteral("AXSize"),
                                 QStringLiteral("AXEnabled"), QStringLiteral("AXFocused")};
const QStringList kValueNames = {QStringLiteral("AXValue")};
// AXTitle is absent because it was already read with the structure, where it decides whether this
// longer list is needed at all.
const QStringList kLabelNames = {QStringLiteral("AXValue"), QStringLiteral("AXDescription"),
                                 QStringLiteral("AXPlaceholderValue"), QStringLiteral("AXHelp")};
const std::vector<WalkIndex> kStructure = {Role, Subrole, Title, Children};
const std::vector<WalkIndex> kPlace = {Position, Size, Enabled, Focused};
const std::vector<WalkIndex> kValueOnly = {Value};
const std::vector<WalkIndex> kLabels = {Value, Description, Placeholder, Help};

// One queue entry of a walk that reads in bulk, with what has been read of it so far.
struct BulkEntry {
    AxRef element;
    int depth = 0;
    bool web = false;
    // The structure has been read, or the attempt is over; see `unreadable`.
    bool read = false;
    // Set together with `read`, so that the entry counts as ready, is taken off its queue and is
    // then skipped by visit.
    bool unreadable = false;
    // Position, size and flags are in `v`. This is read ahead only for entries with children.
    bool placed = false;
    bool labelled = false;
    // One slot for each WalkIndex enumerator, filled group by group as the reads come in.
    std::vector<AxValue> v = std::vector<AxValue>(12);

    bool hasChildren() const {
        const auto* c = std::get_if<std::vector<AxRef>>(&v[Children]);
        return c && !c->empty();
    }
};

// An element the walk keeps, waiting for its frame while the caller may list it.
struct BulkSlot {
    FoundElement found;
    // Set by select, when the caller wants the element or a wanted one has the same label. Slots
    // that stay unselected do not reach the result.
    bool selected = false;
    bool placed = false;
    // Placed, but unreadable, clipped away or too small, so it is left out at the end.
    bool dropped = false;
};

} // namespace

// Elements with these roles are candidates whatever includeText says. The set is built on the
// first call and lives on, so the returned reference stays valid.
const QSet<QString>& AxReader::actionableRoles() {
    static const QSet<QString> roles = {
        QStringLiteral("AXButton"),
        QStringLiteral("AXLink"),
        QStringLiteral("AXTextField"),
        QStringLiteral("AXTextArea"),
        QStringLiteral("AXComboBox"),
        QStringLiteral("AXCheckBox"),
        QStringLiteral("AXRadioButton"),
        QStringLiteral("AXPopUpButton"),
        QStringLiteral("AXMenuButton"),
        QStringLiteral("AXMenuItem"),
        QStringLiteral("AXMenuBarItem"),
        QStringLiteral("AXDisclosureTriangle"),
        QStringLiteral("AXIncrementor"),
        QStringLiteral("AXSlider"),
        QStringLiteral("AXSegmentedControl"),
        QStringLiteral("AXCell"),
        QStringLiteral("AXRow"),
        QStringLiteral("AXDockItem"),
        QStringLiteral("AXColorWell"),
        QStringLiteral("AXSearchField"),
    };
    return roles;
}

// Candidates only when the caller asks for text, and then kept only with a label.
const QSet<QString>& AxReader::textRoles() {
    static const QSet<QString> roles = {QStringLiteral("AXStaticText"), QStringLiteral("AXHeading"),
                                        QStringLiteral("AXImage")};
    return roles;
}

// Fields are kept even without label and value, since an empty field is still a place to type.
const QSet<QString>& AxReader::fieldRoles() {
    static const QSet<QString> roles = {QStringLiteral("AXTextField"), QStringLiteral("AXTextArea"),
                                        QStringLiteral("AXComboBox"), QStringLiteral("AXSearchField")};
    return roles;
}

std::optional<QString> AxReader::subroleLabel(const QString& subrole) {
    static const QHash<QString, QString> labels = {
        {QStringLiteral("AXCloseButton"), QStringLiteral("close window")},
        {QStringLiteral("AXMinimizeButton"), QStringLiteral("minimize window")},
        {QStringLiteral("AXZoomButton"), QStringLiteral("zoom window")},
        {QStringLiteral("AXFullScreenButton"), QStringLiteral("full screen")},
        {QStringLiteral("AXToolbarButton"), QStringLiteral("toolbar button")},
    };
    const auto it = labels.find(subrole);
    if (it == labels.end())
        return std::nullopt;
    return *it;
}

// Numbers are written with up to 15 significant digits and no trailing zeros: 3.0 becomes "3" and
// 0.5 stays "0.5". Booleans, points and elements give nothing.
std::optional<QString> AxReader::axStr(const AxValue& value) {
    if (const auto* s = std::get_if<QString>(&value))
        return *s;
    if (const auto* d = std::get_if<double>(&value))
        return QString::number(*d, 'g', 15);
    return std::nullopt;
}

// No value means "not a boolean", which lets callers choose their own default instead of reading a
// failed copy as false.
std::optional<bool> AxReader::axBoolValue(const AxValue& value) {
    if (const auto* b = std::get_if<bool>(&value))
        return *b;
    return std::nullopt;
}

std::optional<AxPoint> AxReader::axPoint(const AxValue& value) {
    if (const auto* p = std::get_if<AxPoint>(&value))
        return *p;
    return std::nullopt;
}

std::optional<AxSize> AxReader::axSize(const AxValue& value) {
    if (const auto* s = std::get_if<AxSize>(&value))
        return *s;
    return std::nullopt;
}

// Gives null for anything that is not an element, so callers can test the result directly in an
// `if`.
AxRef AxReader::axElement(const AxValue& value) {
    if (const auto* e = std::get_if<AxRef>(&value))
        return *e;
    return nullptr;
}

// The subrole wins over the role, so a text field with subrole AXSecureTextField becomes
// "passwordfield". Otherwise the AX prefix goes and the rest is lowercased: AXButton gives
// "button", and AXPopUpButton gives "popupbutton" and then "popup".
QString AxReader::shortRole(const QString& role, const std::optional<QString>& subrole) {
    if (subrole) {
        if (*subrole == u"AXSearchField")
            return QStringLiteral("searchfield");
        if (*subrole == u"AXTabButton")
            return QStringLiteral("tab");
        if (*subrole == u"AXSecureTextField")
            return QStringLiteral("passwordfield");
    }
    QString r = role.startsWith(QStringLiteral("AX")) ? role.mid(2) : role;
    r = r.toLower();
    if (r == u"statictext")
        return QStringLiteral("text");
    if (r == u"popupbutton")
        return QStringLiteral("popup");
    return r;
}

// A null element and an error both come back as an empty value, which the readers above turn into
// "nothing". That is why results of one copy can be passed to the next unchecked.
AxValue AxReader::axCopy(const AxRef& element, const QString& attribute) {
    if (!element)
        return {};
    AxValue v = m_ax.copy(element, attribute);
    if (std::holds_alternative<AxErrorValue>(v))
        return {};
    return v;
}

// Uses the same order of sources as judge, but without the fallback to a name for the subrole.
std::optional<QString> AxReader::elementLabel(const AxRef& element) {
    std::vector<AxValue> values;
    for (const char* name : {"AXTitle", "AXDescription", "AXPlaceholderValue", "AXHelp"})
        values.push_back(axCopy(element, QString::fromLatin1(name)));
    return firstLabelText(values);
}

// Asks the system-wide element first. If that names no application, the owner of the frontmost
// window is taken instead, and its pid is reused rather than asked for again.
std::optional<AppTarget> AxReader::focusedAppElement() {
    const AxRef system = m_ax.systemWide();
    if (AxRef app = axElement(axCopy(system, QStringLiteral("AXFocusedApplication"))))
        return AppTarget{app, m_ax.pidOf(app)};
    if (auto pid = frontmostWindowOwnerPid()) {
        if (AxRef app = m_ax.applicationElement(*pid))
            return AppTarget{app, *pid};
    }
    return std::nullopt;
}

std::optional<int> AxReader::frontmostWindowOwnerPid() {
    return m_ax.frontmostWindowOwnerPid();
}

std::optional<RunningApp> AxReader::runningApp(int pid) {
    for (const RunningApp& app : m_ax.runningApplications()) {
        if (app.pid == pid)
            return app;
    }
    return std::nullopt;
}

// An attribute that is missing or not a boolean compares unequal to true, so doubt counts as
// "takes no text".
bool AxReader::focusedElementTakesText() {
    const auto target = focusedAppElement();
    if (!target)
        return false;
    const AxRef focused = axElement(axCopy(target->element, QStringLiteral("AXFocusedUIElement")));
    return focused && axBoolValue(axCopy(focused, QStringLiteral("AXEditable"))) == true;
}

// Falls back to a text such as "pid 42" when the process is not listed or has an empty name, so
// the result is not empty.
QString AxReader::appName(int pid) {
    if (auto app = runningApp(pid); app && !app->name.isEmpty())
        return app->name;
    return QStringLiteral("pid %1").arg(pid);
}

// Tries the focused window, then the main window, then the first entry of the window list. Null
// means that none of them could be read.
AxRef AxReader::frontWindow(const AxRef& app) {
    if (AxRef w = axElement(axCopy(app, QStringLiteral("AXFocusedWindow"))))
        return w;
    if (AxRef w = axElement(axCopy(app, QStringLiteral("AXMainWindow"))))
        return w;
    const AxValue windows = axCopy(app, QStringLiteral("AXWindows"));
    if (const auto* list = std::get_if<std::vector<AxRef>>(&windows)) {
        if (!list->empty())
            return list->front();
    }
    return nullptr;
}

// Returns an empty object without a focused application. After that each part is optional: what
// cannot be read leaves its key out rather than adding an empty one.
QJsonObject AxReader::stateSummary() {
    QJsonObject summary;
    const auto target = focusedAppElement();
    if (!target)
        return summary;
    const auto app = runningApp(target->pid);
    summary.insert(QStringLiteral("app"), app && !app->name.isEmpty() ? app->name : appName(target->pid));
    summary.insert(QStringLiteral("pid"), target->pid);
    if (app && !app->bundleId.isEmpty())
        summary.insert(QStringLiteral("bundleId"), app->bundleId);

    if (AxRef window = frontWindow(target->element)) {
        if (auto title = TextRules::clip(axStr(axCopy(window, QStringLiteral("AXTitle"))), 120))
            summary.insert(QStringLiteral("window"), *title);
        const auto pos = axPoint(axCopy(window, QStringLiteral("AXPosition")));
        const auto size = axSize(axCopy(window, QStringLiteral("AXSize")));
        if (pos && size) {
            // Each conversion can fail on its own, and then only that key is missing from the
            // frame.
            const auto x = TextRules::truncated(pos->x);
            const auto y = TextRules::truncated(pos->y);
            const auto w = TextRules::truncated(size->width);
            const auto h = TextRules::truncated(size->height);
            QJsonObject frame;
            if (x)
                frame.insert(QStringLiteral("x"), qint64(*x));
            if (y)
                frame.insert(QStringLiteral("y"), qint64(*y));
            if (w)
                frame.insert(QStringLiteral("w"), qint64(*w));
            if (h)
                frame.insert(QStringLiteral("h"), qint64(*h));
            summary.insert(QStringLiteral("frame"), frame);
        }
    }

    if (AxRef focused = axElement(axCopy(target->element, QStringLiteral("AXFocusedUIElement")))) {
        QJsonObject f;
        // Read before the role because shortRole needs both, and because it decides below whether
        // the value may be read.
        const auto subrole = optionalText(axCopy(focused, QStringLiteral("AXSubrole")));
        if (auto role = optionalText(axCopy(focused, QStringLiteral("AXRole"))))
            f.insert(QStringLiteral("role"), shortRole(*role, subrole));
        if (auto label = elementLabel(focused))
            f.insert(QStringLiteral("label"), *label);
        // Neither a password nor its length is told.
        if (subrole == u"AXSecureTextField") {
            // Returns before AXValue and AXNumberOfCharacters are even asked for. Role and label
            // are still reported, so this check must stay ahead of those reads.
            if (!f.isEmpty())
                summary.insert(QStringLiteral("focused"), f);
            return summary;
        }
        const AxValue rawValue = axCopy(focused, QStringLiteral("AXValue"));
        if (auto value = TextRules::clip(axStr(rawValue), 80))
            f.insert(QStringLiteral("value"), *value);
        // The element's own count is preferred. Without a numeric one the length is counted from a
        // text value, using the raw text and not the clipped one: a text of 200 characters is
        // shown cut but still reports 200.
        const AxValue count = axCopy(focused, QStringLiteral("AXNumberOfCharacters"));
        if (const auto* n = std::get_if<double>(&count)) {
            if (auto length = TextRules::truncated(*n))
                f.insert(QStringLiteral("length"), qint64(*length));
        } else if (const auto* text = std::get_if<QString>(&rawValue)) {
            f.insert(QStringLiteral("length"), TextRules::graphemeCount(*text));
        }
        if (!f.isEmpty())
            summary.insert(QStringLiteral("focused"), f);
    }
    return summary;
}

// Acts once per pid and returns whether a switch was accepted in this call. False therefore also
// means "already asked before".
bool AxReader::enableWebAccessibility(const AxRef& app, int pid) {
    if (m_state.enhancedPids.count(pid))
        return false;
    // Recorded before the attempts, so a pid whose calls fail is not tried again either.
    m_state.enhancedPids.insert(pid);
    const auto running = runningApp(pid);
    // An application that is not listed gets an empty id, matches no prefix and takes the general
    // path at the end.
    const QString bundle = running ? running->bundleId : QString();
    for (const QString& prefix : kChromiumBundles) {
        if (!bundle.isEmpty() && bundle.startsWith(prefix)) {
            // Both calls are made before their results are combined. Written as one `||`
            // expression, the second would be skipped whenever the first succeeds.
            const bool enhanced = m_ax.setBool(app, QStringLiteral("AXEnhancedUserInterface"), true);
            const bool manual = m_ax.setBool(app, QStringLiteral("AXManualAccessibility"), true);
            return enhanced || manual;
        }
    }
    return m_ax.setBool(app, QStringLiteral("AXManualAccessibility"), true);
}

CollectResult AxReader::collectElements(const AxRef& root, const std::optional<AxRect>& clipRect,
                                        bool includeText, int maxNodes, double budgetMs,
                                        const WalkInterest* interest) {
    // Taken before bulkRead, so the time spent setting up the bulk reader counts against the
    // budget too.
    const std::int64_t start = m_clock.nowNs();
    // A null root, a node limit of zero or a negative budget goes to the plain walk, whose loop
    // settles it: a null root gives no items, and a limit of zero gives a truncated empty result.
    if (root && maxNodes > 0 && budgetMs >= 0) {
        const auto remaining = [&] { return budgetMs - double(m_clock.nowNs() - start) / 1'000'000.0; };
        if (auto bulk = m_ax.bulkRead(root, remaining))
            return walkInBulk(*bulk, root, clipRect, includeText, maxNodes, budgetMs, start, interest);
    }

    CollectResult result;
    // From here on `interest` is not consulted: the plain walk returns all it finds, so a caller
    // must not rely on unwanted elements being absent.
    std::deque<WalkEntry> mainQueue{{root, 0, false}};
    std::deque<WalkEntry> webQueue;
    int visited = 0;
    while (true) {
        // Tested before the limits, so a tree of exactly maxNodes elements finishes without being
        // marked truncated.
        if (mainQueue.empty() && webQueue.empty())
            return result;
        if (visited >= maxNodes || double(m_clock.nowNs() - start) / 1'000'000.0 > budgetMs) {
            result.truncated = true;
            return result;
        }
        // Web content goes first whenever there is any. If the limits strike, the part left
        // unvisited is rather the application's own controls.
        std::deque<WalkEntry>& from = webQueue.empty() ? mainQueue : webQueue;
        const WalkEntry entry = std::move(from.front());
        from.pop_front();
        ++visited;
        // A null child has already been counted as visited, as have unreadable and clipped
        // elements, so maxNodes limits visits and not items.
        if (!entry.element)
            continue;

        auto batch = m_ax.copyMultiple(entry.element, kWalkAttributes);
        // With a different number of answers the positions no longer match WalkIndex, so the
        // element is skipped along with its subtree.
        if (!batch || batch->size() != std::size_t(kWalkAttributes.size()))
            continue;
        std::vector<AxValue>& v = *batch;
        // A single failed attribute becomes an absent one; the others of the same element stay
        // usable.
        for (AxValue& value : v) {
            if (std::holds_alternative<AxErrorValue>(value))
                value = std::monostate{};
        }

        // The clip test must come before the children are queued, because it cuts off the whole
        // subtree.
        const std::optional<AxRect> frame = frameOf(v);
        if (clippedAway(frame, clipRect))
            continue;

        const QString role = optionalText(v[Role]).value_or(QString());
        // Children are queued before the element itself is judged, so a plain container that is
        // not listed still leads to what it holds.
        if (const auto* children = std::get_if<std::vector<AxRef>>(&v[Children])) {
            const bool childWeb = entry.web || role == u"AXWebArea";
            for (const AxRef& child : *children) {
                if (childWeb)
                    webQueue.push_back({child, entry.depth + 1, true});
                else
                    mainQueue.push_back({child, entry.depth + 1, false});
            }
        }

        std::optional<FoundElement> found = judge(v, includeText);
        if (!found || !bigEnough(frame))
            continue;
        found->ref = entry.element;
        found->frame = frame;
        found->depth = entry.depth;
        found->web = entry.web;
        result.items.push_back(std::move(*found));
    }
}

// The same walk, visiting in the same order within the same limits, with the reading done
// ahead in slices: the structure of the next entries (role, title, children), the frames of
// those with children (the clip test needs them before their children are queued), the
// labels and values of candidates; the frames of childless candidates only once the caller's
// interest takes them.
CollectResult AxReader::walkInBulk(AxBulkRead& bulk, const AxRef& root, const std::optional<AxRect>& clipRect,
                                   bool includeText, int maxNodes, double budgetMs, std::int64_t start,
                                   const WalkInterest* interest) {
    const auto elapsedMs = [&] { return double(m_clock.nowNs() - start) / 1'000'000.0; };
    const std::function<double()> remaining = [&] { return budgetMs - elapsedMs(); };

    // Entries are only added, never removed, and the queues hold indexes into this list. An index
    // therefore stays valid for the whole walk.
    std::deque<BulkEntry> entries;
    entries.push_back({root, 0, false});
    // The braces make a queue that holds one index, 0, for the root. Parentheses would make an
    // empty queue and end the walk at once.
    std::deque<std::size_t> mainQueue{0};
    std::deque<std::size_t> webQueue;
    // Filled in visiting order, which becomes the order of the result.
    std::vector<BulkSlot> kept;
    std::vector<std::size_t> toPlace;
    QSet<QString> wantedLabels;
    // Kept elements that nobody wants so far, as indexes into `kept` grouped by label, in case a
    // wanted element with the same label turns up later.
    QHash<QString, std::vector<std::size_t>> unselected;

    // What reading one element once has cost so far, to size the slices.
    double readMs = 0;
    std::size_t elementsRead = 0;
    // The reader may return fewer answers than elements when the time runs out. Only real answers
    // are counted, so the average cost stays right.
    const auto timedCopy = [&](const std::vector<AxRef>& elements, const QStringList& names) {
        const double before = elapsedMs();
        auto answers = bulk.copyEach(elements, names, remaining);
        readMs += elapsedMs() - before;
        elementsRead += answers.size();
        return answers;
    };

    const auto isCandidateEntry = [&](const BulkEntry& e) {
        return isCandidate(optionalText(e.v[Role]).value_or(QString()), optionalText(e.v[Subrole]),
                           includeText);
    };
    // Ready means that visit has all it needs: an unreadable entry is ready to be skipped, a
    // parent needs its frame, and a candidate needs its labels.
    const auto ready = [&](const BulkEntry& e) {
        if (!e.read || e.unreadable)
            return e.read;
        return (!e.hasChildren() || e.placed) && (e.labelled || !isCandidateEntry(e));
    };
    // Reads `names` of the entries into their values at `fields` and marks them with `done`;
    // false when the time ran out. An entry left unanswered while time remains cannot be read.
    const auto read = [&](const std::vector<std::size_t>& which, const QStringList& names,
                          const std::vector<WalkIndex>& fields, const std::function<void(BulkEntry&)>& done) {
        if (which.empty())
            return true;
        std::vector<AxRef> elements;
        elements.reserve(which.size());
        for (std::size_t i : which)
            elements.push_back(entries[i].element);
        const auto answers = timedCopy(elements, names);
        for (std::size_t k = 0; k < which.size(); ++k) {
            BulkEntry& e = entries[which[k]];
            // Out of time: the entry stays unmarked and not ready, and the main loop then finds
            // the budget spent and reports truncation.
            if (k >= answers.size() && !(remaining() >= 0))
                return false;
            // Marking it unreadable makes the entry ready. Left as it was, it would stay at the
            // front of its queue and be requested over and over.
            if (k >= answers.size() || !answers[k] || answers[k]->size() != fields.size()) {
                e.read = e.unreadable = true;
                continue;
            }
            for (std::size_t n = 0; n < fields.size(); ++n) {
                AxValue value = (*answers[k])[n];
                if (std::holds_alternative<AxErrorValue>(value))
                    value = std::monostate{};
                e.v[fields[n]] = std::move(value);
            }
            // The flag is set only after the values are stored, so a marked entry has its whole
            // group in `v`.
            done(e);
        }
        return true;
    };

    // Gathers up to `limit` entries that are not ready, web queue first, as the main loop will
    // visit them. The front entry that stopped the loop comes first, so each call either makes it
    // ready or runs out of time.
    const auto prefetch = [&](std::size_t limit) {
        std::vector<std::size_t> next;
        for (const std::deque<std::size_t>* queue : {&webQueue, &mainQueue}) {
            for (std::size_t i : *queue) {
                if (next.size() >= limit)
                    break;
                if (!ready(entries[i]))
                    next.push_back(i);
            }
        }
        std::vector<std::size_t> unread, unplaced, unvalued, unlabelled;
        for (std::size_t i : next) {
            BulkEntry& e = entries[i];
            if (!e.element)
                e.read = e.unreadable = true;
            else if (!e.read)
                unread.push_back(i);
        }
        // The structure must come first: role and children decide which of the following reads an
        // entry needs.
        if (!read(unread, kStructureNames, kStructure, [](BulkEntry& e) { e.read = true; }))
            return;
        for (std::size_t i : next) {
            const BulkEntry& e = entries[i];
            if (!e.read || e.unreadable)
                continue;
            if (e.hasChildren() && !e.placed)
                unplaced.push_back(i);
            // A title that names the element makes its other label sources irrelevant.
            if (!e.labelled && isCandidateEntry(e))
                (firstLabelText({e.v[Title]}) ? unvalued : unlabelled).push_back(i);
        }
        if (!read(unplaced, kPlaceNames, kPlace, [](BulkEntry& e) { e.placed = true; }))
            return;
        if (!read(unvalued, kValueNames, kValueOnly, [](BulkEntry& e) { e.labelled = true; }))
            return;
        read(unlabelled, kLabelNames, kLabels, [](BulkEntry& e) { e.labelled = true; });
    };

    // A std::function, because it calls itself. For example, two unwanted elements labelled "Edit"
    // wait in `unselected`; when a wanted "Edit" arrives, both are taken from there and selected
    // as well. The label is marked as wanted before the loop, so the nested calls do not go
    // through it again.
    std::function<void(std::size_t)> select = [&](std::size_t s) {
        if (kept[s].selected)
            return;
        kept[s].selected = true;
        if (!kept[s].placed)
            toPlace.push_back(s);
        if (kept[s].found.label && !wantedLabels.contains(*kept[s].found.label)) {
            const QString label = *kept[s].found.label;
            wantedLabels.insert(label);
            for (std::size_t other : unselected.take(label))
                select(other);
        }
    };
    // Frames and flags of the selected elements that lack them; false when the time ran out.
    const auto place = [&] {
        if (toPlace.empty())
            return true;
        // select may add an earlier slot after a later one. Sorting restores visiting order, so
        // the elements found first get their frames first when time is short.
        std::sort(toPlace.begin(), toPlace.end());
        std::vector<AxRef> elements;
        elements.reserve(toPlace.size());
        for (std::size_t s : toPlace)
            elements.push_back(kept[s].found.ref);
        const auto answers = timedCopy(elements, kPlaceNames);
        std::vector<std::size_t> left;
        for (std::size_t k = 0; k < toPlace.size(); ++k) {
            BulkSlot& slot = kept[toPlace[k]];
            if (k >= answers.size() && !(remaining() >= 0)) {
                // Kept for a later call, and not marked as placed, so the slot stays out of the
                // result if no such call succeeds.
                left.push_back(toPlace[k]);
                continue;
            }
            slot.placed = true;
            if (k >= answers.size() || !answers[k] || answers[k]->size() != kPlace.size()) {
                slot.dropped = true;
                continue;
            }
            // A scratch vector in WalkIndex layout, so that frameOf works on these four answers
            // too.
            std::vector<AxValue> v(12);
            for (std::size_t n = 0; n < kPlace.size(); ++n) {
                v[kPlace[n]] = (*answers[k])[n];
                if (std::holds_alternative<AxErrorValue>(v[kPlace[n]]))
                    v[kPlace[n]] = std::monostate{};
            }
            const std::optional<AxRect> frame = frameOf(v);
            // The clip and size tests that visit could not make for childless elements, whose
            // frames were unknown then.
            if (clippedAway(frame, clipRect) || !bigEnough(frame)) {
                slot.dropped = true;
                continue;
            }
            slot.found.frame = frame;
            slot.found.enabled = axBoolValue(v[Enabled]).value_or(true);
            slot.found.focused = axBoolValue(v[Focused]).value_or(false);
        }
        toPlace = std::move(left);
        return toPlace.empty();
    };

    const auto visit = [&](std::size_t index) {
        const BulkEntry e = entries[index];
        if (!e.element || e.unreadable)
            return;
        std::optional<AxRect> frame;
        // Only entries with children have a frame at this point. The others pass untested and are
        // checked in place if they are selected.
        if (e.placed) {
            frame = frameOf(e.v);
            if (clippedAway(frame, clipRect))
                return;
        }
        const QString role = optionalText(e.v[Role]).value_or(QString());
        if (const auto* children = std::get_if<std::vector<AxRef>>(&e.v[Children])) {
            const bool childWeb = e.web || role == u"AXWebArea";
            for (const AxRef& child : *children) {
                entries.push_back({child, e.depth + 1, childWeb});
                (childWeb ? webQueue : mainQueue).push_back(entries.size() - 1);
            }
        }
        std::optional<FoundElement> found = judge(e.v, includeText);
        if (!found || (e.placed && !bigEnough(frame)))
            return;
        found->ref = e.element;
        found->frame = frame;
        found->depth = e.depth;
        found->web = e.web;
        // Without an interest, or with an empty function in it, every kept element is wanted.
        const bool wanted = !interest || !interest->wanted || interest->wanted(*found);
        kept.push_back({std::move(*found), false, e.placed, false});
        const std::size_t s = kept.size() - 1;
        const std::optional<QString> label = kept[s].found.label;
        // An element that is neither wanted nor labelled is not selected and cannot be later, so
        // its frame is not read separately.
        if (wanted || (label && wantedLabels.contains(*label)))
            select(s);
        else if (label)
            unselected[*label].push_back(s);
    };

    CollectResult result;
    int visited = 0;
    // Starts small so the first read gives a cost estimate early, then doubles after each
    // prefetch: 32, 64, 128 and so on up to 1024.
    std::size_t slice = 32;
    while (true) {
        if (mainQueue.empty() && webQueue.empty())
            break;
        if (visited >= maxNodes || elapsedMs() > budgetMs) {
            result.truncated = true;
            break;
        }
        std::deque<std::size_t>& from = webQueue.empty() ? mainQueue : webQueue;
        if (!ready(entries[from.front()])) {
            // What was found so far is made whole before more is read.
            if (!place())
                continue;
            // A slice is read three times over (structure, labels, frames): it is cut to what
            // fits the time left, so what it finds is made whole before the budget ends.
            std::size_t limit = std::min<std::size_t>(slice, std::size_t(maxNodes - visited));
            if (elementsRead > 0 && readMs > 0) {
                // If 64 answers took 16 ms, one costs 0.25 ms and three passes 0.75 ms; with 30 ms
                // left, 40 elements fit.
                const double fits = remaining() / (3 * readMs / double(elementsRead));
                // The lower bound of 1 keeps the walk moving when almost nothing fits. The upper
                // bound is at least 1, because visited is below maxNodes here. Cutting at 0.0
                // matters because converting a negative double to an unsigned type is undefined.
                limit = std::clamp<std::size_t>(std::size_t(std::max(0.0, fits)), 1, limit);
            }
            prefetch(limit);
            slice = std::min<std::size_t>(slice * 2, 1024);
            // Back to the top instead of on to visit: the budget may be spent by now, and the
            // front entry may still not be ready.
            continue;
        }
        const std::size_t index = from.front();
        from.pop_front();
        ++visited;
        visit(index);
    }
    // Even a walk that emptied its queues is truncated if selected elements are still without a
    // frame, because the loop below leaves those out.
    if (!place())
        result.truncated = true;
    for (BulkSlot& slot : kept) {
        if (slot.selected && slot.placed && !slot.dropped)
            result.items.push_back(std::move(slot.found));
    }
    return result;
}

} // namespace tevra
