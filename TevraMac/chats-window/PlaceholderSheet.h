#pragma once

#include <QDialog>

namespace tevra {

// A sheet whose view is not part of this build: it says so and closes.
class PlaceholderSheet : public QDialog {
    Q_OBJECT

public:
    PlaceholderSheet(const QString& title, QWidget* parent = nullptr);
};

} // namespace tevra
