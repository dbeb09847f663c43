/*
 * Presses elements and enters text into them, trying the accessibility interface before synthetic
 * mouse and keyboard input. doPress() and doSetText() both get their element from resolveTarget(),
 * which takes it from the last find by index or runs a new find for a query. The results live in
 * the reader's shared state, so a request by query also replaces the ids the caller got earlier.
 */
#include "ElementActions.h"

#include "HelperError.h"
#include "RequestFields.h"
#include "TextRules.h"

#include <limits>

namespace tevra {

namespace {

struct Centre {
    double x = 0;
    double y = 0;
};

Centre centreOf(const FoundElement& e) {
    const AxRect f = e.frame.value_or(AxRect{});
    return {f.midX(), f.midY()};
}

qint64 replyCoordinate(double v) {
    return TextRules::roundedWithin(v, std::numeric_limits<qint64>::min(),
                                    std::numeric_limits<qint64>::max());
}

} // namespace

// A "button" labelled Save becomes: button "Save".
QString ElementActions::describe(const FoundElement& e) {
    if (!e.label)
        return e.role;
    return e.role + QStringLiteral(" \"") + *e.label + u'"';
}

FoundElement ElementActions::resolveTarget(const QJsonObject& request) {
    // A reference, so after doFind() below it shows the new results.
    std::vector<FoundElement>& last = m_reader.state().lastFound;
    if (request.value(QStringLiteral("element")).isDouble()) {
        const std::int64_t n = RequestFields::integer(request, "element", -1);
        // With three elements found, 0 to 2 are valid and 3 gives "stale_id:3".
        if (n < 0 || std::uint64_t(n) >= last.size())
            throw HelperError(QStringLiteral("stale_id:") + QString::number(n) +
                              QStringLiteral(" \u2014 run desktop_ui_find again (ids reset on every find)"));
        // Returned as a copy, which stays usable when a later find replaces the list.
        return last[std::size_t(n)];
    }
    // A query that normalises to nothing names no element: it would pick whatever comes first.
    const auto query = RequestFields::text(request, "query");
    if (query && !TextRules::normalizeQuery(*query).isEmpty()) {
        // The copy keeps the caller's other fields, such as roles, so they narrow this find too;
        // just "max" is overridden.
        QJsonObject findRequest = request;
        findRequest.insert(QStringLiteral("max"), 5);
        m_finder.doFind(findRequest);
        if (last.empty())
            throw HelperError(QStringLiteral("not_found:") + *query);
        return last.front();
    }
    throw HelperError(QStringLiteral("missing_target: pass element (an id from the last find) or query"));
}

QJsonObject ElementActions::doPress(const QJsonObject& request) {
    const FoundElement target = resolveTarget(request);
    const bool click = RequestFields::boolean(request, "click").value_or(false);
    const std::int64_t count = RequestFields::integer(request, "count", 1);
    const QString button = RequestFields::text(request, "button").value_or(QStringLiteral("left"));

    QString method;
    // An accessible action stands for one plain left press, so a count of 2, another button or an
    // explicit "click" goes to the mouse.
    if (count == 1 && !click && button == u"left") {
        Accessibility& ax = m_reader.accessibility();
        if (const auto names = ax.actionNames(target.ref)) {
            for (const QString& action : pressActions()) {
                // An action that is offered but fails lets the next one be tried; if none works,
                // method stays empty and the click below follows.
                if (names->contains(action) && ax.performAction(target.ref, action)) {
                    method = action;
                    break;
                }
            }
        }
    }
    const Centre c = centreOf(target);
    if (method.isEmpty()) {
        m_input.click(c.x, c.y, button, count);
        method = QStringLiteral("click");
    }
    QJsonObject reply;
    reply.insert(QStringLiteral("pressed"), describe(target));
    reply.insert(QStringLiteral("method"), method);
    // The centre is reported even when an accessible action did the press and no click was made
    // there.
    reply.insert(QStringLiteral("x"), replyCoordinate(c.x));
    reply.insert(QStringLiteral("y"), replyCoordinate(c.y));
    return reply;
}

QJsonObject ElementActions::doSetText(const QJsonObject& request) {
    // Checked before the target is resolved, so a request without text does not run a find and
    // change the ids.
    const auto text = RequestFields::text(request, "text");
    if (!text)
        throw HelperError(QStringLiteral("missing_text"));
    const FoundElement target = resolveTarget(request);
    const bool replace = RequestFields::boolean(request, "replace").value_or(true);
    const bool submit = RequestFields::boolean(request, "submit").value_or(false);
    Accessibility& ax = m_reader.accessibility();
    Clock& clock = m_reader.clock();

    bool focused = false;
    // An element may accept the request without taking the focus, so the attribute is read back; a
    // missing value counts as not focused and leads to the click.
    if (ax.setBool(target.ref, QStringLiteral("AXFocused"), true))
        focused = AxReader::axBoolValue(m_reader.axCopy(target.ref, QStringLiteral("AXFocused"))) == true;
    const Centre c = centreOf(target);
    if (!focused) {
        m_input.click(c.x, c.y, QStringLiteral("left"), 1);
        clock.sleepMs(120);
    } else {
        clock.sleepMs(40);
    }

    // Line breaks are typed, so they act as Return does; other text goes in whole where the
    // element takes it that way.
    const bool lineBreaks = text->contains(u'\n') || text->contains(u'\r');
    // With a line break in the text, setText() is not called at all, so "a\nb" is typed even into
    // an element that would take it whole.
    if (lineBreaks || !ax.setText(target.ref, *text, replace)) {
        if (replace) {
            // Selects the present content so that typing overwrites it; without "replace" the text
            // is typed without selecting first.
            m_input.key(QStringLiteral("a"), {QStringLiteral("cmd")});
            clock.sleepMs(30);
        }
        m_input.type(*text);
    }
    if (submit) {
        // Leaves the application time to take in the text before Enter acts on it.
        clock.sleepMs(60);
        m_input.key(QStringLiteral("enter"), {});
    }

    QJsonObject reply;
    reply.insert(QStringLiteral("typedInto"), describe(target));
    reply.insert(QStringLiteral("chars"), TextRules::graphemeCount(*text));
    reply.insert(QStringLiteral("submitted"), submit);
    return reply;
}

} // namespace tevra
