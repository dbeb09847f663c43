#pragma once

#include <utility>

namespace tevra {

// Sets a published field and emits its NOTIFY signal, only on a real change.
template <typename Owner, typename T, typename V>
void publishField(Owner* owner, T& field, V&& value, void (Owner::*changed)()) {
    if (field == value)
        return;
    field = std::forward<V>(value);
    emit(owner->*changed)();
}

} // namespace tevra
