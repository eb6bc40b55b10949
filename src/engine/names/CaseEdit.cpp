#include "engine/names/CaseEdit.h"

#include "engine/names/LetterCase.h"
#include "engine/names/Transliteration.h"

namespace quavine {

std::string ApplyCaseEdit(std::string_view text, const TParameters& parameters, bool extension)
{
    std::string written;
    // Latin letters take accents off as they go: stripping them as well would find none left.
    if (parameters.CaseLatin)
        written = LatinLetters(text);
    else if (parameters.CaseStripAccents)
        written = StripAccents(text);
    else
        written = std::string(text);
    return extension ? ApplyCaseToExtension(written, parameters.CaseMode)
                     : ApplyCase(written, parameters.CaseMode);
}

} // namespace quavine
