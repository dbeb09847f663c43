#pragma once

#include <QDialog>

#include <optional>

class QPlainTextEdit;

namespace tevra {

// A read-only window of the application's own for a text document that ships with it
// (the licences): it shows the words whether or not the desktop has a program for them.
class DocumentViewer : public QDialog {
    Q_OBJECT

public:
    // Larger documents are not ours; the viewer refuses them rather than hang on them.
    static constexpr qint64 kMaxBytes = 4 * 1024 * 1024;

    DocumentViewer(const QString& title, const QString& text, QWidget* parent = nullptr);

    // The file's text as UTF-8, or the reason it cannot be shown.
    struct Loaded {
        std::optional<QString> text;
        QString error;
    };
    static Loaded load(const QString& path);

    QPlainTextEdit* textView() const { return text_; }

private:
    QPlainTextEdit* text_ = nullptr;
};

} // namespace tevra
