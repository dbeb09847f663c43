#include "Page.h"

#include "PageTitle.h"
#include "ViewStyle.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace tevra {

namespace {
// The stack's own items before the sections: the title and the divider.
constexpr int kLeadingItems = 2;
} // namespace

Page::Page(const QString& title, QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The page's controls take the keyboard, not the scrolling area around them; a control
    // reached with Tab is scrolled into sight (QScrollArea::focusNextPrevChild).
    setFocusPolicy(Qt::NoFocus);
    setBackgroundRole(QPalette::Window);

    body_ = new QWidget;
    body_->setObjectName(QStringLiteral("pageBody"));
    body_->setBackgroundRole(QPalette::Window);
    body_->setAutoFillBackground(true);

    stack_ = new QVBoxLayout(body_);
    stack_->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    stack_->setSpacing(kSpacing);
    stack_->setAlignment(Qt::AlignTop);

    title_ = new PageTitle(title, body_);
    stack_->addWidget(title_);

    auto* line = new QFrame(body_);
    line->setObjectName(QStringLiteral("pageDivider"));
    line->setFrameShape(QFrame::NoFrame);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette p = line->palette();
    p.setColor(QPalette::Window, ViewStyle::separator(palette()));
    line->setPalette(p);
    divider_ = line;
    stack_->addWidget(divider_);

    setWidget(body_);
}

QString Page::title() const {
    // The title's accessible name is always the title as given.
    return title_->accessibleName();
}

void Page::setTitle(const QString& title) {
    ViewStyle::setText(title_, title);
    title_->setAccessibleName(title);
}

void Page::addContent(QWidget* section) {
    if (section)
        stack_->addWidget(section);
}

void Page::addContent(QLayout* section) {
    if (section)
        stack_->addLayout(section);
}

void Page::insertContent(int index, QWidget* section) {
    if (!section)
        return;
    const int at = std::clamp(index, 0, contentCount()) + kLeadingItems;
    stack_->insertWidget(at, section);
}

int Page::contentCount() const {
    return stack_->count() - kLeadingItems;
}

} // namespace tevra
