/*
 * Shows a list of terminals, the output of the one on view and a command line, all drawn from a
 * model. Clicks and typing are passed to the model, whose signals schedule a redraw; the redraw
 * settles the closing question first, then the list, the output and the command field. The cards
 * are rebuilt only when the list differs from the last one drawn, and output goes through a stream
 * that turns new text into small edits of the document. One output card moves between the list and
 * the page body, so it is placed after the list is up to date.
 */
#include "TerminalsView.h"

#include "Card.h"
#include "ConfirmationBox.h"
#include "DocumentEnds.h"
#include "FoldersModel.h"
#include "InlineError.h"
#include "NativeTerminalText.h"
#include "PageKit.h"
#include "PrimaryHost.h"
#include "RuntimeNotice.h"
#include "TabOrder.h"
#include "TerminalsModel.h"
#include "ViewStyle.h"
#include "WorkspaceRequiredCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextDocument>
#include <QVBoxLayout>

namespace tevra {

TerminalsView::TerminalsView(TerminalsModel* model, FoldersModel* folders, QWidget* parent)
    : RefreshingPage(QStringLiteral("Terminals"), parent), model_(model), folders_(folders) {
    setObjectName(QStringLiteral("terminalsPage"));

    notice_ = new RuntimeNotice(model ? &model->host() : nullptr, this);
    addContent(notice_);
    error_ = new InlineError(QString(), this);
    error_->setObjectName(QStringLiteral("terminalError"));
    addContent(error_);
    workspaceCard_ = new WorkspaceRequiredCard(
        folders, QStringLiteral("Choose a project folder to open a terminal in it."), this);
    addContent(workspaceCard_);

    auto* body = PageKit::column(Page::kSpacing);
    body_ = PageKit::holder(body, this);
    bodyLayout_ = body;
    addContent(body_);

    auto* actions = PageKit::row();
    newTerminal_ = PageKit::button(QStringLiteral("New terminal"), {}, body_);
    newTerminal_->setObjectName(QStringLiteral("newTerminal"));
    refresh_ = PageKit::button(QStringLiteral("Refresh"), QStringLiteral("Refresh terminals"), body_);
    refresh_->setObjectName(QStringLiteral("refreshTerminals"));
    actions->addWidget(newTerminal_, 0, Qt::AlignVCenter);
    actions->addWidget(refresh_, 0, Qt::AlignVCenter);
    actions->addStretch(1);
    actions_ = PageKit::holder(actions, body_);
    body->addWidget(actions_);
    connect(newTerminal_, &QPushButton::clicked, this, [this] {
        if (model_)
            model_->createTerminal();
    });
    connect(refresh_, &QPushButton::clicked, this, [this] {
        if (model_)
            model_->refresh();
    });

    listLayout_ = PageKit::column(Page::kSpacing);
    list_ = PageKit::holder(listLayout_, body_);
    body->addWidget(list_);

    shown_ = new Card(body_);
    shown_->setObjectName(QStringLiteral("terminalCard"));
    shownName_ = PageKit::label(QString(), PageKit::headline(), shown_);
    shownName_->setObjectName(QStringLiteral("terminalName"));
    shownCwd_ =
        PageKit::selectable(PageKit::secondary(PageKit::label(QString(), PageKit::caption(), shown_)));
    shownCwd_->setObjectName(QStringLiteral("terminalCwd"));
    shown_->addContent(shownName_);
    shown_->addContent(shownCwd_);
    output_ = new QPlainTextEdit(shown_);
    output_->setObjectName(QStringLiteral("terminalOutput"));
    output_->setAccessibleName(QStringLiteral("Terminal output"));
    output_->setReadOnly(true);
    // Output is written in place as it comes: nothing to undo, and no growing undo history.
    output_->setUndoRedoEnabled(false);
    // Set after setReadOnly(), which replaces these flags; the keyboard flag lets the output be
    // selected without a mouse.
    output_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    output_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // A long run without spaces, such as a path, breaks inside the word instead of running out of
    // the view.
    output_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    output_->setFont(PageKit::monoBody());
    output_->setFrameShape(QFrame::NoFrame);
    output_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    output_->document()->setDocumentMargin(12);
    output_->setFixedHeight(280);
    {
        QPalette p = output_->palette();
        QColor back(Qt::black);
        // The black is 90% opaque, so a little of what lies behind shows through. The text is set
        // to white with it, since the palette's own text colour may be dark.
        back.setAlphaF(0.9f);
        p.setColor(QPalette::Base, back);
        p.setColor(QPalette::Text, Qt::white);
        output_->setPalette(p);
        output_->viewport()->setAutoFillBackground(true);
    }
    shown_->addContent(output_);

    auto* input = PageKit::row();
    command_ = new QLineEdit(shown_);
    command_->setObjectName(QStringLiteral("terminalCommand"));
    command_->setPlaceholderText(QStringLiteral("Command"));
    command_->setAccessibleName(QStringLiteral("Command"));
    send_ = PageKit::button(QStringLiteral("Send"), QStringLiteral("Send command"), shown_);
    send_->setObjectName(QStringLiteral("terminalSend"));
    input->addWidget(command_, 1, Qt::AlignVCenter);
    input->addWidget(send_, 0, Qt::AlignVCenter);
    inputRow_ = PageKit::holder(input, shown_);
    shown_->addContent(inputRow_);
    // Each keystroke goes to the model, which holds the command text. The redraw that follows
    // compares before it writes back, so this does not loop.
    connect(command_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (model_)
            model_->setInput(text);
    });
    const auto submit = [this] {
        if (model_)
            model_->submitInput();
    };
    connect(command_, &QLineEdit::returnPressed, this, submit);
    connect(send_, &QPushButton::clicked, this, submit);
    body->addWidget(shown_);

