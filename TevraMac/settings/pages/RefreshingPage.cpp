/*
 * Defers redraws through a zero timer guarded by one flag, which a direct redraw clears so that a
 * timer still queued does nothing.
 */
#include "RefreshingPage.h"

#include <QTimer>

namespace tevra {

RefreshingPage::RefreshingPage(const QString& title, QWidget* parent) : Page(title, parent) {}

void RefreshingPage::refreshNow() {
    pending_ = false;
    refresh();
}

void RefreshingPage::scheduleRefresh() {
    if (pending_)
        return;
    pending_ = true;
    QTimer::singleShot(0, this, [this] {
        if (pending_)
            refreshNow();
    });
}

} // namespace tevra
