#pragma once

#include <QWidget>

#include <optional>

class QLabel;

namespace tevra {

// A one-message error line: a warning symbol beside its first line and the message, both in
// red. The message is plain text, selectable, and wraps onto as many lines as it needs. The
// symbol is painted, not a widget, so screen readers hear only the message.
class InlineError : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSpacing = 8;

    explicit InlineError(const QString& message = {}, QWidget* parent = nullptr);

    QString message() const;
    void setMessage(const QString& message);
    // Shows the message, or hides the error when there is none.
    void setError(const std::optional<QString>& message);
    QLabel* messageLabel() const { return text_; }

    // With a maximum width set, the preferred width is the message's on one line up to that
    // maximum, so a layout can centre the error under centred content.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    double symbolSide() const;
    void applyColour();

    QLabel* text_ = nullptr;
    QString message_; // as given; the label draws it as host text
};

} // namespace tevra
