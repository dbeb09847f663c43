/*
 * Collects what needs attention from several models into one stack of banners that scrolls when it
 * grows too tall. Change signals go through refreshSoon() to a single refresh(), which works out
 * the wanted keys and their order, makes or updates a widget for each, retires the others and
 * hides itself when none is left. byKey_ owns the link from key to widget, and order_ remembers
 * what is shown from top to bottom. Height is settled apart from that: sizeHint() caps it by the
 * parent's height, and eventFilter() has it asked for again when the content or the parent
 * changes.
 */
#include "MainBanners.h"

#include "AccountModel.h"
#include "Banner.h"
#include "ChatHub.h"
#include "FoldersModel.h"
#include "HostQuestionBanner.h"
#include "PrimaryHost.h"
#include "PromptsModel.h"
#include "RelayModel.h"
#include "ViewStyle.h"

#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace tevra {

namespace {

namespace text {
const char* const oneDecision = "An agent is waiting for your decision.";
const char* const decisions = " agent actions are waiting for your decision.";
const char* const review = "Review";
const char* const stopped = "Tevra stopped: ";
const char* const retry = "Retry";
const char* const relay = "Relay\u2026";
} // namespace text

QString t(const char* s) {
    return QString::fromUtf8(s);
}

const QString kWarning = QStringLiteral("exclamationmark.triangle.fill");

// The share of the column's height the banners may take before they scroll.
constexpr double kMostOfColumn = 0.5;
// The least height they keep while there are any, when the column is squeezed.
constexpr int kLeastHeight = 48;

} // namespace

// The host comes from the folders model. Without one there is no "stopped" banner, and
// openSettingsPage() does nothing.
MainBanners::MainBanners(PromptsModel* prompts, FoldersModel* folders, RelayModel* relay, ChatHub* hub,
                         AccountModel* account, QWidget* parent)
    : QWidget(parent), prompts_(prompts), folders_(folders), relay_(relay),
      host_(folders ? &folders->host() : nullptr), hub_(hub), account_(account) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    content_ = new QWidget;
    stack_ = new QVBoxLayout(content_);
    stack_->setContentsMargins(10, 0, 10, 4);
    stack_->setSpacing(6);
    scroll_->setWidget(content_);
    // The column's own background shows through.
    content_->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll_);
    // Maximum makes the size hint an upper limit: the layout may squeeze the banners down to
    // minimumSizeHint() but gives them no spare height.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    // The height asked for follows the banners' own and the column's.
    content_->installEventFilter(this);
    if (parent)
        parent->installEventFilter(this);
    if (prompts_) {
        connect(prompts_, &PromptsModel::pendingApprovalsChanged, this, &MainBanners::refreshSoon);
        connect(prompts_, &PromptsModel::noticesChanged, this, &MainBanners::refreshSoon);
    }
    if (host_)
        connect(host_, &PrimaryHost::runtimeStateChanged, this, &MainBanners::refreshSoon);
    if (relay_)
        connect(relay_, &RelayModel::connectionErrorChanged, this, &MainBanners::refreshSoon);
    if (folders_)
        connect(folders_, &FoldersModel::folderErrorChanged, this, &MainBanners::refreshSoon);
    if (hub_)
        connect(hub_, &ChatHub::noticeChanged, this, &MainBanners::refreshSoon);
    if (account_)
        connect(account_, &AccountModel::actionErrorChanged, this, &MainBanners::refreshSoon);
    refresh();
}

QList<QWidget*> MainBanners::banners() const {
    QList<QWidget*> out;
    for (const QString& key : order_)
        out << byKey_.value(key);
    return out;
}

QSize MainBanners::sizeHint() const {
    // With 400 wanted in a column 600 high, the limit is max(48, 300) = 300 and the hint is 300;
    // with 120 wanted it is 120. In a column 80 high, half would be 40, so the limit is 48.
    // Without a parent the full height is asked for.
    const QSize wanted = content_->sizeHint();
    int most = wanted.height();
    if (const QWidget* column = parentWidget())
        most = std::min(most, std::max(kLeastHeight, int(column->height() * kMostOfColumn)));
    return QSize(wanted.width(), most);
}

