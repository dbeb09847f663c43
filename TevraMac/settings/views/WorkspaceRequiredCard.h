#pragma once

#include "Card.h"

#include <QPointer>

namespace tevra {

class FoldersModel;

// Asks the user to choose the default project folder: a heading, the caller's detail line
// and the button that opens the folder chooser.
class WorkspaceRequiredCard : public Card {
    Q_OBJECT

public:
    WorkspaceRequiredCard(FoldersModel* model, const QString& detail, QWidget* parent = nullptr);

private:
    QPointer<FoldersModel> model_;
};

} // namespace tevra
