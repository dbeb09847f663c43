#pragma once

#include "EmptyState.h"

#include <functional>

namespace tevra {

// The account has no project yet: add a folder of this Mac, or connect a computer.
class NoProjectsView : public EmptyState {
    Q_OBJECT

public:
    NoProjectsView(std::function<void()> onAddFolder, std::function<void()> onConnectComputer,
                   QWidget* parent = nullptr);
};

} // namespace tevra