    select_ = new Card(body_);
    select_->setObjectName(QStringLiteral("selectTerminalCard"));
    select_->addContent(PageKit::secondary(PageKit::wrapping(
        QStringLiteral("Select Show on a terminal to view its output."), PageKit::body(), select_)));
    body->addWidget(select_);

    empty_ = new Card(body_);
    empty_->setObjectName(QStringLiteral("noTerminalsCard"));
    empty_->addContent(PageKit::label(QStringLiteral("No terminals yet"), PageKit::headline(), empty_));
    empty_->addContent(PageKit::secondary(PageKit::wrapping(
        QStringLiteral("Create a terminal here or from your phone. Its output will appear in this window."),
        PageKit::body(), empty_)));
    body->addWidget(empty_);

    // watch() skips a null sender, so the page can be built without a model or folders.
    watch(model ? &model->host() : nullptr, &PrimaryHost::runtimeStateChanged);
    watch(model ? &model->host() : nullptr, &PrimaryHost::settingsChanged);
    watch(model_.data(), &TerminalsModel::errorChanged);
    watch(model_.data(), &TerminalsModel::terminalsChanged);
    watch(model_.data(), &TerminalsModel::presentationChanged);
    watch(model_.data(), &TerminalsModel::inputChanged);
    watch(model_.data(), &TerminalsModel::closeCheckChanged);
    // The folder lives in the settings, which change with the connections.
    watch(folders_.data(), &FoldersModel::workspacesChanged);
    watch(folders_.data(), &FoldersModel::workspaceErrorChanged);
    // The widgets that refresh() touches exist by now. A virtual call from a constructor runs the
    // version of this class, not that of a subclass.
    refreshNow();
}

