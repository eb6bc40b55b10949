#include "engine/names/Transliteration.h"

#include "engine/names/Utf8.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unicode/translit.h>
#include <unicode/unistr.h>
#include <unordered_map>

namespace quavine {
namespace {

enum TRules : std::size_t
{
    trStripAccents,
    trLatin,
    RulesCount,
};

// Latin-ASCII alone would also spell signs ("©" to "(C)"), which stripping accents leaves; the
// filter keeps it to Latin letters and the marks written apart from them.
constexpr const char* RulesId[RulesCount] = {
    "[[:Latin:][:Mn:]] Latin-ASCII",
    "[^[:ASCII:]] Any-Latin; [^[:ASCII:]] Latin-ASCII",
};

/// Each thread's own transliterator of those rules: ICU does not promise that one can be shared
/// between threads, and making one takes a tenth of a millisecond. nullptr when ICU has not the
/// rules.
const icu::Transliterator* ThreadTransliterator(TRules rules)
{
    thread_local std::unique_ptr<icu::Transliterator> made[RulesCount];
    thread_local bool tried[RulesCount] = {};
    if (!tried[rules]) {
        tried[rules] = true;
        UErrorCode status = U_ZERO_ERROR;
        made[rules].reset(icu::Transliterator::createInstance(
            icu::UnicodeString::fromUTF8(RulesId[rules]), UTRANS_FORWARD, status));
        if (U_FAILURE(status))
            made[rules].reset();
    }
    return made[rules].get();
}

bool IsAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string Transliterate(const icu::Transliterator& transliterator, std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t run = ValidRun(text, pos);
        if (run == 0) {
            result += text[pos++];
            continue;
        }
        const std::string_view piece = text.substr(pos, run);
        if (IsAscii(piece)) {
            result.append(piece);
        } else {
            icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
                icu::StringPiece(piece.data(), static_cast<std::int32_t>(piece.size())));
            transliterator.transliterate(unicode);
            unicode.toUTF8String(result);
        }
        pos += run;
    }
    return result;
}

struct TTextHash
{
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const
    {
        return std::hash<std::string_view>()(text);
    }
};

/// What each name gave, kept for the next plan of the same names: Any-Latin takes several
/// microseconds a name, which a Preview of a big folder would pay at every keystroke. Emptied
/// when it holds more than a bound, so that a long session's memory stays flat.
class TRemembered
{
public:
    template <typename TCompute>
    std::string Get(std::string_view text, TCompute compute)
    {
        {
            const std::shared_lock lock(m_lock);
            if (const auto it = m_results.find(text); it != m_results.end())
                return it->second;
        }
        std::string result = compute();
        const std::unique_lock lock(m_lock);
        // A node's own cost beside its two texts, as the standard library lays them out.
        constexpr std::size_t NodeBytes = 96;
        m_bytes += text.size() + result.size() + NodeBytes;
        if (m_bytes > BytesLimit) {
            m_results.clear();
            m_bytes = text.size() + result.size() + NodeBytes;
        }
        m_results.emplace(std::string(text), result);
        return result;
    }

private:
    static constexpr std::size_t BytesLimit = 64u << 20;

    std::shared_mutex m_lock;
    std::unordered_map<std::string, std::string, TTextHash, std::equal_to<>> m_results;
    std::size_t m_bytes = 0;
};

std::string Apply(TRules rules, std::string_view text)
{
    // Most names of most folders: nothing to look up, nothing to lock.
    if (IsAscii(text))
        return std::string(text);
    static TRemembered remembered[RulesCount];
    return remembered[rules].Get(text, [&] {
        const icu::Transliterator* transliterator = ThreadTransliterator(rules);
        return transliterator != nullptr ? Transliterate(*transliterator, text) : std::string(text);
    });
}

} // namespace

std::string StripAccents(std::string_view text)
{
    return Apply(trStripAccents, text);
}

std::string LatinLetters(std::string_view text)
{
    return Apply(trLatin, text);
}

} // namespace quavine
