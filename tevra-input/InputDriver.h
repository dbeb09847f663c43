#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

namespace tevra {

// Synthetic pointer and keyboard input behind the "move" … "key" ops. Every call may
// throw HelperError.
class InputDriver {
public:
    virtual ~InputDriver() = default;
    virtual void move(double x, double y) = 0;
    virtual void click(double x, double y, const QString& button, std::int64_t count) = 0;
    virtual void down(const QString& button, double x, double y) = 0;
    virtual void up(const QString& button, double x, double y) = 0;
    virtual void drag(double fromX, double fromY, double toX, double toY, const QString& button) = 0;
    virtual void scroll(double x, double y, double dx, double dy) = 0;
    virtual void type(const QString& text) = 0;
    virtual void key(const QString& key, const QStringList& modifiers) = 0;
};

} // namespace tevra