// Draws the page from the model's current state. The closing question is settled before the early
// return for a missing folder, so an open dialog goes away even then. The list is rebuilt before
// the output card is placed, because the card's position is looked up in the list just stored.
void TerminalsView::refresh() {
    if (!model_)
        return;
    const bool ready = model_->host().runtimeState().isReady();
    const auto& error = model_->error();
    error_->setError(error);

    const bool noFolder = model_->host().settings().workspacePath.isEmpty();
    workspaceCard_->setVisible(noFolder);
    body_->setVisible(!noFolder);

    // The question about closing a busy terminal stands while the model asks it about a
    // terminal that is still listed.
    const auto& check = model_->closeCheck();
    const bool asking =
        !noFolder && ready && check &&
        std::any_of(model_->terminals().cbegin(), model_->terminals().cend(),
                    [&](const NativeTerminalStatus& t) { return t.sessionId == check->sessionId; });
    // The remembered id keeps later redraws from opening the same question again; a question about
    // another terminal replaces the open one.
    if (asking && closeDialogFor_ != check->sessionId) {
        askBeforeClosing(check->sessionId, check->program);
    } else if (!asking && closeDialog_) {
        // The members are cleared before close(), because closing emits finished, and the handler
        // set up in askBeforeClosing() would otherwise take it for the user's wish to keep the
        // terminal open.
        QMessageBox* box = closeDialog_;
        closeDialog_ = nullptr;
        closeDialogFor_.clear();
        box->close();
    }
    // The hidden body keeps its last content until a redraw finds a folder again.
    if (noFolder)
        return;

    actions_->setEnabled(ready);
    rebuildList(model_->terminals(), ready);

    const auto& presentation = model_->presentation();
    // Placed before it is shown: moving the card to another parent hides it, and the setVisible()
    // below brings it back.
    placeShownCard(presentation ? presentation->sessionId : QString());
    shown_->setVisible(presentation.has_value());
    // One of three cards is on view: the output when there is a presentation, else the hint when
    // terminals are listed, else the card that says there are none.
    select_->setVisible(!presentation && !model_->terminals().isEmpty());
    empty_->setVisible(!presentation && model_->terminals().isEmpty());
    if (presentation) {
        // The host's names, drawn as host text is.
        ViewStyle::setText(shownName_, presentation->name);
        ViewStyle::setText(shownCwd_, presentation->cwd);
        showOutput(*presentation);
        // The remembered id keeps redraws for new output from scrolling the page each time. It is
        // cleared when nothing is shown, so showing the same terminal again scrolls to it again.
        if (broughtIntoView_ != presentation->sessionId) {
            // A terminal just shown comes into view with its Command field, once laid out.
            broughtIntoView_ = presentation->sessionId;
            QMetaObject::invokeMethod(
                this,
                [this, id = presentation->sessionId] {
                    // Applies a layout still pending, so that the scrolling below works with the
                    // cards' final positions.
                    if (QLayout* l = widget() ? widget()->layout() : nullptr)
                        l->activate();
                    // The row is scrolled to first and the output card last, so the card has the
                    // final say when the two do not fit together. A row that has left the list by
                    // now is not found and is skipped.
                    if (QWidget* row = list_->findChild<Card*>(QStringLiteral("terminal-") + id))
                        ensureWidgetVisible(row, 0, Page::kSpacing);
                    if (shown_->isVisible())
                        ensureWidgetVisible(shown_, 0, Page::kSpacing);
                },
                Qt::QueuedConnection);
        }
    } else {
        // With no serial and no stream, the next presentation counts as new and its text is built
        // from the start. The unit count can stay, since it matters only for a matching serial.
        streamed_.reset();
        stream_.reset();
        broughtIntoView_.clear();
    }
    // setText() moves the cursor to the end, so writing the same text back would disturb someone
    // typing in the middle of the command.
    if (command_->text() != model_->input())
        command_->setText(model_->input());
    send_->setEnabled(!model_->input().isEmpty());
    inputRow_->setEnabled(ready);
}

