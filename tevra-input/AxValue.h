#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace tevra {

// An element of the accessibility tree; backends subclass it to hold their own handle.
class AxElement {
public:
    virtual ~AxElement() = default;
};

using AxRef = std::shared_ptr<AxElement>;

struct AxPoint {
    double x = 0;
    double y = 0;
};

struct AxSize {
    double width = 0;
    double height = 0;
};

struct AxRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    double minX() const { return width < 0 ? x + width : x; }
    double minY() const { return height < 0 ? y + height : y; }
    double maxX() const { return width < 0 ? x : x + width; }
    double maxY() const { return height < 0 ? y : y + height; }
    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
};

// An attribute value that the backend read but that came back as an error.
struct AxErrorValue {};

// One raw attribute value; monostate is "missing".
using AxValue = std::variant<std::monostate, QString, double, bool, AxPoint, AxSize, AxRef,
                             std::vector<AxRef>, AxErrorValue>;

} // namespace tevra
