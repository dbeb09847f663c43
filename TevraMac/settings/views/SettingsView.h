#pragma once

#include "NavigationPage.h"
#include "SettingsPages.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QStackedLayout;

namespace tevra {

class SettingsSidebarRow;

// The settings window's content: the sidebar of every page, a divider and the selected
// page. The selection is AppModel::selection; none shows the Account page.
class SettingsView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSidebarWidth = 190;
    static constexpr int kMinWidth = 760;
    static constexpr int kMinHeight = 520;

    SettingsView(const SettingsContext& context, SettingsPages pages, QWidget* parent = nullptr);

    // The page shown: the selection, or account when there is none.
    NavigationPage shownPage() const { return shown_; }
    QWidget* pageView() const { return page_; }
    SettingsSidebarRow* row(NavigationPage page) const;
    QWidget* sidebar() const { return sidebar_; }

    // Modal host questions waiting: the Permissions row's count.
    static int permissionsBadge(const AppModel& model);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void selectionChanged();
    void approvalsChanged();

    SettingsContext context_;
    QPointer<AppModel> model_;
    SettingsPages pages_;
    QWidget* sidebar_ = nullptr;
    QWidget* background_ = nullptr;
    QList<SettingsSidebarRow*> rows_;
    QStackedLayout* area_ = nullptr;
    QWidget* page_ = nullptr;
    NavigationPage shown_ = NavigationPage::account;
};

} // namespace tevra