// Replaces the cards only when the list differs from the last one drawn, but sets the buttons'
// enabled state on each call, since that also depends on the host and on the shown terminal.
// listed_ starts without a value, so even a first list that is empty counts as a change and hides
// the list widget.
void TerminalsView::rebuildList(const QList<NativeTerminalStatus>& terminals, bool ready) {
    if (listed_ != terminals) {
        listed_ = terminals;
        for (Card* card : std::as_const(terminalCards_)) {
            listLayout_->removeWidget(card);
            // The old cards live until the event loop deletes them, so they are taken off view
            // now. The output card is not in terminalCards_ and survives the rebuild, even when it
            // sits in this layout.
            card->hide();
            card->deleteLater();
        }
        terminalCards_.clear();
        showButtons_.clear();
        closeButtons_.clear();
        for (const NativeTerminalStatus& t : terminals) {
            auto* card = new Card(list_);
            card->setObjectName(QStringLiteral("terminal-") + t.sessionId);
            auto* row = PageKit::row();
            auto* text = PageKit::column(6);
            text->addWidget(PageKit::label(t.name, PageKit::headline(), card));
            text->addWidget(PageKit::selectable(PageKit::label(t.cwd, PageKit::monoCaption(), card)));
            row->addLayout(text, 1);
            QPushButton* show =
                PageKit::button(QStringLiteral("Show"), QStringLiteral("Show ") + t.name, card);
            show->setObjectName(QStringLiteral("showTerminal-") + t.sessionId);
            // The click handlers hold their own copy of the id, since t refers to a list that may
            // have changed by the time of the click.
            const QString id = t.sessionId;
            connect(show, &QPushButton::clicked, this, [this, id] {
                if (model_)
                    model_->showTerminal(id);
            });
            row->addWidget(show, 0, Qt::AlignVCenter);
            QPushButton* close =
                PageKit::button(QStringLiteral("Close"), QStringLiteral("Close ") + t.name, card);
            close->setObjectName(QStringLiteral("closeTerminal-") + t.sessionId);
            connect(close, &QPushButton::clicked, this, [this, id] {
                if (model_)
                    model_->closeTerminal(id);
            });
            row->addWidget(close, 0, Qt::AlignVCenter);
            card->addContent(row);
            listLayout_->addWidget(card);
            // A child made after its parent is on view starts hidden; this shows it at once
            // instead of leaving that to the layout in a later turn.
            card->show();
            terminalCards_.append(card);
            showButtons_.append(show);
            closeButtons_.append(close);
        }
        list_->setVisible(!terminals.isEmpty());
        // The new cards' buttons come where the cards are, above the shown terminal.
        TabOrder::followLayout(this);
    }
    const auto& presentation = model_->presentation();
    // The button lists run parallel to the terminals, index for index, because they are refilled
    // together with listed_.
    for (qsizetype i = 0; i < showButtons_.size(); ++i) {
        // The shown terminal is already on view.
        const bool shown =
            presentation && i < terminals.size() && terminals[i].sessionId == presentation->sessionId;
        showButtons_[i]->setEnabled(ready && !shown);
        closeButtons_[i]->setEnabled(ready);
    }
}

// Moves the output card only when it is not yet in its place, so an ordinary redraw leaves the
// layouts alone.
void TerminalsView::placeShownCard(const QString& sessionId) {
    // The shown terminal's output sits right under its row, which names it; a terminal not
    // listed (yet) keeps the card below the list, naming it itself.
    qsizetype row = -1;
    if (listed_)
        for (qsizetype i = 0; i < listed_->size(); ++i)
            if (!sessionId.isEmpty() && listed_->at(i).sessionId == sessionId)
                row = i;
    const bool underRow = row >= 0;
    shownName_->setVisible(!underRow);
    shownCwd_->setVisible(!underRow);
    // The place is counted with the rows alone in the layout: for the second of three terminals,
    // row is 1 and the card goes to index 2. After a rebuild the card is left at index 0 with the
    // new rows behind it, which never equals a wanted index of 1 or more, so it is moved.
    const int want = underRow ? int(row) + 1 : -1;
    const int now = listLayout_->indexOf(shown_);
    if (underRow && now == want)
        return;
    // Not being in the list layout means the card already sits in the body.
    if (!underRow && now < 0)
        return;
    // The card is in one of the two layouts, and the other ignores the call. Removal comes before
    // insertion, so that the index counts without the card.
    listLayout_->removeWidget(shown_);
    bodyLayout_->removeWidget(shown_);
    if (underRow) {
        shown_->setParent(list_);
        listLayout_->insertWidget(want, shown_);
    } else {
        shown_->setParent(body_);
        bodyLayout_->insertWidget(bodyLayout_->indexOf(list_) + 1, shown_);
    }
}

QPushButton* TerminalsView::showButton(const QString& sessionId) const {
    // The object name is built from the session id in rebuildList(), and the two must agree.
    return findChild<QPushButton*>(QStringLiteral("showTerminal-") + sessionId);
}

