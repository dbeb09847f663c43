#pragma once

#include "EmptyState.h"

#include <QPointer>

namespace tevra {

class AppModel;

// Folders-only mode without a project folder yet: choose the first one.
class NoConnectionView : public EmptyState {
    Q_OBJECT

public:
    explicit NoConnectionView(AppModel* model, QWidget* parent = nullptr);

private:
    QPointer<AppModel> model_;
};

} // namespace tevra
