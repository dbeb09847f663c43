#pragma once

#include "RuntimeState.h"

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace tevra {

class PrimaryHost;
class Card;

// The status card of the primary host: nothing while it is ready, a spinner while it
// starts, and the way out while it is stopped, sleeping or failed. Follows
// PrimaryHost::runtimeState.
class RuntimeNotice : public QWidget {
    Q_OBJECT

public:
    explicit RuntimeNotice(PrimaryHost* host, QWidget* parent = nullptr);

    // The card shown, or null while the host is ready.
    Card* card() const { return card_; }
    // The state the card shows.
    const RuntimeState& shownState() const { return shown_; }

private:
    void rebuild();

    QPointer<PrimaryHost> model_;
    QVBoxLayout* layout_ = nullptr;
    Card* card_ = nullptr;
    RuntimeState shown_;
    bool built_ = false;
};

} // namespace tevra