QPushButton* TerminalsView::closeButton(const QString& sessionId) const {
    return findChild<QPushButton*>(QStringLiteral("closeTerminal-") + sessionId);
}

// Called from refresh(), which has checked model_, so it is used directly here; the callbacks run
// later and check it again.
void TerminalsView::askBeforeClosing(const QString& sessionId, const QString& program) {
    if (QMessageBox* old = closeDialog_) {
        // Cleared before close(), so that the old box's finished handler does not answer for the
        // new question.
        closeDialog_ = nullptr;
        old->close();
    }
    QString name = QStringLiteral("this terminal");
    for (const NativeTerminalStatus& t : model_->terminals())
        if (t.sessionId == sessionId)
            name = t.name;
    // With program "make" and a terminal named "build", the message begins “make” is still running
    // in build; without a program name it begins with "A program".
    const QString what = program.isEmpty() ? QStringLiteral("A program")
                                           : QStringLiteral("\u201C") + program + QStringLiteral("\u201D");
    QMessageBox* box = ConfirmationBox::open(
        this,
        {.objectName = QStringLiteral("closeTerminalDialog"),
         .title = QStringLiteral("Close ") + name + QStringLiteral("?"),
         .message = what + QStringLiteral(" is still running in ") + name +
                    QStringLiteral(". Closing the terminal ends it, and its output goes."),
         .confirm = QStringLiteral("Close Terminal"),
         .confirmObjectName = QStringLiteral("confirmCloseTerminal"),
         .cancel = QStringLiteral("Keep Open")},
        [this, sessionId] {
            if (model_)
                model_->closeTerminal(sessionId, true);
        });
    connect(box, &QMessageBox::finished, this, [this, box] {
        // A box that is no longer closeDialog_ was taken down by the page, not by the user, so the
        // model gets no answer from it.
        if (closeDialog_ != box)
            return;
        closeDialog_ = nullptr;
        closeDialogFor_.clear();
        if (model_)
            model_->keepTerminalOpen();
    });
    closeDialog_ = box;
    closeDialogFor_ = sessionId;
}

// Feeds the stream only what the model received since the last call. With 100 units already
// streamed and 130 received, fresh is 30 and the last 30 units of the output are read. If the
// output holds only 20 units, the gap cannot be filled and the text is built anew from those 20.
void TerminalsView::showOutput(const NativeTerminalPresentation& presentation) {
    const QString& output = presentation.output;
    const qint64 fresh = presentation.received - streamedUnits_;
    const bool same = streamed_ == presentation.serial && stream_;
    if (same && fresh == 0)
        return;
    streamed_ = presentation.serial;
    streamedUnits_ = presentation.received;
    if (output.isEmpty()) {
        // A new stream, so that text arriving later does not continue from anything read before.
        stream_ = std::make_unique<NativeTerminalStream>();
        output_->setPlainText(QStringLiteral("Terminal ready."));
        placeholder_ = true;
        return;
    }
    QScrollBar* bar = output_->verticalScrollBar();
    // Read before the edit, which changes the bar's range. A bar at 100 of 100 moves to the new
    // maximum afterwards; one at 40 is put back to 40.
    const bool atEnd = bar->value() >= bar->maximum();
    const int kept = bar->value();
    if (!same || fresh < 0 || fresh > output.size()) {
        // Another terminal, the same one shown anew, or more output at once than the model
        // keeps: the text is made again from what there is.
        stream_ = std::make_unique<NativeTerminalStream>();
        stream_->feed(output);
    } else {
        stream_->feed(QStringView(output).right(fresh));
    }
    const NativeTerminalStream::Change change = stream_->take();
    // The placeholder never went through the stream, so the counts of units to drop do not apply
    // to it and it is replaced as a whole.
    if (change.reset || placeholder_) {
        output_->setPlainText(change.append);
    } else {
        // The cursor's line as it was goes, then what scrolled out at the top, and the new
        // text follows. Positions count UTF-16 units, as the changes do.
        editDocumentEnds(output_->document(), change.dropFront, change.dropBack, change.append);
    }
    placeholder_ = false;
    // New output follows the end unless the user scrolled back to read.
    bar->setValue(atEnd ? bar->maximum() : kept);
}

} // namespace tevra
