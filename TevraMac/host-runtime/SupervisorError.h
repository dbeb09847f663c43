#pragma once

#include "AppError.h"

#include <QString>

namespace tevra {

// The supervisor's own start failure: a runtime file is missing from the resources.
class SupervisorError {
public:
    enum class Kind { MissingRuntime = 0 };

    static SupervisorError missingRuntime(QString text) {
        return SupervisorError(Kind::MissingRuntime, std::move(text));
    }

    Kind kind() const { return kind_; }
    const QString& text() const { return text_; }
    // User text: the message naming the missing file.
    QString description() const { return text_; }
    AppError toAppError() const {
        return AppError{QStringLiteral("SupervisorError"), static_cast<int>(kind_), text_, description()};
    }

    bool operator==(const SupervisorError&) const = default;

private:
    SupervisorError(Kind kind, QString text) : kind_(kind), text_(std::move(text)) {}

    Kind kind_;
    QString text_;
};

} // namespace tevra
