#pragma once

#include "ControlPill.h"

#include <QFrame>

#include <functional>

class QScrollArea;

namespace tevra {

class ControlPillRow;

// The popover of a control pill: heading, rows (in a 360-high scroll area from 10 rows
// on) and an optional footer note, 300 wide, opened above the pill.
class ControlPillMenu : public QFrame {
    Q_OBJECT

public:
    static constexpr int kWidth = 300;
    static constexpr int kScrollHeight = 360;
    static constexpr int kScrollFrom = 10;

    ControlPillMenu(const QString& title, const QList<ControlPill::Option>& options,
                    const std::optional<QString>& footer, const QString& identifier,
                    std::function<void(const ControlPill::Option&)> picked, QWidget* parent = nullptr);

    QList<ControlPillRow*> rows() const { return rows_; }
    QScrollArea* scroll() const { return scroll_; }
    // Placed so that its bottom edge touches the anchor's top edge.
    void showAbove(QWidget* anchor);

signals:
    void closed();

protected:
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QList<ControlPillRow*> rows_;
    QScrollArea* scroll_ = nullptr;
};

} // namespace tevra
