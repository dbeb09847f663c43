#pragma once

#include <QWidget>

namespace tevra {

// Below the messages while the agent works: a spinner and its status, or "Working…".
class WorkingRow : public QWidget {
    Q_OBJECT

public:
    explicit WorkingRow(const QString& status, QWidget* parent = nullptr);
    static QString text(const QString& status);
};

} // namespace tevra
