#pragma once

#include <string>
#include <string_view>

namespace quavine {

/// A regular expression in which \w, \W, \b and \B count combining marks as part of the word they
/// follow, as letters written with separate accents are still one letter: \w also takes a mark,
/// \W refuses one, and no word boundary falls between a letter and its accent. Inside a class,
/// \w takes marks too; \W there keeps the library's own meaning. Literal text (\Q...\E), comments
/// "(?#...)" and everything else are left as written.
std::string WithMarksInWords(std::string_view pattern);

} // namespace quavine
