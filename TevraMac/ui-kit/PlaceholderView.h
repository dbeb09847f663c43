#pragma once

#include <QWidget>

namespace tevra {

// A plain area that says that what belongs here is not part of this build yet.
class PlaceholderView : public QWidget {
    Q_OBJECT

public:
    explicit PlaceholderView(const QString& text, QWidget* parent = nullptr);
};

} // namespace tevra
