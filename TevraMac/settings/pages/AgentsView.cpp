/*
 * Ties the Agents page to its model. The constructor builds all parts once, with one card for each
 * id it was given, connects edits and clicks to the model, watches the model's signals and ends
 * with refreshNow(). refresh() then reads the model as a whole and hands the values to the error
 * line, the sign-in card, the agent cards and the path fields, so no signal needs a handler of its
 * own. The set of cards stays fixed afterwards; only their contents change.
 */
#include "AgentsView.h"

#include "AgentCard.h"
#include "AgentsModel.h"
#include "Card.h"
#include "DesktopServices.h"
#include "DisclosureButton.h"
#include "GuiDesktopServices.h"
#include "InlineError.h"
#include "PageKit.h"
#include "PrimaryHost.h"
#include "RuntimeNotice.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tevra {

namespace {

// The opener used when the page is given none. The address is passed on fully percent-encoded, so
// that blanks and other special characters in it survive as text.
void openWithDesktop(const QUrl& url) {
    GuiDesktopServices::installedOrLive()->openURL(url.toString(QUrl::FullyEncoded));
}

} // namespace

AgentsView::AgentsView(AgentsModel* model, QStringList providerIDs, UrlOpener opener, QWidget* parent)
    : RefreshingPage(QStringLiteral("Agents"), parent), model_(model), providerIDs_(std::move(providerIDs)) {
    setObjectName(QStringLiteral("agentsPage"));
    addContent(PageKit::secondary(
        PageKit::wrapping(QStringLiteral("Authorize each CLI agent you want to use on this computer."),
                          PageKit::body(), this)));
    notice_ = new RuntimeNotice(model ? &model->host() : nullptr, this);
    addContent(notice_);
    error_ = new InlineError(QString(), this);
    error_->setObjectName(QStringLiteral("agentError"));
    addContent(error_);
    // The sign-in card ignores a click when its opener is empty, so an empty one is replaced here
    // by the desktop's handler.
    login_ = new AgentLoginCard(model, opener ? std::move(opener) : UrlOpener(&openWithDesktop), this);
    addContent(login_);
    // The cards stand in the order of the ids. An id given twice would get two cards, and
    // agentCard() would find the first.
    for (const QString& id : std::as_const(providerIDs_)) {
        auto* card = new AgentCard(model, id, this);
        addContent(card);
        cards_.append(card);
    }

    auto* paths = new Card(this);
    paths->setObjectName(QStringLiteral("agentPathsCard"));
    pathsToggle_ = new DisclosureButton(QStringLiteral("Custom CLI locations"), paths);
    pathsToggle_->setObjectName(QStringLiteral("customCLILocations"));
    pathsToggle_->setFont(PageKit::body());
    paths->addContent(pathsToggle_);

    auto* content = PageKit::column(12);
    content->setContentsMargins(0, 12, 0, 0);
    pathsContent_ = PageKit::holder(content, paths);
    content->addWidget(PageKit::secondary(PageKit::wrapping(
        QStringLiteral(
            "Tevra finds installed agents automatically. Set an absolute path only if an agent cannot "
            "be found."),
        PageKit::caption(), pathsContent_)));
    // Makes one path field and adds it below the earlier ones. The placeholder disappears once
    // there is text, so it is also set as the accessible name, which stays.
    const auto field = [this, content](const QString& placeholder, const QString& id) {
        auto* f = new QLineEdit(pathsContent_);
        f->setObjectName(QStringLiteral("cliPath-") + id);
        f->setPlaceholderText(placeholder);
        f->setAccessibleName(placeholder);
        content->addWidget(f);
        return f;
    };
    claudePath_ = field(QStringLiteral("Claude executable"), QStringLiteral("claude"));
    codexPath_ = field(QStringLiteral("Codex executable"), QStringLiteral("codex"));
    copilotPath_ = field(QStringLiteral("Copilot executable"), QStringLiteral("copilot"));
    savePaths_ = PageKit::button(QStringLiteral("Save paths and recheck"), {}, pathsContent_);
    savePaths_->setObjectName(QStringLiteral("saveCLIPaths"));
    auto* saveRow = PageKit::row();
    saveRow->addWidget(savePaths_);
    saveRow->addStretch(1);
    content->addLayout(saveRow);
    paths->addContent(pathsContent_);
    addContent(paths);

    pathsToggle_->setContent(pathsContent_);
    // The model gets the text with each edit. The save button therefore passes nothing; the model
    // already holds all three paths.
    connect(claudePath_, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (model_)
            model_->setClaudeCLIPath(t);
    });
    connect(codexPath_, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (model_)
            model_->setCodexCLIPath(t);
    });
    connect(copilotPath_, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (model_)
            model_->setCopilotCLIPath(t);
    });
    connect(savePaths_, &QPushButton::clicked, this, [this] {
        if (model_)
            model_->saveCLISettings();
    });

    // These signals are what brings the page up to date. A value newly read in refresh() or in one
    // of the cards needs its signal here as well, or it stays stale until something else changes.
    watch(model ? &model->host() : nullptr, &PrimaryHost::runtimeStateChanged);
    watch(model_.data(), &AgentsModel::errorChanged);
    watch(model_.data(), &AgentsModel::loginPresentationChanged);
    watch(model_.data(), &AgentsModel::agentsChanged);
    watch(model_.data(), &AgentsModel::installingChanged);
    watch(model_.data(), &AgentsModel::signingOutChanged);
    watch(model_.data(), &AgentsModel::claudeLoginCodeChanged);
    watch(model_.data(), &AgentsModel::claudeCLIPathChanged);
    watch(model_.data(), &AgentsModel::codexCLIPathChanged);
    watch(model_.data(), &AgentsModel::copilotCLIPathChanged);
    refreshNow();
}

// Null when no card was made for the id.
AgentCard* AgentsView::agentCard(const QString& id) const {
    for (AgentCard* c : cards_)
        if (c->id() == id)
            return c;
    return nullptr;
}

// Knows the three agents that have a path field, whatever ids the page was given for its cards.
// Any other id gives null.
QLineEdit* AgentsView::pathField(const QString& id) const {
    if (id == QLatin1String("claude"))
        return claudePath_;
    if (id == QLatin1String("codex"))
        return codexPath_;
    if (id == QLatin1String("copilot"))
        return copilotPath_;
    return nullptr;
}

// Once the model is gone the page keeps what it showed last.
void AgentsView::refresh() {
    if (!model_)
        return;
    const auto& error = model_->error();
    error_->setError(error);
    const auto& presentation = model_->loginPresentation();
    // Without a running presentation the card is hidden and keeps its old contents, which the next
    // update() replaces.
    login_->setVisible(presentation.has_value());
    if (presentation)
        login_->update(*presentation);
    for (AgentCard* card : std::as_const(cards_))
        card->update();
    // An edit goes to the model and its change signal comes back here. Writing the same text again
    // would throw the cursor to the end while the user types, so equal texts are left alone.
    const auto sync = [](QLineEdit* f, const QString& text) {
        if (f->text() != text)
            f->setText(text);
    };
    sync(claudePath_, model_->claudeCLIPath());
    sync(codexPath_, model_->codexCLIPath());
    sync(copilotPath_, model_->copilotCLIPath());
}

} // namespace tevra
