#pragma once

#include "RootView.h"

#include <QMainWindow>

#include <functional>

namespace tevra {

class AppModel;

// The application's main window, "Tevra": the root view (login screen or chats page) and
// the menus: Settings… (Ctrl+,), Quit Tevra (Ctrl+Q) and Help › Export Diagnostics….
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    static QString identifier() { return QStringLiteral("main"); }
    static constexpr int kMinWidth = 900;
    static constexpr int kMinHeight = 600;
    static constexpr int kWidth = 1100;
    static constexpr int kHeight = 720;

    MainWindow(AppModel* model, RootView::Parts parts, QWidget* parent = nullptr);

    RootView* rootView() const { return root_; }
    // Called when the window is closed; true lets the application quit (no tray to keep
    // it reachable), false only hides the window.
    void setQuitsOnClose(std::function<bool()> decide) { quitsOnClose_ = std::move(decide); }

signals:
    void settingsRequested();
    void quitRequested();
    void exportDiagnosticsRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    RootView* root_ = nullptr;
    std::function<bool()> quitsOnClose_;
};

} // namespace tevra
