/*
 * Builds the row of one message: a user bubble, a system line or an answer column, chosen by the
 * message's kind in the constructor. The builders read the row's own copy of the data, and an
 * answer also keeps its column layout and the parts that others are placed among. New data comes
 * in through `update`, which either changes an answer's text, changed files and next steps in
 * place or refuses, so that the caller makes a new row. When the attachments or the file list
 * change height, the row passes it on as `contentChanged`.
 */
#include "MessageRow.h"

#include "ChatTime.h"
#include "FileChangesView.h"
#include "HintAtOwnWidth.h"
#include "MarkdownView.h"
#include "MessageAttachmentsView.h"
#include "NextStepsView.h"
#include "SymbolIcons.h"
#include "TevraPalette.h"
#include "TextBlockView.h"
#include "ViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace tevra {

namespace {

constexpr int kUserLeading = 60, kUserMax = 560, kAnswerMax = 760;

// A rounded shape behind its one child, padded.
class Bubble : public QWidget {
public:
    // The child is reparented here, so callers may make it without a parent; the bubble then owns
    // it and places it by hand, with no layout.
    Bubble(QWidget* child, QColor fill, int padH, int padV, double radius, QWidget* parent)
        : QWidget(parent), child_(child), fill_(fill), padH_(padH), padV_(padV), radius_(radius) {
        child->setParent(this);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    bool hasHeightForWidth() const override { return true; }
    // The child's height at the width left between the pads, plus the pads above and below. With
    // pads of 12 and 8, a width of 200 asks the child at 176 and adds 16. The `max` keeps the
    // child's width at 1 or more when the pads take it all.
    int heightForWidth(int w) const override {
        return child_->heightForWidth(std::max(1, w - 2 * padH_)) + 2 * padV_;
    }
    QSize sizeHint() const override {
        const int w = child_->sizeHint().width() + 2 * padH_;
        return {w, heightForWidth(w)};
    }
    QSize minimumSizeHint() const override { return {2 * padH_ + 20, heightForWidth(2 * padH_ + 20)}; }

protected:
    // Must take off the same pads as `heightForWidth`, or the child gets a different width from
    // the one its height was worked out for.
    void resizeEvent(QResizeEvent*) override {
        child_->setGeometry(padH_, padV_, std::max(1, width() - 2 * padH_),
                            std::max(1, height() - 2 * padV_));
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), radius_, radius_);
        p.fillPath(shape, fill_);
    }

private:
    QWidget* child_;
    QColor fill_;
    int padH_, padV_;
    double radius_;
};

// A column whose size hint is as tall as it is at the width it has.
class AnswerColumn : public QWidget {
public:
    using QWidget::QWidget;
    QSize sizeHint() const override {
        if (const std::optional<QSize> hint = hintAtOwnWidth(*this))
            return *hint;
        return QWidget::sizeHint();
    }
};

// The symbol's name doubles as the object name. The pixmap is made for the parent's pixel ratio at
// this moment, so the parent must not be null.
QLabel* symbolLabel(const QString& name, int side, const QColor& colour, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setPixmap(SymbolIcons::pixmap(name, side, colour, parent->devicePixelRatioF()));
    return l;
}

QLabel* coloured(QLabel* label, const QColor& colour) {
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
    return label;
}

} // namespace

QString MessageRow::errorText(const ChatMessage& message) {
    return QStringLiteral("Not sent: ") + message.error().value_or(QStringLiteral("unknown error"));
}

QString MessageRow::answerErrorText(const ChatMessage& message) {
    return message.error().value_or(QStringLiteral("The agent stopped with an error."));
}

// A user message whose origin is `desktop` may use absolute paths with no further condition; any
// other message needs both `keptOnThisMac` and a received folder, which `absoluteRoot` then names.
bool MessageRow::allowsAbsolute(const MessageRowData& data) {
    if (data.kind() == MessageRowData::Kind::user && data.message.origin == QStringLiteral("desktop"))
        return true;
    // A remote chat's other paths only inside the folder of files received from it.
    return data.keptOnThisMac && data.receivedFolder.has_value();
}

