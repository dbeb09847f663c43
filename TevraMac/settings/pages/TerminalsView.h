#pragma once

#include "NativeTerminalPresentation.h"
#include "NativeTerminalStatus.h"
#include "NativeTerminalText.h"
#include "RefreshingPage.h"

#include <QMessageBox>
#include <QPointer>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;

class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace tevra {

class FoldersModel;
class TerminalsModel;
class Card;
class InlineError;

// The Terminals page: the terminals the primary host keeps for the default folder, a button
// to open a new one, and the shown terminal's output (the normalised text, in a fixed-width
// font) with a command field. The terminals run in the host; the page only shows the
// model's state and calls its operations.
class TerminalsView : public RefreshingPage {
    Q_OBJECT

public:
    // `folders` chooses the main folder when there is none.
    TerminalsView(TerminalsModel* model, FoldersModel* folders, QWidget* parent = nullptr);

    QWidget* runtimeNotice() const { return notice_; }
    InlineError* errorLine() const { return error_; }
    QWidget* workspaceCard() const { return workspaceCard_; }
    QWidget* actionRow() const { return actions_; }
    QPushButton* newTerminalButton() const { return newTerminal_; }
    QPushButton* refreshButton() const { return refresh_; }
    QList<Card*> terminalCards() const { return terminalCards_; }
    Card* shownCard() const { return shown_; }
    QLabel* shownName() const { return shownName_; }
    QPlainTextEdit* output() const { return output_; }
    QWidget* inputRow() const { return inputRow_; }
    QLineEdit* commandField() const { return command_; }
    QPushButton* sendButton() const { return send_; }
    Card* selectCard() const { return select_; }
    Card* emptyCard() const { return empty_; }
    // The Show and Close buttons of a listed terminal, or null.
    QPushButton* showButton(const QString& sessionId) const;
    QPushButton* closeButton(const QString& sessionId) const;
    // The question asked before closing a terminal that still runs a program, while open.
    QMessageBox* closeDialog() const { return closeDialog_; }

protected:
    void refresh() override;

private:
    void rebuildList(const QList<NativeTerminalStatus>& terminals, bool ready);
    // Brings the shown text up to the presentation's output: only what came since the last
    // time is read, and the document changes only where the text did.
    void showOutput(const NativeTerminalPresentation& presentation);
    void placeShownCard(const QString& sessionId);
    void askBeforeClosing(const QString& sessionId, const QString& program);

    QPointer<TerminalsModel> model_;
    QPointer<FoldersModel> folders_;
    QWidget* notice_ = nullptr;
    InlineError* error_ = nullptr;
    QWidget* workspaceCard_ = nullptr;
    QWidget* body_ = nullptr;
    QVBoxLayout* bodyLayout_ = nullptr;
    QString broughtIntoView_;
    QWidget* actions_ = nullptr;
    QPushButton* newTerminal_ = nullptr;
    QPushButton* refresh_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* listLayout_ = nullptr;
    QList<Card*> terminalCards_;
    QList<QPushButton*> showButtons_;
    QList<QPushButton*> closeButtons_;
    QPointer<QMessageBox> closeDialog_;
    QString closeDialogFor_;
    std::optional<QList<NativeTerminalStatus>> listed_;
    Card* shown_ = nullptr;
    QLabel* shownName_ = nullptr;
    QLabel* shownCwd_ = nullptr;
    QPlainTextEdit* output_ = nullptr;
    // The shown terminal's output as it reaches the view: which presentation, how much of it
    // went into the stream, and the stream that turns it into the shown text. The view keeps
    // no copy of the model's output: holding one would make the model copy the whole output
    // at its next append.
    std::optional<quint64> streamed_;
    qint64 streamedUnits_ = 0;
    std::unique_ptr<NativeTerminalStream> stream_;
    bool placeholder_ = false; // "Terminal ready." stands in for output not yet there
    QWidget* inputRow_ = nullptr;
    QLineEdit* command_ = nullptr;
    QPushButton* send_ = nullptr;
    Card* select_ = nullptr;
    Card* empty_ = nullptr;
};

} // namespace tevra
