#pragma once

#include <QWidget>

class QPushButton;
class QScrollArea;

namespace tevra {

class TextBlockView;

// A fenced code block: its language and a copy button over the code, which never wraps
// and scrolls sideways inside the block. "Copied" shows for 1.5 s after each press.
class CodeBlockView : public QWidget {
    Q_OBJECT

public:
    static constexpr int copiedMs = 1500;

    CodeBlockView(const QString& language, const QString& code, QWidget* parent = nullptr);

    const QString& language() const { return language_; }
    bool copied() const { return copied_; }
    QPushButton* copyButton() const { return copy_; }
    TextBlockView* codeText() const { return text_; }
    QScrollArea* scroller() const { return scroll_; }
    // The same code as the one shown, for a streamed block that grew.
    void setCode(const QString& code);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateScrollFocus();
    void press();
    void setCopied(bool copied);

    QString language_;
    QString code_;
    bool copied_ = false;
    QPushButton* copy_;
    QScrollArea* scroll_;
    TextBlockView* text_;
    QWidget* header_;
};

} // namespace tevra
