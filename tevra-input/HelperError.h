#pragma once

#include <QString>

namespace tevra {

// The one failure of an op; its text is the reply's "error".
class HelperError {
public:
    explicit HelperError(QString text) : m_text(std::move(text)) {}
    const QString& text() const { return m_text; }

private:
    QString m_text;
};

} // namespace tevra
