#pragma once

#include "Page.h"

namespace tevra {

// A settings page that redraws from its models: every published change it watches asks for
// one redraw in the next turn of the event loop, so a burst of changes costs one, and a
// control is never rebuilt inside its own click.
class RefreshingPage : public Page {
    Q_OBJECT

public:
    explicit RefreshingPage(const QString& title, QWidget* parent = nullptr);

    // Redraws at once (tests, and the first draw of a page).
    void refreshNow();
    bool refreshPending() const { return pending_; }

protected:
    virtual void refresh() = 0;
    void scheduleRefresh();

    template <typename Sender, typename Signal> void watch(Sender* sender, Signal signal) {
        if (sender)
            connect(sender, signal, this, &RefreshingPage::scheduleRefresh);
    }

private:
    bool pending_ = false;
};

} // namespace tevra
