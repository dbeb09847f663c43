/*
 * Shows one card for the host's runtime state and replaces it when that state changes. The host's
 * signal leads to a rebuild, which compares the state with the one last built, discards the old
 * card and, unless the host is ready, makes a new one with the text and buttons for that state.
 * The buttons call back into the host, whose next state change then replaces the card they sit in.
 */
#include "RuntimeNotice.h"

#include "Card.h"
#include "InlineError.h"
#include "PrimaryHost.h"
#include "ViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace tevra {

namespace text {
const QString starting = QStringLiteral("Starting Tevra…");
const QString startingDetail = QStringLiteral("Agent controls will be available in a moment.");
const QString stopped = QStringLiteral("Tevra is stopped");
const QString start = QStringLiteral("Start Tevra");
const QString sleeping = QStringLiteral("Connections are paused while your computer sleeps.");
const QString reconnect = QStringLiteral("Reconnect");
const QString failed = QStringLiteral("Tevra could not start");
const QString retry = QStringLiteral("Retry");
const QString diagnostics = QStringLiteral("View diagnostics");
} // namespace text

namespace {

QPushButton* button(const QString& title, const char* name, QWidget* parent) {
    auto* b = new QPushButton(ViewStyle::menuText(title), parent);
    b->setObjectName(QString::fromLatin1(name));
    // The visible text goes through menuText(), while screen readers get the title as given.
    b->setAccessibleName(title);
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return b;
}

QHBoxLayout* row() {
    auto* r = new QHBoxLayout;
    r->setContentsMargins(0, 0, 0, 0);
    return r;
}

} // namespace

// Without a host there is no connection and rebuild() returns at once, so the widget stays empty.
RuntimeNotice::RuntimeNotice(PrimaryHost* model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("runtimeNotice"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    if (model)
        connect(model, &PrimaryHost::runtimeStateChanged, this, &RuntimeNotice::rebuild);
    rebuild();
}

void RuntimeNotice::rebuild() {
    if (!model_)
        return;
    const RuntimeState state = model_->runtimeState();
    // built_ is needed for the first call: the default value of shown_ may equal the host's actual
    // state, and the first card would then be skipped.
    if (built_ && state == shown_)
        return;
    built_ = true;
    shown_ = state;
    if (card_) {
        layout_->removeWidget(card_);
        card_->hide();
        // The state may change from within a click on this card, as when Retry calls restart().
        // Deleting the card at once would destroy the button during its own signal, so it is
        // hidden now and deleted by the event loop.
        card_->deleteLater();
        card_ = nullptr;
    }
    if (state.isReady()) {
        // Takes no room.
        setVisible(false);
        return;
    }
    auto* card = new Card(this);
    card->setObjectName(QStringLiteral("runtimeNoticeCard"));
    // The click handlers copy this guarded pointer, which turns null when the host is destroyed,
    // and test it before each call.
    QPointer<PrimaryHost> model = model_;
    const QPalette pal = palette();
    switch (state.kind) {
    case RuntimeState::Kind::starting: {
        auto* line = row();
        auto* spinner = new QProgressBar(card);
        spinner->setObjectName(QStringLiteral("runtimeSpinner"));
        // A range from 0 to 0 makes the bar a busy indicator without a percentage.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(48, 6);
        spinner->setAccessibleName(text::starting);
        line->addWidget(spinner, 0, Qt::AlignVCenter);
        line->addWidget(ViewStyle::label(text::starting, ViewStyle::body(), card), 0, Qt::AlignVCenter);
        line->addStretch(1);
        card->addContent(line);
        QLabel* detail = ViewStyle::wrapping(text::startingDetail, ViewStyle::body(), card);
        QPalette p = detail->palette();
        p.setColor(QPalette::WindowText, ViewStyle::secondary(pal));
        detail->setPalette(p);
        card->addContent(detail);
        break;
    }
    case RuntimeState::Kind::stopped: {
        card->addContent(ViewStyle::label(text::stopped, ViewStyle::headline(), card));
        auto* b = button(text::start, "runtimeStart", card);
        connect(b, &QPushButton::clicked, this, [model] {
            if (model)
                model->start();
        });
        auto* line = row();
        line->addWidget(b);
        line->addStretch(1);
        card->addContent(line);
        break;
    }
    case RuntimeState::Kind::sleeping: {
        card->addContent(ViewStyle::wrapping(text::sleeping, ViewStyle::body(), card));
        auto* b = button(text::reconnect, "runtimeReconnect", card);
        connect(b, &QPushButton::clicked, this, [model] {
            if (model)
                model->resume();
        });
        auto* line = row();
        line->addWidget(b);
        line->addStretch(1);
        card->addContent(line);
        break;
    }
    case RuntimeState::Kind::failed: {
        card->addContent(ViewStyle::label(text::failed, ViewStyle::headline(), card));
        // The host's own message tells why the start failed, under the fixed headline.
        card->addContent(new InlineError(state.message, card));
        auto* retry = button(text::retry, "runtimeRetry", card);
        connect(retry, &QPushButton::clicked, this, [model] {
            if (!model)
                return;
            model->restart();
        });
        auto* diagnostics = button(text::diagnostics, "runtimeViewDiagnostics", card);
        connect(diagnostics, &QPushButton::clicked, this, [model] {
            if (!model)
                return;
            model->showSettings(NavigationPage::advanced);
        });
        auto* line = row();
        line->addWidget(retry);
        line->addWidget(diagnostics);
        line->addStretch(1);
        card->addContent(line);
        break;
    }
    // Not reached, since the ready state returned above; naming it lets the switch do without a
    // default.
    case RuntimeState::Kind::ready:
        break;
    }
    card_ = card;
    layout_->addWidget(card);
    // Undoes the hiding done while the host was ready.
    setVisible(true);
}

} // namespace tevra
