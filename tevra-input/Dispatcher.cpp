/*
 * Turns one JSON request into one JSON reply by looking up its op in a table of handlers. handle()
 * copies the id, answers "status" itself, refuses other ops while accessibility is not granted,
 * then runs the table entry and merges its fields into the reply. The constructor enters "state"
 * and "ui_find", setInputDriver() adds or removes the input ops, and setRequestOp() takes the
 * remaining ones. Handlers report failure by throwing, which handle() turns into an error field.
 */
#include "Dispatcher.h"

#include "HelperError.h"
#include "RequestFields.h"

#include <QJsonArray>

#include <exception>

namespace tevra {

namespace {

const QStringList kRequestOps = {QStringLiteral("open"), QStringLiteral("ui_press"),
                                 QStringLiteral("ui_set_text"), QStringLiteral("menu")};

// Must list the same names as addInputOps(): setInputDriver(nullptr) removes ops by this list, and
// one left in the table would dereference a null m_input.
constexpr const char* kInputOps[] = {"move", "click", "down", "up", "drag", "scroll", "type", "key"};

QString button(const QJsonObject& r) {
    return RequestFields::text(r, "button").value_or(QStringLiteral("left"));
}

} // namespace

Dispatcher::Dispatcher(Accessibility& ax, AxReader& reader, ElementFinder& finder, Clock& clock,
                       QString gateMessage)
    : m_ax(ax), m_reader(reader), m_clock(clock), m_gateMessage(std::move(gateMessage)) {
    // The handler has nothing to do, since handle() adds the state summary for this op by its
    // name.
    m_ops.insert(QStringLiteral("state"), {[](const QJsonObject&) { return QJsonObject(); }, true});
    m_ops.insert(QStringLiteral("ui_find"),
                 {[&finder](const QJsonObject& r) { return finder.doFind(r); }, true});
}

void Dispatcher::setInputDriver(InputDriver* driver) {
    m_input = driver;
    if (driver) {
        addInputOps();
        return;
    }
    for (const char* op : kInputOps)
        m_ops.remove(QString::fromLatin1(op));
}

void Dispatcher::setRequestOp(const QString& op, Op handler) {
    Q_ASSERT(kRequestOps.contains(op));
    // Ops other than "open" get the pause in handle() before the state is read.
    m_ops.insert(op, {std::move(handler), op == u"open"});
}

void Dispatcher::addInputOps() {
    // The wrapper reads m_input when the op runs, not when it is added, so a driver set later is
    // the one used. The driver is not owned and must outlive its time in the table.
    auto add = [this](const char* name, std::function<void(const QJsonObject&, InputDriver&)> work) {
        m_ops.insert(QString::fromLatin1(name), {[this, work](const QJsonObject& r) {
                                                     work(r, *m_input);
                                                     return QJsonObject();
                                                 },
                                                 false});
    };
    using F = RequestFields;
    add("move", [](const QJsonObject& r, InputDriver& in) {
        // Fields are read in statements of their own because C++ leaves the order of argument
        // evaluation open; this way x is read before y.
        const double x = F::num(r, "x"), y = F::num(r, "y");
        in.move(x, y);
    });
    add("click", [](const QJsonObject& r, InputDriver& in) {
        const double x = F::num(r, "x"), y = F::num(r, "y");
        const std::int64_t count = F::integer(r, "count", 1);
        in.click(x, y, button(r), count);
    });
    add("down", [](const QJsonObject& r, InputDriver& in) {
        const double x = F::num(r, "x"), y = F::num(r, "y");
        in.down(button(r), x, y);
    });
    add("up", [](const QJsonObject& r, InputDriver& in) {
        const double x = F::num(r, "x"), y = F::num(r, "y");
        in.up(button(r), x, y);
    });
    add("drag", [](const QJsonObject& r, InputDriver& in) {
        const double fx = F::num(r, "fromX"), fy = F::num(r, "fromY");
        const double tx = F::num(r, "toX"), ty = F::num(r, "toY");
        in.drag(fx, fy, tx, ty, button(r));
    });
    add("scroll", [](const QJsonObject& r, InputDriver& in) {
        const double x = F::num(r, "x"), y = F::num(r, "y");
        // A missing dx or dy counts as 0, so a request can scroll along one axis by naming just
        // that one.
        in.scroll(x, y, F::number(r, "dx").value_or(0), F::number(r, "dy").value_or(0));
    });
    add("type", [](const QJsonObject& r, InputDriver& in) {
        const auto text = F::text(r, "text");
        if (!text)
            throw HelperError(QStringLiteral("missing_text"));
        in.type(*text);
    });
    add("key", [](const QJsonObject& r, InputDriver& in) {
        const auto key = F::text(r, "key");
        if (!key)
            throw HelperError(QStringLiteral("missing_key"));
        QStringList mods;
        // A missing or non-array "modifiers" gives an empty array, so the key is pressed without
        // modifiers.
        for (const QJsonValue& m : r.value(QStringLiteral("modifiers")).toArray()) {
            if (m.isString())
                mods << m.toString().toLower();
        }
        in.key(key->toLower(), mods);
    });
}

QJsonObject Dispatcher::handle(const QJsonObject& request) {
    QJsonObject reply;
    // Copied before the first check, so error replies carry the id too.
    if (request.contains(QStringLiteral("id")))
        reply.insert(QStringLiteral("id"), request.value(QStringLiteral("id")));
    const QJsonValue opValue = request.value(QStringLiteral("op"));
    if (!opValue.isString()) {
        reply.insert(QStringLiteral("ok"), false);
        reply.insert(QStringLiteral("error"), QStringLiteral("missing_op"));
        return reply;
    }
    const QString op = opValue.toString();
    if (op == u"status") {
        reply.insert(QStringLiteral("ok"), true);
        reply.insert(QStringLiteral("trusted"), m_ax.isTrusted());
        return reply;
    }
    // Comes before the table lookup: while access is not granted, an unknown op gets this error
    // and not "unknown_op:".
    if (!m_ax.isTrusted()) {
        reply.insert(QStringLiteral("ok"), false);
        reply.insert(QStringLiteral("error"), QStringLiteral("accessibility_not_granted"));
        reply.insert(QStringLiteral("message"), m_gateMessage);
        return reply;
    }
    try {
        const auto it = m_ops.constFind(op);
        if (it == m_ops.constEnd())
            throw HelperError(QStringLiteral("unknown_op:") + op);
        const QJsonObject result = it->run(request);
        for (auto k = result.begin(); k != result.end(); ++k)
            reply.insert(k.key(), k.value());
        // Written after the merge, so a handler's own "ok" field cannot stand.
        reply.insert(QStringLiteral("ok"), true);
        // Just the JSON value true asks for the state; 1 or "true" does not.
        if (op == u"state" || request.value(QStringLiteral("withState")) == QJsonValue(true)) {
            // Gives the application a moment to react to the input, or the summary could show the
            // state from before it.
            if (!it->stateAtOnce)
                m_clock.sleepMs(60);
            reply.insert(QStringLiteral("state"), m_reader.stateSummary());
        }
    } catch (const HelperError& e) {
        // insert() replaces a key, so an "ok" already set to true turns false when stateSummary()
        // throws; result fields merged by then stay in the reply.
        reply.insert(QStringLiteral("ok"), false);
        reply.insert(QStringLiteral("error"), e.text());
    } catch (const std::exception& e) {
        reply.insert(QStringLiteral("ok"), false);
        reply.insert(QStringLiteral("error"), QString::fromUtf8(e.what()));
    }
    return reply;
}

} // namespace tevra
