#pragma once

#include "NavigationPage.h"
#include "SettingsPages.h"

#include <QObject>
#include <QPointer>

#include <optional>

class QWidget;

namespace tevra {

class AppModel;
class SettingsView;

// Owns the one settings window: made on the first show(), then kept for the life of the
// controller; closing only hides it. Its frame is saved under "TevraSettings".
class SettingsWindowController : public QObject {
    Q_OBJECT

public:
    static QString identifier() { return QStringLiteral("tevraSettings"); }
    static QString frameKey() { return QStringLiteral("TevraSettings"); }
    static constexpr int kWidth = 900;
    static constexpr int kHeight = 640;

    // `pages` are the settings pages that exist; the others show a placeholder.
    SettingsWindowController(AppModel* model, SettingsPages pages, QObject* parent = nullptr);
    ~SettingsWindowController() override;

    // Selects `page` when given, makes the window if needed, shows it and brings it to the
    // front.
    void show(const std::optional<NavigationPage>& page = std::nullopt);

    // Null until the first show().
    QWidget* window() const { return window_; }
    SettingsView* view() const { return view_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makeWindow();
    void saveFrame();

    QPointer<AppModel> model_;
    SettingsPages pages_;
    QWidget* window_ = nullptr;
    SettingsView* view_ = nullptr;
};

} // namespace tevra
