#pragma once

#include "Card.h"

#include <QPointer>

namespace tevra {

class AppModel;

// Asks the user to choose the default project folder: a heading, the caller's detail line
// and the button that opens the folder chooser.
class WorkspaceRequiredCard : public Card {
    Q_OBJECT

public:
    WorkspaceRequiredCard(AppModel* model, const QString& detail, QWidget* parent = nullptr);

private:
    QPointer<AppModel> model_;
};

} // namespace tevra