QSize MainBanners::minimumSizeHint() const {
    // The width leaves room for the vertical scroll bar, as there is no scrolling sideways to
    // reach what it would cover. The height is 48, or less when the banners need less.
    const QSize wanted = content_->minimumSizeHint();
    return QSize(wanted.width() + scroll_->verticalScrollBar()->sizeHint().width(),
                 std::min(sizeHint().height(), kLeastHeight));
}

bool MainBanners::eventFilter(QObject* watched, QEvent* event) {
    // A LayoutRequest reaches the content when its banners change size, and a Resize reaches the
    // parent when the column does. Both alter sizeHint(), which the outer layout reads again only
    // after updateGeometry().
    const bool asks = (watched == content_ && event->type() == QEvent::LayoutRequest) ||
                      (watched == parentWidget() && event->type() == QEvent::Resize);
    if (asks)
        updateGeometry();
    return QWidget::eventFilter(watched, event);
}

// Several sources often change together (a host stops: its state and its questions);
// the stack is laid out once for them.
void MainBanners::refreshSoon() {
    if (pending_)
        return;
    pending_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the work, so a change signalled during refresh() queues another run and
        // is not lost.
        pending_ = false;
        refresh();
    });
}

// The page travels as an int because the header does not declare NavigationPage.
void MainBanners::openSettingsPage(int page) {
    if (host_)
        host_->showSettings(NavigationPage(page));
}

Banner* MainBanners::banner(const QString& key, const QString& symbol, const QColor& tint,
                            const QString& text, const QString& action, std::function<void()> run,
                            std::function<void()> dismiss) {
    // A banner is reused when its symbol and tint are the same, and then only its text changes:
    // the new run and dismiss are dropped and the first ones stay. Callers must therefore write
    // callbacks that look up their target when clicked, or that depend on nothing but the key.
    auto* existing = qobject_cast<Banner*>(byKey_.value(key));
    if (existing && existing->symbol() == symbol && existing->tint() == tint) {
        existing->setText(text);
        return existing;
    }
    // Reached when there is no banner yet, where deleting null does nothing, or when the look
    // differs. The insert below replaces the old pointer in byKey_.
    delete existing;
    std::optional<Banner::Action> a;
    if (!action.isEmpty())
        a = Banner::Action{action, std::move(run)};
    auto* made = new Banner(symbol, tint, text, std::move(a), std::move(dismiss), this);
    byKey_.insert(key, made);
    return made;
}