// Read this together with `allowsAbsolute`, as no value stands for two cases: no folder to stay
// inside when that returns true, and no absolute paths at all when it returns false.
std::optional<QString> MessageRow::absoluteRoot(const MessageRowData& data) {
    if (data.kind() == MessageRowData::Kind::user && data.message.origin == QStringLiteral("desktop"))
        return std::nullopt;
    return data.keptOnThisMac ? data.receivedFolder : std::nullopt;
}

MessageRow::MessageRow(const MessageRowData& data, VoiceNotePlayer* player, QWidget* parent,
                       const VoiceNoteViewFactory& voiceNote)
    : QWidget(parent), data_(data) {
    setObjectName(QStringLiteral("messageRow"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // A row draws nothing itself (its parts do): grown taller, only the new part is drawn.
    setAttribute(Qt::WA_StaticContents);
    // One builder runs, once, and sets the row's layout. Parts it doesn't make stay null, which
    // `update` and the place methods test for.
    switch (data.kind()) {
    case MessageRowData::Kind::user:
        buildUser(player, voiceNote);
        break;
    case MessageRowData::Kind::system:
        buildSystem();
        break;
    case MessageRowData::Kind::answer:
        buildAnswer();
        break;
    }
}

int MessageRow::heightForWidth(int width) const {
    return layout() ? layout()->totalHeightForWidth(width) : 0;
}

bool MessageRow::update(const MessageRowData& data) {
    // Equality leaves out `voiceNoteURL`, so data that differs only there is answered with true
    // and the row keeps what it holds.
    if (data == data_)
        return true;
    // Only an answer that already has a markdown view and still has text can change in place. One
    // that started empty has no view, so its first text asks for a new row; so does a text that
    // becomes empty.
    if (data.kind() != MessageRowData::Kind::answer || data_.kind() != MessageRowData::Kind::answer ||
        !markdown_ || data.message.text.isEmpty())
        return false;
    // Everything but the text, its update time, a status the row does not draw (streaming,
    // done), the changed files and the next steps as it was: those change in place, so a
    // reader's selection in the text outlives the stream and the agent's stop.
    MessageRowData same = data;
    // Each field that may change is set back to its old value in a copy; whatever still differs is
    // a change the row can't take. A longer text passes, a new attachment doesn't.
    same.message.text = data_.message.text;
    same.message.updatedAt = data_.message.updatedAt;
    // A failed message draws an error line, so a status going to or from failed is left to differ
    // and asks for a new row.
    if (!data.message.isFailed() && !data_.message.isFailed()) {
        same.message.setStatus(data_.message.status());
        same.message.setStatusText(data_.message.statusText());
    }
    same.message.setFileChanges(data_.message.fileChanges());
    same.message.setActions(data_.message.actions());
    same.showActions = data_.showActions;
    if (!(same == data_))
        return false;
    // The three flags compare with the old data, so they must be worked out before `data_` is
    // replaced; the place methods then read the new `data_`.
    const bool textChanged = !MessageRowData::sameString(data.message.text, data_.message.text);
    const bool filesChanged = data.message.fileChanges() != data_.message.fileChanges();
    const bool stepsChanged =
        data.showActions != data_.showActions || data.message.actions() != data_.message.actions();
    data_ = data;
    if (textChanged)
        markdown_->setText(data.message.text);
    if (filesChanged)
        placeFileChanges();
    // Made again after new changed files too, so the keyboard meets the parts top to bottom
    // (a row's Tab stops follow the order its parts were made in).
    if (stepsChanged || filesChanged)
        placeNextSteps();
    // The new height is asked for at once, not level by level as the layouts' turns come.
    if (QWidget* column = markdown_->parentWidget(); column && column != this)
        column->updateGeometry();
    updateGeometry();
    return true;
}

// Fills `timeSymbols_` and `timeText_` on the way, adding to the symbols without clearing them, so
// it must run once for a row. A user's call turn that is still sending reads phone, clock, time;
// an answer gets no clock.
QWidget* MessageRow::timeLine(bool user, QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setObjectName(QStringLiteral("timeLine"));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    const QColor secondary = ViewStyle::secondary(palette());
    if (data_.message.callTurn()) {
        row->addWidget(symbolLabel(QStringLiteral("phone.fill"), 10, secondary, line));
        timeSymbols_ << QStringLiteral("phone.fill");
    }
    if (user && data_.message.isSending()) {
        row->addWidget(symbolLabel(QStringLiteral("clock"), 10, secondary, line));
        timeSymbols_ << QStringLiteral("clock");
    }
    timeText_ = ChatTime::bubbleLabel(data_.message.createdAt, QLocale());
    row->addWidget(coloured(ViewStyle::label(timeText_, ViewStyle::caption2(), line), secondary));
    return line;
}

void MessageRow::addAttachments(QLayout* layout, Qt::Alignment alignment) {
    if (data_.message.attachments().isEmpty())
        return;
    attachments_ = new MessageAttachmentsView(data_.message.attachments(), data_.folder,
                                              allowsAbsolute(data_), alignment, absoluteRoot(data_), this);
    connect(attachments_, &MessageAttachmentsView::contentChanged, this, [this] {
        updateGeometry();
        emit contentChanged();
    });
    // The cast needs a box layout; both builders pass their vertical stack. Adding the view also
    // moves it from the row to the stack's widget.
    static_cast<QBoxLayout*>(layout)->addWidget(attachments_, 0, alignment);
}

void MessageRow::buildUser(VoiceNotePlayer* player, const VoiceNoteViewFactory& voiceNote) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addSpacing(kUserLeading);
    row->addStretch(1);
    auto* column = new QWidget(this);
    column->setObjectName(QStringLiteral("userColumn"));
    column->setMaximumWidth(kUserMax);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    // Needs the note, its location, a player and a factory; with one missing, or a factory that
    // returns null, the row goes on without a voice note.
    if (data_.voiceNote && data_.voiceNoteURL && player && voiceNote) {
        voiceNoteView_ = voiceNote(*data_.voiceNote, *data_.voiceNoteURL, player, column);
        if (voiceNoteView_)
            stack->addWidget(voiceNoteView_, 0, Qt::AlignRight);
    }
    if (!data_.message.text.isEmpty()) {
        bubble_ = new TextBlockView;
        bubble_->setObjectName(QStringLiteral("userBubbleText"));
        bubble_->setPlainText(data_.message.text, ViewStyle::body(), Qt::white);
        bubble_->setAccessibleName(data_.message.text);
        auto* bubble = new Bubble(bubble_, TevraPalette::rust(), 12, 8, 14, column);
        bubble->setObjectName(QStringLiteral("userBubble"));
        // Its own width: a wider part under it (an error line) must not stretch it.
        stack->addWidget(bubble, 0, Qt::AlignRight);
    }
    addAttachments(stack, Qt::AlignRight);
    stack->addWidget(timeLine(true, column), 0, Qt::AlignRight);
    if (data_.message.isFailed()) {
        auto* line = new QWidget(column);
        line->setObjectName(QStringLiteral("errorLine"));
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(6);
        const QColor red = ViewStyle::red();
        h->addWidget(symbolLabel(QStringLiteral("exclamationmark.circle.fill"), 12, red, line));
        auto* text = coloured(ViewStyle::label(errorText(data_.message), ViewStyle::caption(), line), red);
        text->setObjectName(QStringLiteral("errorText"));
        text->setMaximumWidth(kUserMax - 80);
        h->addWidget(text);
        if (data_.message.isLocal()) {
            auto* retry = new QPushButton(QStringLiteral("Retry"), line);
            retry->setObjectName(QStringLiteral("retry"));
            retry->setFlat(true);
            retry->setCursor(Qt::PointingHandCursor);
            retry->setFont(ViewStyle::caption());
            retry->setStyleSheet(QStringLiteral("QPushButton { border: none; color: #1f6fd1; padding: 0; }"));
            // Sends the message as `data_` holds it at the press, not a copy made when the button
            // was built.
            connect(retry, &QPushButton::clicked, this, [this] { emit retryPressed(data_.message); });
            h->addWidget(retry);
        }
        stack->addWidget(line, 0, Qt::AlignRight);
    }
    row->addWidget(column, 0);
}

void MessageRow::buildSystem() {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    auto* text = new TextBlockView;
    text->setObjectName(QStringLiteral("systemText"));
    text->setPlainText(data_.message.text, ViewStyle::caption(), ViewStyle::secondary(palette()),
                       Qt::AlignHCenter);
    auto* bubble = new Bubble(text, ViewStyle::faded(ViewStyle::primary(palette()), 0.05), 10, 5, 9, this);
    bubble->setObjectName(QStringLiteral("systemLine"));
    bubble->setMaximumWidth(kAnswerMax);
    row->addWidget(bubble);
    row->addStretch(1);
}

void MessageRow::buildAnswer() {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto* column = new AnswerColumn(this);
    column->setObjectName(QStringLiteral("answerColumn"));
    column->setMaximumWidth(kAnswerMax);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    column->setAttribute(Qt::WA_StaticContents);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    // Kept for the two place methods, which use it here and again from `update`, so it must be set
    // before the first of them runs.
    answerStack_ = stack;
    if (!data_.message.text.isEmpty()) {
        markdown_ = new MarkdownView(data_.message.text, column);
        stack->addWidget(markdown_);
    }
    addAttachments(stack, Qt::AlignLeft);
    placeFileChanges();
    if (data_.message.isFailed()) {
        auto* line = new QWidget(column);
        line->setObjectName(QStringLiteral("answerError"));
        errorLine_ = line;
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(6);
        const QColor red = ViewStyle::red();
        h->addWidget(symbolLabel(QStringLiteral("exclamationmark.triangle.fill"), 14, red, line), 0,
                     Qt::AlignTop);
        auto* text = new TextBlockView(line);
        text->setObjectName(QStringLiteral("answerErrorText"));
        text->setPlainText(answerErrorText(data_.message), ViewStyle::body(), red);
        h->addWidget(text, 1);
        stack->addWidget(line);
    }
    // The time line is in the stack first; `placeNextSteps` then looks up its index and slips the
    // steps in before it, the same way it does on a later update.
    timeLine_ = timeLine(false, column);
    stack->addWidget(timeLine_, 0, Qt::AlignLeft);
    placeNextSteps();
    row->addWidget(column, 1);
    row->addStretch(0);
}

namespace {
// Takes a part out of its row (it goes once the event loop comes round).
template <typename Part> void takeOut(QVBoxLayout* stack, Part*& part) {
    if (!part)
        return;
    // Out of the layout first, so indexes looked up next don't count it; hidden, as it lives on
    // until the event loop deletes it. `part` is a reference, so the row's own pointer becomes
    // null and the old part isn't reached again.
    stack->removeWidget(part);
    part->hide();
    part->deleteLater();
    part = nullptr;
}
} // namespace

// An answer's parts go in this order: text, attachments, changed files, error, next steps,
// time line. The changed files go before the first part of those that follow them.
void MessageRow::placeFileChanges() {
    takeOut(answerStack_, fileChanges_);
    if (data_.message.fileChanges().isEmpty())
        return;
    QWidget* column = answerStack_->parentWidget();
    fileChanges_ = new FileChangesView(data_.message.fileChanges(), column);
    connect(fileChanges_, &FileChangesView::expandedChanged, this, [this] {
        updateGeometry();
        emit contentChanged();
    });
    int at = answerStack_->count();
    // The list runs in the order the parts stand in the stack, so the first that exists marks the
    // place. With only text and a time line, the time line's index is 1 and the files go between
    // them; on the first build none of the three exists yet, and `count` puts the files last.
    for (QWidget* after : {errorLine_, static_cast<QWidget*>(nextSteps_), timeLine_}) {
        if (after) {
            at = answerStack_->indexOf(after);
            break;
        }
    }
    answerStack_->insertWidget(at, fileChanges_);
    // Shown now, not on the layout's later turn, so the row's height counts it at once.
    fileChanges_->setVisible(true);
}

void MessageRow::placeNextSteps() {
    // The old steps go even when no new ones follow, as when `showActions` turns off.
    takeOut(answerStack_, nextSteps_);
    if (!data_.showActions || data_.message.actions().isEmpty())
        return;
    nextSteps_ = new NextStepsView(data_.message.actions(), answerStack_->parentWidget());
    connect(nextSteps_, &NextStepsView::actionPressed, this, &MessageRow::actionPressed);
    // The time line's index is taken after the old steps have left, so it is right for the new
    // ones. A stack of text, files and time line gives 2, just after the files.
    answerStack_->insertWidget(timeLine_ ? answerStack_->indexOf(timeLine_) : answerStack_->count(),
                               nextSteps_);
    nextSteps_->setVisible(true);
}

} // namespace tevra
