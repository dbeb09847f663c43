// libFuzzer entry: one request line through the whole tool, every op wired to fakes of the
// desktop (accessibility tree, input events, launcher) and a clock that never sleeps. The
// reply must be one line of one JSON object with a Boolean "ok", and "error" exactly when
// "ok" is false; a blank line gets no reply.
#include "AppResolver.h"
#include "AxReader.h"
#include "Dispatcher.h"
#include "ElementActions.h"
#include "ElementFinder.h"
#include "FakeAccessibility.h"
#include "FakeEventSink.h"
#include "MenuWalker.h"
#include "Opener.h"
#include "ProtocolLoop.h"
#include "SyntheticInput.h"
#include "TextRules.h"

#include <QJsonDocument>

#include <cstddef>
#include <cstdint>

using namespace tevra;
using namespace tevra::test;

namespace {

// Each run builds its own fake desktop, hands the bytes to a ProtocolLoop as one line and traps
// when the collected output breaks the reply contract. The loop passes requests to the dispatcher,
// whose registered handlers call the action, menu and open objects held beside it in the same
// struct. The launcher calls back before launch() returns, so an open request gets its outcome
// without an event loop.
struct AnswerAtOnce : Launcher {
    void launch(const LaunchRequest& request, std::function<void(const LaunchOutcome&)> done) override {
        LaunchOutcome outcome;
        outcome.pid = 5;
        if (request.uris.value(0).startsWith(u"ftp"))
            outcome.error = QStringLiteral("no handler");
        done(outcome);
    }
};

// Members are constructed in declaration order and later ones take earlier ones, so ax, clock and
// state must stay ahead of reader, and reader ahead of resolver and finder.
struct Desktop {
    FakeAccessibility ax;
    FakeClock clock;
    HelperState state;
    AxReader reader{ax, clock, state};
    NoCatalog catalog;
    AppResolver resolver{reader, catalog};
    ElementFinder finder{reader, resolver};
    FakeEventSink sink{clock};
    SyntheticInput input{sink, clock};
    ElementActions actions{reader, finder, input};
    MenuWalker menus{reader, resolver};
    AnswerAtOnce launcher;
    Opener opener{reader, resolver, launcher};
    Dispatcher dispatcher{ax, reader, finder, clock, QStringLiteral("gate")};

    Desktop() {
        auto save = node(QStringLiteral("AXButton"), QStringLiteral("Save"), {10, 10, 80, 20});
        save->actions = QStringList{QStringLiteral("AXPress")};
        auto field = node(QStringLiteral("AXTextField"), QStringLiteral("Name"), {100, 10, 200, 20});
        field->editable = true;
        field->focusable = true;
        auto item = node(QStringLiteral("AXMenuItem"), QStringLiteral("New"));
        item->actions = QStringList{QStringLiteral("AXPress")};
        auto bar = node(QStringLiteral("AXMenuBar"), QString(), {0, 0, 800, 20},
                        {node(QStringLiteral("AXMenuBarItem"), QStringLiteral("File"), {0, 0, 40, 20},
                              {node(QStringLiteral("AXMenu"), QString(), {0, 20, 100, 100}, {item})})});
        auto window = node(QStringLiteral("AXWindow"), QStringLiteral("Main"), {0, 0, 800, 600},
                           {save, field, node(QStringLiteral("AXStaticText"), QStringLiteral("Hello"))});
        // Pid 5 is also the front pid and the launcher's outcome, so an open reports an app that
        // exists in the tree.
        FakeRef app = ax.addApp(5, QStringLiteral("Fixture"), window);
        // The menu bar hangs on the app as an attribute, not under the window. The focused element
        // is the same node as the window's text field.
        app->attrs.insert(QStringLiteral("AXMenuBar"), AxRef(bar));
        app->attrs.insert(QStringLiteral("AXFocusedUIElement"), AxRef(field));
        ax.frontPid = 5;
        ax.frontTitle = QStringLiteral("Page");
        // The handlers below capture this, so a Desktop must stay where it was built. The
        // dispatcher is declared last and so destroyed first, before the objects its handlers use.
        dispatcher.setInputDriver(&input);
        dispatcher.setRequestOp(QStringLiteral("ui_press"),
                                [this](const QJsonObject& r) { return actions.doPress(r); });
        dispatcher.setRequestOp(QStringLiteral("ui_set_text"),
                                [this](const QJsonObject& r) { return actions.doSetText(r); });
        dispatcher.setRequestOp(QStringLiteral("menu"),
                                [this](const QJsonObject& r) { return menus.doMenu(r); });
        dispatcher.setRequestOp(QStringLiteral("open"),
                                [this](const QJsonObject& r) { return opener.doOpen(r); });
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Desktop desktop;
    QList<QByteArray> out;
    // Each write adds one entry, so a reply delivered in two pieces fails the count below just as
    // two replies would.
    ProtocolLoop loop(desktop.dispatcher, [&](const QByteArray& bytes) { out << bytes; });
    const QByteArray line(reinterpret_cast<const char*>(data), qsizetype(size));
    loop.processProtocolLine(line);

    const bool blank = TextRules::trimSpacesAndTabs(QString::fromUtf8(line)).isEmpty();
    if (out.size() != (blank ? 0 : 1))
        __builtin_trap();
    if (blank)
        return 0;
    const QByteArray& reply = out.front();
    // Both tests are needed: "{}\n{}\n" ends in a newline but holds two.
    if (!reply.endsWith('\n') || reply.count('\n') != 1)
        __builtin_trap();
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(reply, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        __builtin_trap();
    const QJsonObject o = doc.object();
    // toBool() turns a non-Boolean into false, so without this check "ok": 1 beside an "error"
    // would pass as a failure reply.
    if (!o.value(QStringLiteral("ok")).isBool())
        __builtin_trap();
    // Equal values are the bad cases: true with an error, or false without one. contains() looks
    // at the key alone, so "error": null counts as present.
    if (o.value(QStringLiteral("ok")).toBool() == o.contains(QStringLiteral("error")))
        __builtin_trap();
    return 0;
}
