#pragma once

#include "EmptyState.h"

namespace tevra {

// There are projects, but no chat is chosen.
class NoChatSelectedView : public EmptyState {
    Q_OBJECT

public:
    explicit NoChatSelectedView(QWidget* parent = nullptr);
};

} // namespace tevra
