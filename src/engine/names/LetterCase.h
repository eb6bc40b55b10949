#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quavine {

/// The "Case" edit: base in lower case, UPPER CASE, Title Case (the first letter of every word)
/// or Sentence case (the first letter of the name) by Unicode's full case mapping, the same in
/// every locale; bytes that are not valid UTF-8 stay as they are. Any other mode changes nothing.
std::string ApplyCase(std::string_view base, std::int32_t mode);

/// The extension (its dot included) when the Case page works on the whole name: lower and UPPER
/// case as the base name, Title and Sentence case in lower case ("My Photo.jpg").
std::string ApplyCaseToExtension(std::string_view extension, std::int32_t mode);

/// text in UPPER or lower case by Unicode's full case mapping of the root locale ("straße" to
/// "STRASSE"), as ApplyCase gives them.
std::string UpperCaseText(std::string_view text);
std::string LowerCaseText(std::string_view text);

/// The first character of text in title case by the full mapping ("ǆ" to "ǅ", "ß" to "Ss"), the
/// rest as it is; the length of text that the character took is set in `taken`.
std::string TitleCaseFirst(std::string_view text, std::size_t& taken);

} // namespace quavine
