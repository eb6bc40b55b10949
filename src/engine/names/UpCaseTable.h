#pragma once

#include <string>
#include <string_view>

namespace quavine {

/// The character exFAT compares `c` as: the up-case table that a freshly made exFAT volume
/// carries, which maps single UTF-16 units only; anything it does not name stands for itself.
char32_t UpCaseByTable(char32_t c);

/// `name` with every character put through UpCaseByTable; bytes that are not UTF-8 are kept.
/// Two names are one to exFAT's drivers exactly when these are equal.
std::string UpCaseNameByTable(std::string_view name);

} // namespace quavine
