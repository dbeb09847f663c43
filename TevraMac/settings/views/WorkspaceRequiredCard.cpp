/*
 * Stacks a heading with a folder symbol, the caller's detail text and a button, all built in the
 * constructor. The button hands the choice to the folders model, and the card itself keeps no
 * result.
 */
#include "WorkspaceRequiredCard.h"

#include "FoldersModel.h"
#include "SymbolIcons.h"
#include "ViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace tevra {

namespace {
const QString kHeading = QStringLiteral("Choose a project folder");
const QString kButton = QStringLiteral("Choose folder…");
} // namespace

WorkspaceRequiredCard::WorkspaceRequiredCard(FoldersModel* model, const QString& detail, QWidget* parent)
    : Card(parent), model_(model) {
    setObjectName(QStringLiteral("workspaceRequiredCard"));
    const QPalette pal = palette();

    auto* heading = new QHBoxLayout;
    heading->setContentsMargins(0, 0, 0, 0);
    heading->setSpacing(6);
    const QFont font = ViewStyle::headline();
    auto* symbol = new QLabel(this);
    // The symbol's size follows from the heading's font, so the two scale together.
    const double side = SymbolIcons::sideForPointSize(font.pixelSize());
    symbol->setPixmap(
        SymbolIcons::pixmap(QStringLiteral("folder"), side, ViewStyle::primary(pal), devicePixelRatioF()));
    // A fractional side is rounded up so the label does not clip the symbol: 16.2 gives 17.
    symbol->setFixedSize(int(std::ceil(side)), int(std::ceil(side)));
    heading->addWidget(symbol, 0, Qt::AlignVCenter);
    heading->addWidget(ViewStyle::label(kHeading, font, this), 0, Qt::AlignVCenter);
    heading->addStretch(1);
    addContent(heading);

    QLabel* detailLabel = ViewStyle::wrapping(detail, ViewStyle::body(), this);
    detailLabel->setObjectName(QStringLiteral("workspaceRequiredDetail"));
    // Starts from the label's own palette so that only the text colour changes.
    QPalette p = detailLabel->palette();
    p.setColor(QPalette::WindowText, ViewStyle::secondary(pal));
    detailLabel->setPalette(p);
    addContent(detailLabel);

    auto* choose = new QPushButton(ViewStyle::menuText(kButton), this);
    choose->setObjectName(QStringLiteral("chooseWorkspace"));
    choose->setAccessibleName(kButton);
    choose->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The model is held by a guarded pointer, so a click after it is destroyed does nothing.
    connect(choose, &QPushButton::clicked, this, [this] {
        if (model_)
            model_->chooseWorkspace();
    });
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(choose);
    // Takes the spare width, leaving the fixed-size button at the left.
    line->addStretch(1);
    addContent(line);
}

} // namespace tevra
