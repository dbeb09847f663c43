/*
 * Builds the helper's parts, connects them and then either prints one permission line and exits,
 * or prints a ready line and runs the request loop. The parts live on main's stack in dependency
 * order, later ones being handed earlier ones, and the operation lambdas capture them by
 * reference, so they must outlive loop.run().
 */
#include "AppResolver.h"
#include "AtspiAccessibility.h"
#include "AxReader.h"
#include "Dispatcher.h"
#include "ElementActions.h"
#include "ElementFinder.h"
#include "GioLauncher.h"
#include "HelperState.h"
#include "MenuWalker.h"
#include "Opener.h"
#include "ProtocolLoop.h"
#include "SteadyClock.h"
#include "SyntheticInput.h"
#include "XTestEventSink.h"
#include "XdgAppCatalog.h"

#include <QJsonObject>

#include <csignal>
#include <cstring>

using namespace tevra;

namespace {

constexpr double kAxTimeoutSeconds = 0.8f;

bool hasArgument(int argc, char** argv, const char* wanted) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], wanted) == 0)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    std::optional<QString> hostEnv;
    // Keeps an unset variable (nullopt) apart from one set to an empty string.
    if (qEnvironmentVariableIsSet("TEVRA_HOST_APP_NAME"))
        hostEnv = qEnvironmentVariable("TEVRA_HOST_APP_NAME");
    const QString hostAppName = ProtocolLoop::normalizedHostAppName(hostEnv);
    const QString gateMessage = ProtocolLoop::accessibilityMessage(hostAppName);

    SteadyClock clock;
    XdgAppCatalog catalog;
    AtspiAccessibility accessibility(kAxTimeoutSeconds, &catalog);
    HelperState state;
    AxReader reader(accessibility, clock, state);
    AppResolver resolver(reader, catalog);
    ElementFinder finder(reader, resolver);
    // Constructing this opens no X connection; that waits for the first call that needs one.
    XTestEventSink events;
    SyntheticInput input(events, clock);
    // Asks the reader each time the test is called, so the answer follows the current focus.
    input.setSameKeyGapTest([&] { return !reader.focusedElementTakesText(); });
    ElementActions actions(reader, finder, input);
    MenuWalker menus(reader, resolver, &input);
    GioLauncher launcher;
    Opener opener(reader, resolver, launcher);
    Dispatcher dispatcher(accessibility, reader, finder, clock, gateMessage);
    dispatcher.setInputDriver(&input);
    dispatcher.setRequestOp(QStringLiteral("ui_press"),
                            [&](const QJsonObject& r) { return actions.doPress(r); });
    dispatcher.setRequestOp(QStringLiteral("ui_set_text"),
                            [&](const QJsonObject& r) { return actions.doSetText(r); });
    dispatcher.setRequestOp(QStringLiteral("menu"), [&](const QJsonObject& r) { return menus.doMenu(r); });
    dispatcher.setRequestOp(QStringLiteral("open"), [&](const QJsonObject& r) { return opener.doOpen(r); });
    ProtocolLoop loop(dispatcher, &ProtocolLoop::writeStdout);

    // There is no prompt to show here: asking and reporting are the same check.
    if (hasArgument(argc, argv, "--permission-status") || hasArgument(argc, argv, "--request-permission")) {
        // Returns before the ready line, so a permission query writes just this one object.
        QJsonObject line;
        line.insert(QStringLiteral("permission"), QStringLiteral("accessibility"));
        line.insert(QStringLiteral("granted"), accessibility.isTrusted());
        loop.writeLineJSON(line);
        return 0;
    }

    // By default, writing to a closed pipe ends the process at once, which would skip the
    // destructor of events that gives borrowed keycodes back.
    std::signal(SIGPIPE, SIG_IGN);
    QJsonObject ready;
    ready.insert(QStringLiteral("ready"), true);
    ready.insert(QStringLiteral("trusted"), accessibility.isTrusted());
    // Written before run() so that it precedes any reply.
    loop.writeLineJSON(ready);
    loop.run();
    return 0;
}
