#include "TerminalsView.h"

#include "AppModel.h"
#include "Card.h"
#include "InlineError.h"
#include "NativeTerminalText.h"
#include "PageKit.h"
#include "RuntimeNotice.h"
#include "WorkspaceRequiredCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

namespace tevra {

TerminalsView::TerminalsView(AppModel* model, QWidget* parent)
    : RefreshingPage(QStringLiteral("Terminals"), parent), model_(model) {
    setObjectName(QStringLiteral("terminalsPage"));

    notice_ = new RuntimeNotice(model, this);
    addContent(notice_);
    error_ = new InlineError(QString(), this);
    error_->setObjectName(QStringLiteral("terminalError"));
    addContent(error_);
    workspaceCard_ = new WorkspaceRequiredCard(
        model, QStringLiteral("Choose a project folder to open a terminal in it."), this);
    addContent(workspaceCard_);

    auto* body = PageKit::column(Page::kSpacing);
    body_ = PageKit::holder(body, this);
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
    output_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    output_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    output_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    output_->setFont(PageKit::monoBody());
    output_->setFrameShape(QFrame::NoFrame);
    output_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    output_->document()->setDocumentMargin(12);
    output_->setFixedHeight(320);
    {
        QPalette p = output_->palette();
        QColor back(Qt::black);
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
    connect(command_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (model_)
            model_->setTerminalInput(text);
    });
    const auto submit = [this] {
        if (model_)
            model_->submitTerminalInput();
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

    watch(model_.data(), &AppModel::runtimeStateChanged);
    watch(model_.data(), &AppModel::terminalErrorChanged);
    watch(model_.data(), &AppModel::terminalsChanged);
    watch(model_.data(), &AppModel::terminalPresentationChanged);
    watch(model_.data(), &AppModel::terminalInputChanged);
    // The folder lives in the settings, which change with the connections.
    watch(model_.data(), &AppModel::connectionsChanged);
    watch(model_.data(), &AppModel::workspacesChanged);
    watch(model_.data(), &AppModel::workspaceErrorChanged);
    refreshNow();
}

void TerminalsView::refresh() {
    if (!model_)
        return;
    const bool ready = model_->runtimeState().isReady();
    const auto& error = model_->terminalError();
    error_->setError(error);

    const bool noFolder = model_->settings().workspacePath.isEmpty();
    workspaceCard_->setVisible(noFolder);
    body_->setVisible(!noFolder);
    if (noFolder)
        return;

    actions_->setEnabled(ready);
    rebuildList(model_->terminals(), ready);

    const auto& presentation = model_->terminalPresentation();
    shown_->setVisible(presentation.has_value());
    select_->setVisible(!presentation && !model_->terminals().isEmpty());
    empty_->setVisible(!presentation && model_->terminals().isEmpty());
    if (presentation) {
        shownName_->setText(presentation->name);
        shownCwd_->setText(presentation->cwd);
        const QString& output = presentation->output;
        const Rendered from{presentation->sessionId, output.size(), output.right(256)};
        if (renderedFrom_ != from) {
            renderedFrom_ = from;
            setOutput(output.isEmpty() ? QStringLiteral("Terminal ready.")
                                       : NativeTerminalText::normalize(output));
        }
    } else {
        renderedFrom_.reset();
    }
    if (command_->text() != model_->terminalInput())
        command_->setText(model_->terminalInput());
    send_->setEnabled(!model_->terminalInput().isEmpty());
    inputRow_->setEnabled(ready);
}

void TerminalsView::rebuildList(const QList<NativeTerminalStatus>& terminals, bool ready) {
    if (listed_ != terminals) {
        listed_ = terminals;
        for (Card* card : std::as_const(terminalCards_)) {
            listLayout_->removeWidget(card);
            card->hide();
            card->deleteLater();
        }
        terminalCards_.clear();
        showButtons_.clear();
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
            const QString id = t.sessionId;
            connect(show, &QPushButton::clicked, this, [this, id] {
                if (model_ && model_->supervisor())
                    model_->supervisor()->sendRequest(QStringLiteral("terminal.present"),
                                                      {{QStringLiteral("id"), id}});
            });
            row->addWidget(show, 0, Qt::AlignVCenter);
            card->addContent(row);
            listLayout_->addWidget(card);
            card->show();
            terminalCards_.append(card);
            showButtons_.append(show);
        }
        list_->setVisible(!terminals.isEmpty());
    }
    for (QPushButton* b : std::as_const(showButtons_))
        b->setEnabled(ready);
}

void TerminalsView::setOutput(const QString& text) {
    if (text == shownText_)
        return;
    QScrollBar* bar = output_->verticalScrollBar();
    const bool atEnd = bar->value() >= bar->maximum();
    const int kept = bar->value();
    if (!shownText_.isEmpty() && text.size() > shownText_.size() && text.startsWith(shownText_)) {
        // Output that only grew: the new part is added, the document is not laid out anew.
        QTextCursor end(output_->document());
        end.movePosition(QTextCursor::End);
        end.insertText(text.mid(shownText_.size()));
    } else {
        output_->setPlainText(text);
    }
    shownText_ = text;
    // New output follows the end unless the user scrolled back to read.
    bar->setValue(atEnd ? bar->maximum() : kept);
}

} // namespace tevra
