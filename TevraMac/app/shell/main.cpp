// The entry of the desktop application: the permission probe first, then one copy per user.

#include "AppDelegate.h"
#include "AppProfile.h"
#include "ApplicationStyle.h"
#include "DesktopServices.h"
#include "GuiDesktopServices.h"
#include "KeyboardContextMenu.h"
#include "MainWindow.h"
#include "Permissions.h"
#include "PopupAccessibility.h"
#include "SingleInstance.h"
#include "TerminationSignals.h"
#include "ThreadAccessibility.h"
#include "TrayIconImage.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv) {
    // Before anything of the application is built: the probe answers and ends.
    if (tevra::Permissions::runStatusProbeIfRequested(argc, argv))
        return 0;

    QApplication app(argc, argv);
    tevra::ApplicationStyle::apply(app);
    // After the application (its own factory is tried after ours) and before any widget.
    tevra::Accessibility::installWidgets();
    tevra::Accessibility::installThread();
    const tevra::KeyboardContextMenu contextMenuKey;
    QApplication::setApplicationName(QStringLiteral("Tevra"));
    QApplication::setOrganizationName(QStringLiteral("Tevra"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tevra"));
    QApplication::setDesktopFileName(QString::fromLatin1(tevra::AppProfile::kIdentifier));
    QApplication::setWindowIcon(tevra::TrayIconImage::applicationIcon());
    // Closing the window leaves Tevra in the tray; the window decides when there is none.
    QApplication::setQuitOnLastWindowClosed(false);

    const tevra::AppProfile profile = tevra::AppProfile::fromBuildInfo();
    tevra::SingleInstance instance(profile.storageURL);
    switch (instance.claim()) {
    case tevra::SingleInstance::Role::secondary:
        std::fprintf(stderr, "Tevra is already running; its window was brought to the front.\n");
        return 0;
    case tevra::SingleInstance::Role::busy:
        // Two copies on one storage folder would overwrite each other's files.
        std::fprintf(stderr,
                     "Tevra is already running for %s but does not answer; not starting a second copy.\n",
                     qPrintable(profile.storageURL));
        return 1;
    case tevra::SingleInstance::Role::failed:
        std::fprintf(stderr, "Tevra: no single-instance lock (%s); running anyway.\n",
                     qPrintable(instance.error()));
        break;
    case tevra::SingleInstance::Role::primary:
        break;
    }

    tevra::DesktopServices::setShared(std::make_shared<tevra::GuiDesktopServices>());

    tevra::AppDelegateOptions options;
    options.profile = profile;
    tevra::AppDelegate delegate(std::move(options));
    QObject::connect(&instance, &tevra::SingleInstance::activationRequested, &delegate,
                     &tevra::AppDelegate::showWindow);
    // Asked to end from outside: the same as Quit Tevra, so the hosts stop first.
    tevra::TerminationSignals termination([&delegate](int) { delegate.quit(); });
    delegate.applicationDidFinishLaunching();
    const int rc = QApplication::exec();
    tevra::DesktopServices::setShared(nullptr);
    return rc;
}
