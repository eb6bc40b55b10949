#pragma once

#include <string>
#include <string_view>

namespace quavine {

// Both edits keep bytes that are not UTF-8 as they are, give names of ASCII alone back at once,
// and remember what they gave for each name, so that a name costs ICU's time only once in a run
// of the program. Safe on any number of threads at once.

/// text with the accents of its Latin letters taken off and its Latin letters that have no
/// ASCII form of their own spelt in ASCII: é to e, ß to ss, Ł to L, Æ to AE, Þ to TH, whether the
/// accents are written with their letters or apart. Other scripts and signs stay as they are.
std::string StripAccents(std::string_view text);

/// text in ASCII letters where ICU has a way to write it so: every script transliterated into
/// Latin letters (Ελλάδα to Ellada, Москва to Moskva, Chinese characters by their Mandarin
/// reading: 東京 to "dong jing"), then accents taken off and signs spelt in ASCII (½ to " 1/2").
/// Whatever ICU has no ASCII for stays.
std::string LatinLetters(std::string_view text);

} // namespace quavine
