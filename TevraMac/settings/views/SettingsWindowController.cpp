/*
 * Makes the settings window on first demand, brings it forward on each request and remembers its
 * geometry in the model's settings. The window is watched through an event filter, which stores
 * the frame as it moves, resizes or closes, and the next window made reads it back. Without a
 * model the window still opens, but nothing is restored or saved.
 */
#include "SettingsWindowController.h"

#include "AppModel.h"
#include "SettingsView.h"
#include "Shortcuts.h"

#include <QAction>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QVBoxLayout>
#include <QWidget>

namespace tevra {

SettingsWindowController::SettingsWindowController(AppModel* model, SettingsPages pages, QObject* parent)
    : QObject(parent), model_(model), pages_(std::move(pages)) {}

SettingsWindowController::~SettingsWindowController() {
    // The window has no parent to delete it; the view goes with it as its child. Before the first
    // show() this deletes null, which does nothing.
    delete window_;
}

void SettingsWindowController::show(const std::optional<NavigationPage>& page) {
    // Comes before the window is made, as the view reads the selection while it is built and so
    // opens straight on the requested page.
    if (page && model_)
        model_->setSelection(*page);
    if (!window_)
        window_ = makeWindow();
    window_->show();
    // show() alone leaves a minimized window minimized.
    if (window_->isMinimized())
        window_->showNormal();
    window_->raise();
    window_->activateWindow();
}

QWidget* SettingsWindowController::makeWindow() {
    SettingsContext context;
    context.model = model_;
    if (model_) {
        context.account = &model_->account();
        context.hub = &model_->chats();
        context.permissions = &model_->permissions();
    }
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(identifier());
    window->setWindowTitle(QStringLiteral("Settings"));
    window->setAccessibleName(QStringLiteral("Settings"));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new SettingsView(context, pages_, window);
    layout->addWidget(view_);
    window->setMinimumSize(SettingsView::kMinWidth, SettingsView::kMinHeight);
    window->resize(kWidth, kHeight);

    bool restored = false;
    if (model_) {
        const QByteArray frame = model_->defaults().value(frameKey()).toByteArray();
        // Nothing stored yet and data that restoreGeometry() rejects both lead to the centred
        // default below.
        restored = !frame.isEmpty() && window->restoreGeometry(frame);
    }
    if (!restored) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = window->frameGeometry();
            // Centred in the area free of panels: with 1920 by 1080 available from the origin, a
            // frame of 900 by 640 lands at 510, 220.
            frame.moveCenter(screen->availableGeometry().center());
            window->move(frame.topLeft());
        }
    }
    // Escape and Ctrl+W close it, as a settings window of this desktop closes.
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), Shortcuts::closeWindow()}) {
        auto* close = new QAction(window);
        close->setObjectName(QStringLiteral("settingsClose"));
        close->setShortcut(keys);
        close->setShortcutContext(Qt::WindowShortcut);
        connect(close, &QAction::triggered, window, &QWidget::close);
        window->addAction(close);
    }
    // Installed last, so the sizing and placing above are not saved as if the user had done them.
    window->installEventFilter(this);
    return window;
}

bool SettingsWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Close:
        case QEvent::Hide:
            // The filter runs before the window handles the event, so at Close it is still visible
            // and its last frame is stored.
            saveFrame();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void SettingsWindowController::saveFrame() {
    if (!window_ || !model_ || !window_->isVisible())
        return;
    model_->defaults().setValue(frameKey(), window_->saveGeometry());
}

} // namespace tevra
