/*
 * Builds the sidebar and the page area and keeps both in step with the model. Clicks and arrow
 * keys only write the model's selection; its change signal then comes back to move the highlight
 * and swap the page. Pending approvals reach the Permissions badge by the same kind of signal. One
 * page view exists at a time, made when its page is selected and deleted after the next one
 * replaces it. Without a model the Account page stays.
 */
#include "SettingsView.h"

#include "AppModel.h"
#include "PromptsModel.h"
#include "RailBackground.h"
#include "SettingsSidebarRow.h"
#include "TevraPalette.h"
#include "ViewStyle.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace tevra {

int SettingsView::permissionsBadge(const AppModel& model) {
    int count = 0;
    // Recounted from the whole list each time: three pending approvals of which two are modal give
    // 2.
    for (const PendingApproval& a : model.prompts().pendingApprovals())
        count += a.modal ? 1 : 0;
    return count;
}

SettingsView::SettingsView(const SettingsContext& context, SettingsPages pages, QWidget* parent)
    : QWidget(parent), context_(context), model_(context.model), pages_(std::move(pages)) {
    setObjectName(QStringLiteral("settingsView"));
    // Set on the view so that its children inherit it: the rows take their selection fill and
    // focus ring from Highlight.
    QPalette p = palette();
    p.setColor(QPalette::Highlight, TevraPalette::rust());
    p.setColor(QPalette::HighlightedText, Qt::white);
    setPalette(p);
    setMinimumSize(kMinWidth, kMinHeight);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    sidebar_ = new QWidget(this);
    sidebar_->setObjectName(QStringLiteral("settingsSidebar"));
    sidebar_->setFixedWidth(kSidebarWidth);
    background_ = new RailBackground(sidebar_);
    // The background is in no layout; it lies beneath the rows and gets its size from
    // eventFilter().
    background_->lower();
    auto* stack = new QVBoxLayout(sidebar_);
    stack->setContentsMargins(8, 14, 8, 0);
    stack->setSpacing(2);
    for (NavigationPage page : allNavigationPages()) {
        auto* r = new SettingsSidebarRow(page, pages_.title(page), pages_.symbol(page), sidebar_);
        // The click has already toggled the row, so clicking the page on show would leave it
        // unchecked if it were not put back. The method is called through this because the local
        // layout named row hides it.
        connect(r, &QAbstractButton::clicked, this, [this, page] {
            // The row stays as the selection says until the model publishes it.
            if (SettingsSidebarRow* clicked = this->row(page))
                clicked->setSelected(page == shown_);
            if (model_)
                model_->setSelection(page);
        });
        r->installEventFilter(this);
        rows_ << r;
        stack->addWidget(r);
    }
    stack->addStretch(1);
    // The background follows the sidebar's size.
    sidebar_->installEventFilter(this);
    row->addWidget(sidebar_);

    auto* divider = new QFrame(this);
    divider->setObjectName(QStringLiteral("settingsDivider"));
    divider->setFixedWidth(1);
    divider->setAutoFillBackground(true);
    QPalette dp = divider->palette();
    dp.setColor(QPalette::Window, ViewStyle::separator(palette()));
    divider->setPalette(dp);
    row->addWidget(divider);

    auto* areaHost = new QWidget(this);
    areaHost->setObjectName(QStringLiteral("settingsPageArea"));
    area_ = new QStackedLayout(areaHost);
    area_->setContentsMargins(0, 0, 0, 0);
    row->addWidget(areaHost, 1);

    if (model_) {
        connect(model_, &AppModel::selectionChanged, this, &SettingsView::selectionChanged);
        connect(&model_->prompts(), &PromptsModel::pendingApprovalsChanged, this,
                &SettingsView::approvalsChanged);
    }
    // The signals report later changes only, so the first page, the highlight and the badge are
    // read from the model directly here.
    shown_ = model_ ? model_->selection().value_or(NavigationPage::account) : NavigationPage::account;
    page_ = pages_.make(shown_, context_);
    area_->addWidget(page_);
    for (SettingsSidebarRow* r : rows_)
        r->setSelected(r->page() == shown_);
    approvalsChanged();
}

bool SettingsView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == sidebar_ && event->type() == QEvent::Resize)
        background_->setGeometry(sidebar_->rect());
    // Up and Down on a focused row move to the page above or below, as in a list.
    if (event->type() == QEvent::KeyPress) {
        // Anything that is not a row casts to null, which the list does not hold, so the index is
        // -1 and the key passes through.
        const int index = rows_.indexOf(qobject_cast<SettingsSidebarRow*>(watched));
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (index >= 0 && (key == Qt::Key_Up || key == Qt::Key_Down)) {
            // The ends do not wrap: of five rows, Up on row 0 stays at 0 and Down on row 4 stays
            // at 4.
            const int next = std::clamp(index + (key == Qt::Key_Down ? 1 : -1), 0, int(rows_.size()) - 1);
            // Focus can be set on an unselected row because its NoFocus policy holds back only Tab
            // and clicks.
            rows_.at(next)->setFocus(Qt::TabFocusReason);
            if (model_)
                model_->setSelection(rows_.at(next)->page());
            // Swallowed, since QAbstractButton has its own arrow key handling that would move the
            // focus again.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

SettingsSidebarRow* SettingsView::row(NavigationPage page) const {
    for (SettingsSidebarRow* r : rows_)
        if (r->page() == page)
            return r;
    return nullptr;
}

void SettingsView::selectionChanged() {
    if (!model_)
        return;
    const NavigationPage next = model_->selection().value_or(NavigationPage::account);
    // Done before the early return below, so the highlight is right even when the page stays the
    // same.
    for (SettingsSidebarRow* r : rows_)
        r->setSelected(r->page() == next);
    // Selecting the page already on show keeps its widget and whatever state it holds.
    if (next == shown_ && page_)
        return;
    shown_ = next;
    QWidget* old = page_;
    page_ = pages_.make(next, context_);
    area_->addWidget(page_);
    // The new page becomes current before the old one leaves, so the area is never without a page.
    area_->setCurrentWidget(page_);
    if (old) {
        area_->removeWidget(old);
        old->hide();
        // Deleted later because the change may come from a control on the old page that is still
        // handling its event. Until then it remains a child of the area, hence the hide() above.
        old->deleteLater();
    }
}

void SettingsView::approvalsChanged() {
    if (!model_)
        return;
    if (SettingsSidebarRow* r = row(NavigationPage::permissions))
        r->setBadge(permissionsBadge(*model_));
}

} // namespace tevra
