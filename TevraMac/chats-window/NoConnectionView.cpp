/*
 * Fills an EmptyState with the invitation to choose a first project folder and adds one button,
 * whose click is handed on to FoldersModel.
 */
#include "NoConnectionView.h"

#include "FoldersModel.h"
#include "TevraPalette.h"
#include "ViewStyle.h"

#include <QPushButton>

namespace tevra {

namespace {

EmptyState::Content content() {
    EmptyState::Content c;
    c.symbol = QStringLiteral("folder.badge.plus");
    c.symbolColour = TevraPalette::rust();
    c.title = QStringLiteral("Choose a project folder");
    c.titleFont = ViewStyle::font(17, QFont::DemiBold);
    c.explanation =
        QStringLiteral("Your agents work in it, and your phone connects to it. You can add more folders "
                       "later with New connection.");
    c.maxWidth = 440;
    c.spacing = 12;
    return c;
}

} // namespace

NoConnectionView::NoConnectionView(FoldersModel* model, QWidget* parent)
    : EmptyState(content(), parent), model_(model) {
    QPushButton* choose = addButton(QStringLiteral("Choose folder\u2026"));
    connect(choose, &QPushButton::clicked, this, [this] {
        // The QPointer turns null when the model is destroyed, so a click after that, or with no
        // model given, does nothing.
        if (model_)
            model_->chooseWorkspace();
    });
}

} // namespace tevra
