#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quavine {

/// Appends `bytes` to `out` so that the line stays readable and exact: printable ASCII and valid
/// UTF-8 as they are, "\\" as "\\\\", tab as "\t", newline as "\n", every other byte as "\xHH".
void AppendEscaped(std::string& out, std::string_view bytes);

/// The bytes that AppendEscaped wrote as `text`; nullopt for a text it cannot have written.
std::optional<std::string> Unescape(std::string_view text);

} // namespace quavine