void MainBanners::refresh() {
    pending_ = false;
    if (!prompts_)
        return;
    // The callbacks below hold this guarded pointer, which turns null when the widget is
    // destroyed.
    QPointer<MainBanners> guard(this);
    QStringList order;
    QHash<QString, QWidget*> keep;

    // Modal approvals share one banner and are passed over in the questions loop further down. One
    // gives the singular sentence; three give "3 agent actions are waiting for your decision."
    int modal = 0;
    for (const PendingApproval& a : prompts_->pendingApprovals())
        modal += a.modal ? 1 : 0;
    if (modal >= 1) {
        const QString words = modal == 1 ? t(text::oneDecision) : QString::number(modal) + t(text::decisions);
        keep.insert(QStringLiteral("decision"),
                    banner(QStringLiteral("decision"), QStringLiteral("hand.raised.fill"),
                           ViewStyle::orange(), words, t(text::review),
                           [guard] {
                               if (guard)
                                   guard->openSettingsPage(int(NavigationPage::permissions));
                           },
                           {}));
        order << QStringLiteral("decision");
    }

    if (host_ && host_->runtimeState().isFailed()) {
        // A reason that already says what Tevra did ("Tevra stopped unexpectedly; restarting.")
        // is the sentence itself, not one to put after the prefix.
        const QString reason = host_->runtimeState().message;
        const QString words =
            reason.startsWith(QStringLiteral("Tevra ")) ? reason : t(text::stopped) + reason;
        keep.insert(QStringLiteral("stopped"),
                    banner(QStringLiteral("stopped"), kWarning, ViewStyle::red(), words, t(text::retry),
                           [guard] {
                               if (guard && guard->host_)
                                   guard->host_->restart();
                           },
                           {}));
        order << QStringLiteral("stopped");
    }

    for (const PendingApproval& a : prompts_->pendingApprovals()) {
        if (a.modal)
            continue;
        // The prefixes "q:" and "n:" keep prompt ids and notice ids apart from each other and from
        // fixed keys such as "error".
        const QString key = QStringLiteral("q:") + a.promptId;
        // Two approvals with the same id would claim one widget; the first in the list wins.
        if (keep.contains(key))
            continue;
        auto* question = qobject_cast<HostQuestionBanner*>(byKey_.value(key));
        if (question) {
            // The same widget goes on, so an answer being typed keeps its field and cursor.
            question->setPrompt(a);
        } else {
            question = new HostQuestionBanner(prompts_, a, this);
            byKey_.insert(key, question);
        }
        keep.insert(key, question);
        order << key;
    }

    for (const HostNotice& n : prompts_->notices()) {
        const QString key = QStringLiteral("n:") + n.id.toString(QUuid::WithoutBraces);
        if (keep.contains(key))
            continue;
        // Copied for the callback, which outlives the list that n refers to.
        const QUuid id = n.id;
        keep.insert(key, banner(key, kWarning, ViewStyle::orange(), n.message, {}, {}, [guard, id] {
                        if (guard && guard->prompts_)
                            guard->prompts_->dismissNotice(id);
                    }));
        order << key;
    }

    if (const auto error = relay_ ? relay_->connectionError() : std::nullopt) {
        keep.insert(QStringLiteral("connection"),
                    banner(QStringLiteral("connection"), kWarning, ViewStyle::red(), *error, t(text::relay),
                           [guard] {
                               if (guard)
                                   guard->openSettingsPage(int(NavigationPage::connections));
                           },
                           {}));
        order << QStringLiteral("connection");
    }

    // These three sources share one banner, and the first with an error wins: folders, then hub,
    // then account. If both folders and account have one, the folders' text is shown.
    std::optional<QString> error = folders_ ? folders_->folderError() : std::nullopt;
    if (!error && hub_)
        error = hub_->notice();
    if (!error && account_)
        error = account_->actionError();
    if (error) {
        keep.insert(QStringLiteral("error"),
                    banner(QStringLiteral("error"), kWarning, ViewStyle::orange(), *error, {}, {}, [guard] {
                        if (!guard)
                            return;
                        // All three at once, so that the next never shows up behind this one.
                        if (guard->folders_)
                            guard->folders_->clearFolderError();
                        if (guard->hub_)
                            guard->hub_->setNotice(std::nullopt);
                        if (guard->account_)
                            guard->account_->clearActionError();
                    }));
        order << QStringLiteral("error");
    }

    // A widget whose key is no longer wanted is hidden at once and so takes no room, but is
    // deleted only when control is back in the event loop.
    for (auto it = byKey_.begin(); it != byKey_.end();) {
        if (!keep.contains(it.key())) {
            it.value()->hide();
            it.value()->deleteLater();
            it = byKey_.erase(it);
        } else {
            ++it;
        }
    }
    // Retired widgets still hold an index in the layout until they are deleted. If one sits at 0
    // and the first wanted banner at 1, that banner is moved to 0 and the retired one slides
    // behind. Banners already in place are not touched.
    for (int i = 0; i < order.size(); ++i) {
        QWidget* w = byKey_.value(order[i]);
        if (stack_->indexOf(w) != i) {
            stack_->removeWidget(w);
            stack_->insertWidget(i, w);
        }
        w->show();
    }
    order_ = order;
    // Hidden when empty, so the column's layout gives it no space.
    setVisible(!order.isEmpty());
}

} // namespace tevra
