#pragma once

#include "EmptyState.h"

#include <QPointer>

namespace tevra {

class FoldersModel;

// Folders-only mode without a project folder yet: choose the first one.
class NoConnectionView : public EmptyState {
    Q_OBJECT

public:
    explicit NoConnectionView(FoldersModel* model, QWidget* parent = nullptr);

private:
    QPointer<FoldersModel> model_;
};

} // namespace tevra
