/*
 * Draws the Advanced page: buttons to export the logs, refresh the runtime state and restart the
 * services, a block of facts, and the live diagnostics log. Changes in the model's parts reach
 * refresh(), which redraws the button states and facts and then calls logChanged(); new
 * diagnostics lines go to logChanged() directly. That method spaces out the calls of showLog(),
 * which edits only the ends of the text when the old and new lines overlap. For this shownLog_ and
 * shownLengths_ must describe exactly what the document holds. Export and restart report back
 * through callbacks that set the page's flags.
 */
#include "AdvancedSettingsView.h"

#include "AccountModel.h"
#include "AppModel.h"
#include "BusySpinner.h"
#include "Card.h"
#include "ChatHub.h"
#include "ConfirmationBox.h"
#include "DocumentEnds.h"
#include "HostText.h"
#include "PageKit.h"
#include "PrimaryHost.h"
#include "RelayModel.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>

#include <algorithm>
#include <cmath>

namespace tevra {

AdvancedSettingsView::AdvancedSettingsView(AppModel* model, DiagnosticsExportPanel::Options exportOptions,
                                           QWidget* parent)
    : RefreshingPage(QStringLiteral("Advanced"), parent), model_(model),
      exportOptions_(std::move(exportOptions)) {
    setObjectName(QStringLiteral("advancedPage"));

    auto* diagnostics = new Card(this);
    diagnostics->setObjectName(QStringLiteral("diagnosticsCard"));
    diagnostics->addContent(PageKit::label(QStringLiteral("Diagnostics"), PageKit::headline(), diagnostics));
    diagnostics->addContent(PageKit::secondary(PageKit::wrapping(
        QStringLiteral(
            "What Tevra did on this computer: its own log and its hosts' logs. Secrets and message text are "
            "never in them."),
        PageKit::body(), diagnostics)));
    auto* row = PageKit::row();
    export_ =
        PageKit::button(QStringLiteral("Export logs\u2026"), QStringLiteral("Export logs"), diagnostics);
    export_->setObjectName(QStringLiteral("exportLogs"));
    refresh_ = PageKit::button(QStringLiteral("Refresh runtime state"), {}, diagnostics);
    refresh_->setObjectName(QStringLiteral("refreshRuntimeState"));
    restart_ = PageKit::button(QStringLiteral("Restart Tevra's services\u2026"),
                               QStringLiteral("Restart Tevra's services"), diagnostics);
    restart_->setObjectName(QStringLiteral("restartServices"));
    spinner_ = new BusySpinner(14, diagnostics);
    // Hidden until refresh() finds exporting_ set.
    spinner_->setVisible(false);
    row->addWidget(export_, 0, Qt::AlignVCenter);
    row->addWidget(refresh_, 0, Qt::AlignVCenter);
    row->addWidget(restart_, 0, Qt::AlignVCenter);
    row->addWidget(spinner_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    diagnostics->addContent(row);
    result_ = PageKit::selectable(
        PageKit::secondary(PageKit::wrapping(QString(), PageKit::caption(), diagnostics)));
    result_->setObjectName(QStringLiteral("exportResult"));
    result_->setVisible(false);
    diagnostics->addContent(result_);
    addContent(diagnostics);
    connect(export_, &QPushButton::clicked, this, &AdvancedSettingsView::startExport);
    connect(refresh_, &QPushButton::clicked, this, [this] {
        if (model_)
            model_->refresh();
    });
    // A click only asks; the services restart from the confirm callback of the box.
    connect(restart_, &QPushButton::clicked, this, [this] { setConfirmingRestart(true); });

    auto* mac = new Card(this);
    mac->setObjectName(QStringLiteral("thisMacCard"));
    mac->addContent(PageKit::label(QStringLiteral("This computer"), PageKit::headline(), mac));
    facts_ = PageKit::selectable(PageKit::wrapping(QString(), PageKit::monoCaption(), mac));
    facts_->setObjectName(QStringLiteral("thisMacFacts"));
    mac->addContent(facts_);
    addContent(mac);

    auto* logCard = new Card(this);
    logCard->setObjectName(QStringLiteral("logCard"));
    emptyLog_ =
        PageKit::secondary(PageKit::label(QStringLiteral("No diagnostics yet."), PageKit::body(), logCard));
    emptyLog_->setObjectName(QStringLiteral("noDiagnostics"));
    logCard->addContent(emptyLog_);
    // A text view edited in place: new lines are added and old ones taken off without the
    // rest of the log being laid out again, however long its lines.
    log_ = new QPlainTextEdit(logCard);
    log_->setObjectName(QStringLiteral("diagnosticsLog"));
    log_->setAccessibleName(QStringLiteral("Diagnostics log"));
    log_->setReadOnly(true);
    // The log is edited all the time by code. With undo on, the document would keep a record of
    // each edit, and so hold on to lines already taken off.
    log_->setUndoRedoEnabled(false);
    log_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Tab moves on to the next control instead of being kept by the text view.
    log_->setTabChangesFocus(true);
    log_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Breaks inside a word where it must, so a long path or id without spaces wraps instead of
    // running out of the view.
    log_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    log_->setFont(PageKit::monoCaption());
    logCard->addContent(log_);
    // As tall as its lines up to a few dozen of them; past that it scrolls.
    connect(log_->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &AdvancedSettingsView::fitLog);
    // The signal comes only when the size changes, so the height for the still empty document is
    // set by hand.
    fitLog();
    addContent(logCard);

    // Without a model nothing is connected, and the page shows empty facts and the "No diagnostics
    // yet." note.
    if (model_) {
        logTimer_.setSingleShot(true);
        connect(&logTimer_, &QTimer::timeout, this, &AdvancedSettingsView::showLog);
        // Log lines do not go through watch(): a new line then costs a log update and not a redraw
        // of the facts.
        connect(&model_->diagnostics(), &Diagnostics::linesChanged, this, &AdvancedSettingsView::logChanged);
        watch(&model_->relay(), &RelayModel::relayStatusChanged);
        watch(&model_->host(), &PrimaryHost::coreStatusChanged);
        watch(&model_->host(), &PrimaryHost::runtimeStateChanged);
        watch(&model_->chats(), &ChatHub::connectionsChanged);
        watch(&model_->account(), &AccountModel::snapshotChanged);
        watch(&model_->account(), &AccountModel::workspacesChanged);
    }
    refreshNow();
}

// The two counts are used only when logged in: 2 and 1 give "logged in (2 remote project(s), 1
// phone(s))".
QString AdvancedSettingsView::accountLine(AccountStatus status, qsizetype remoteProjects, qsizetype phones) {
    switch (status) {
    case AccountStatus::unknown:
        return QStringLiteral("not known yet");
    case AccountStatus::unsupported:
        return QStringLiteral("not available in this core");
    case AccountStatus::loggedOut:
        return QStringLiteral("logged out");
    case AccountStatus::linking:
        return QStringLiteral("logging in");
    case AccountStatus::loggedIn:
        return QStringLiteral("logged in (%1 remote project(s), %2 phone(s))")
            .arg(remoteProjects)
            .arg(phones);
    case AccountStatus::loggingOut:
        return QStringLiteral("logging out");
    }
    // Reached only by a value outside the named statuses; each of those returns above.
    return {};
}

// One text per fact, without markup or line breaks. With no model the list is empty, which also
// empties the label.
QStringList AdvancedSettingsView::factLines() const {
    QStringList lines;
    if (!model_)
        return lines;
    const AppProfile& profile = model_->profile();
    lines.append(QStringLiteral("App: ") + profile.appName);
    lines.append(QStringLiteral("Relay: ") + model_->relay().relayStatus());
    // A host that reports no status gets no line, rather than a label with nothing after it.
    if (!model_->host().coreStatus().isEmpty())
        lines.append(QStringLiteral("Host: ") + model_->host().coreStatus());
    const AccountModel& account = model_->account();
    lines.append(QStringLiteral("Account: ") + accountLine(account.snapshot().status,
                                                           account.workspaces().size(),
                                                           account.snapshot().phones.size()));
    lines.append(QStringLiteral("Settings: ") + QDir::toNativeSeparators(profile.storageURL));
    lines.append(QStringLiteral("Host data and logs: ") + QDir::toNativeSeparators(profile.hostDataURL));
    // Both marks can stand on one line: a primary remote connection named Office starts with
    // "Connection Office (default) (remote): ".
    for (const ChatConnection& c : model_->chats().connections()) {
        QString line = QStringLiteral("Connection ") + c.name;
        if (c.isPrimary)
            line += QStringLiteral(" (default)");
        if (c.isRemote())
            line += QStringLiteral(" (remote)");
        lines.append(line + QStringLiteral(": ") + c.statusLine());
    }
    // A host's status or a connection's name is its own text: a line break in it must not
    // add a line of its own here, and a huge one must not hold the page up at every change.
    for (QString& line : lines)
        line = HostText::oneLine(HostText::shortened(line));
    return lines;
}

// Finds how many lines left the front of `shown` so that the rest is the beginning of `now`. For
// a, b, c against b, c, d the match is at 1, the two kept lines agree, and the answer is 1; d is
// then new. No answer means there is no such overlap and the log must be filled again.
std::optional<qsizetype> AdvancedSettingsView::droppedLines(const QStringList& shown,
                                                            const QStringList& now) {
    // Nothing on screen means nothing to take off: all of `now` is simply added.
    if (shown.isEmpty())
        return 0;
    // Must come before the loop, which reads now.front().
    if (now.isEmpty())
        return std::nullopt;
    // Lines carry their time, so the first of `now` is rarely among the shown ones more than
    // once; a few tries bound the work where it is (the log is then shown anew).
    constexpr int kTries = 4;
    // Counts only the places where the first line matches, so the scan may cross all of `shown`,
    // but at most four positions go on to the longer comparison.
    int tries = 0;
    for (qsizetype dropped = 0; dropped < shown.size() && tries < kTries; ++dropped) {
        if (shown[dropped] != now.front())
            continue;
        ++tries;
        const qsizetype kept = shown.size() - dropped;
        // More kept lines than `now` has cannot be its beginning, and std::equal() would read past
        // its end. A later match leaves fewer lines and may still fit.
        if (kept > now.size())
            continue;
        if (std::equal(shown.cbegin() + dropped, shown.cend(), now.cbegin()))
            return dropped;
    }
    return std::nullopt;
}

void AdvancedSettingsView::refresh() {
    export_->setEnabled(!exporting_);
    spinner_->setVisible(exporting_);
    result_->setText(exportResult_.value_or(QString()));
    // Shown by whether there is a result, not by its text: no value hides the line.
    result_->setVisible(exportResult_.has_value());
    // Each line drawn as host text on its own, so that one cannot reorder the next.
    QStringList shown = factLines();
    for (QString& line : shown)
        line = HostText::shown(line);
    const QString facts = shown.join(QLatin1Char('\n'));
    // An unchanged text is not set again, so a selection in the facts outlives a refresh that
    // changes nothing here.
    if (facts_->text() != facts)
        facts_->setText(facts);
    logChanged();
}

// Limits how often the log is redrawn. The first change after a quiet spell is drawn at once,
// later ones wait for the rest of the interval. If kLogIntervalMs were 100, a change 30 ms after
// the last draw would start the timer for 70.
void AdvancedSettingsView::logChanged() {
    // A draw is already due and will read the lines as they are then, so this change needs nothing
    // of its own. Starting the timer again would push the draw back with each new line.
    if (logTimer_.isActive())
        return;
    // Before the first draw the clock is not valid; a full interval counts as passed, so the log
    // appears without delay.
    const qint64 since = logShown_.isValid() ? logShown_.elapsed() : kLogIntervalMs;
    if (since >= kLogIntervalMs)
        showLog();
    else
        logTimer_.start(int(kLogIntervalMs - since));
}

void AdvancedSettingsView::showLog() {
    logTimer_.stop();
    logShown_.start();
    const QStringList log = model_ ? model_->diagnostics().lines() : QStringList();
    emptyLog_->setVisible(log.isEmpty());
    log_->setVisible(!log.isEmpty());
    QScrollBar* bar = log_->verticalScrollBar();
    // Read before the edit, which changes the bar's maximum. A log that fits without scrolling
    // counts as being at its end.
    const bool atEnd = bar->value() >= bar->maximum();
    QTextDocument* document = log_->document();
    // The line at the top, as a paragraph and a line in it: it stays there while older lines go.
    const QTextBlock topBlock = document->findBlockByLineNumber(bar->value());
    const int topNumber = topBlock.isValid() ? topBlock.blockNumber() : 0;
    // The bar counts wrapped lines, not paragraphs. At value 7, in a paragraph whose first line is
    // 5, the view starts 2 lines into it.
    const int topLine = topBlock.isValid() ? bar->value() - topBlock.firstLineNumber() : 0;
    int top = 0;
    // Each line is one paragraph of the view (its own breaks and control characters as
    // spaces), so a position in the lines joined by line feeds is the same in the document.
    QStringList added;
    QList<qsizetype> lengths;
    const auto take = [&](qsizetype from) {
        for (qsizetype i = from; i < log.size(); ++i) {
            // The length is taken from the text as drawn, since that is what positions in the
            // document are counted in.
            added.append(HostText::oneLine(log[i]));
            lengths.append(added.back().size());
        }
    };
    // -1: the view is filled anew.
    qsizetype dropped = droppedLines(shownLog_, log).value_or(-1);
    // Starts at -1 because n lines are joined by n - 1 line feeds: lengths 3 and 4 give -1 + 4 + 5
    // = 8.
    qsizetype held = -1;
    for (qsizetype length : std::as_const(shownLengths_))
        held += length + 1;
    // characterCount() includes the document's closing paragraph mark, hence the - 1, and an empty
    // document gives 0. If the sums differ, the cut below would fall in the wrong place, so the
    // view is filled anew.
    if (document->characterCount() - 1 != std::max<qsizetype>(0, held))
        dropped = -1;
    if (dropped < 0) {
        take(0);
        log_->setPlainText(added.join(QLatin1Char('\n')));
    } else {
        // The first `kept` lines of the new log are already on screen, so only those after them
        // are taken, and their lengths follow the old ones that stay.
        const qsizetype kept = shownLog_.size() - dropped;
        lengths = shownLengths_.sliced(dropped);
        take(kept);
        // The lines that went with the line feed after the last of them; the new ones follow.
        qsizetype cut = 0;
        for (qsizetype i = 0; i < dropped; ++i)
            cut += shownLengths_[i] + 1;
        QString text = added.join(QLatin1Char('\n'));
        // The last line on screen has no line feed after it, so the new text brings one. With
        // "ab", "cd" becoming "cd", "ef", the cut is 3 and the text is a line feed and "ef". An
        // empty view needs none, or it would begin with a blank line.
        if (kept > 0 && !added.isEmpty())
            text.prepend(QLatin1Char('\n'));
        editDocumentEnds(document, cut, 0, text);
    }
    // The paragraph that was on top now stands `dropped` places earlier: number 10 becomes 6 after
    // 4 went. Its first line is asked for after the edit, because the wrapped lines above it are
    // fewer. If it went itself, or the view was filled anew, top stays 0.
    if (dropped >= 0 && topNumber >= dropped) {
        if (const QTextBlock kept = document->findBlockByNumber(int(topNumber - dropped)); kept.isValid())
            top = kept.firstLineNumber() + topLine;
    }
    // The lines are kept as the model gave them, not as drawn, because droppedLines() compares
    // them with the model's next list.
    shownLog_ = log;
    shownLengths_ = std::move(lengths);
    // The newest line stays in sight when it was; else the lines being read stay where they are.
    bar->setValue(atEnd ? bar->maximum() : top);
}

// Runs on each change of the document's size, from new lines as well as from wrapping at another
// width.
void AdvancedSettingsView::fitLog() {
    const int line = QFontMetrics(log_->font()).lineSpacing();
    const int margins = int(2 * log_->document()->documentMargin()) + 2 * log_->frameWidth();
    // The plain text layout counts its height in lines.
    const qreal lines = log_->document()->documentLayout()->documentSize().height();
    // Never lower than three lines, never higher than kLogLines. With 14 pixels a line and margins
    // of 10, a single line still gives 3 * 14 + 10 = 52.
    const int wanted = int(std::ceil(std::max<qreal>(3, lines))) * line + margins;
    log_->setFixedHeight(std::min(wanted, kLogLines * line + margins));
}

void AdvancedSettingsView::startExport() {
    // Guards against a second export while one is running, also when the button has not been
    // redrawn as disabled yet.
    if (exporting_ || !model_)
        return;
    // Both callbacks may come after the page is gone; the guarded pointer lets them return without
    // touching it.
    QPointer<AdvancedSettingsView> self(this);
    // A copy, so the parent filled in for this run does not stay in exportOptions_.
    DiagnosticsExportPanel::Options options = exportOptions_;
    if (!options.parent)
        options.parent = this;
    DiagnosticsExportPanel::run(
        &model_->diagnostics(),
        [self](std::optional<QString> outcome) {
            if (!self)
                return;
            // An outcome without a value leaves exportResult_ empty, and refresh() then hides the
            // result line.
            self->exporting_ = false;
            self->exportResult_ = std::move(outcome);
            self->scheduleRefresh();
        },
        [self] {
            if (!self)
                return;
            // The flag is raised in this callback and not on the click, so the spinner follows the
            // export itself. The earlier result is dropped, so it cannot stand beside the spinner
            // as if it were the new one.
            self->exporting_ = true;
            self->exportResult_.reset();
            self->scheduleRefresh();
        },
        options);
}

// Opens or closes the restart question. Asking for the state already held does nothing, so there
// is one box at a time.
void AdvancedSettingsView::setConfirmingRestart(bool on) {
    if (confirmingRestart_ == on)
        return;
    confirmingRestart_ = on;
    if (!on) {
        if (QMessageBox* d = restartDialog_) {
            // Cleared before close(), so that the finished() handler no longer takes the box for
            // the current one and leaves the state alone.
            restartDialog_ = nullptr;
            d->close();
        }
        return;
    }
    QMessageBox* box = ConfirmationBox::open(
        this,
        {.objectName = QStringLiteral("restartServicesDialog"),
         .title = QStringLiteral("Restart Tevra's services?"),
         .message =
             QStringLiteral("Every host of this computer restarts. Phones reconnect by themselves in a few "
                            "seconds; a running agent's turn on this computer stops."),
         .confirm = QStringLiteral("Restart"),
         .confirmObjectName = QStringLiteral("confirmRestartServices"),
         .destructive = false},
        [this] {
            if (model_)
                model_->restartServices();
        });
    // Any answer ends up here and lets the question be asked again. This relies on
    // ConfirmationBox::open() returning while the box is still up, since both the handler and
    // restartDialog_ are set after it.
    connect(box, &QMessageBox::finished, this, [this, box] {
        if (restartDialog_ == box) {
            restartDialog_ = nullptr;
            confirmingRestart_ = false;
        }
    });
    restartDialog_ = box;
}

} // namespace tevra
