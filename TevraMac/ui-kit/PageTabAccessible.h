#pragma once

class QAbstractButton;

namespace tevra {

// A checkable button that picks which page or folder is shown (a settings sidebar row, a
// folder rail item) speaks to a screen reader as a page tab that is selected, not as a
// check box that is checked. Call from the button class's constructor, before anything
// asks for its accessible interface.
void makePageTab(QAbstractButton* button);

} // namespace tevra
