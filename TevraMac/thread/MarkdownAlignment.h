#pragma once

namespace tevra {

// The alignment of one table column.
enum class MarkdownAlignment { leading, center, trailing };

} // namespace tevra
