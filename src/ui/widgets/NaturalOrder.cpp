#include "ui/widgets/NaturalOrder.h"

#include <QLocale>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <unicode/ucol.h>

namespace quavine {
namespace {

struct TCollatorCloser
{
    void operator()(UCollator* collator) const { ucol_close(collator); }
};
using TCollator = std::unique_ptr<UCollator, TCollatorCloser>;

// The collation QCollator would use for the user's locale in numeric, case-insensitive mode,
// opened directly so that the sort keys can lie side by side in one buffer.
TCollator OpenNaturalCollator()
{
    QLocale locale;
    // The C locale has no collation of its own; a session started with LANG=C still deserves
    // file2 before file10.
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    UErrorCode status = U_ZERO_ERROR;
    TCollator collator(ucol_open(locale.name().toLatin1().constData(), &status));
    if (U_FAILURE(status))
        return nullptr;
    ucol_setAttribute(collator.get(), UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    ucol_setAttribute(collator.get(), UCOL_STRENGTH, UCOL_SECONDARY, &status);
    ucol_setAttribute(collator.get(), UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
    return U_FAILURE(status) ? nullptr : std::move(collator);
}

// One name's place in the sort: the first bytes of its key inline, so that most comparisons
// never leave this array; at 100,000 names the sort is otherwise bound by cache misses.
struct TEntry
{
    std::uint64_t Prefix;
    std::uint32_t KeyOffset;
    std::uint32_t KeyLength;
    std::uint32_t Index;
};

std::uint64_t BigEndianPrefix(const std::uint8_t* key, std::size_t length)
{
    std::uint64_t prefix = 0;
    for (std::size_t i = 0; i < sizeof prefix; ++i)
        prefix = prefix << 8 | (i < length ? key[i] : 0U);
    return prefix;
}

} // namespace

void SortNaturally(std::vector<std::string>& names, std::vector<std::uint64_t>* along)
{
    const std::size_t count = names.size();
    if (count < 2)
        return;
    if (along != nullptr && along->size() != count)
        along = nullptr;
    const TCollator collator = OpenNaturalCollator();

    std::vector<std::uint8_t> keys;
    keys.reserve(count * 24);
    std::vector<TEntry> entries(count);
    for (std::size_t i = 0; i < count; ++i) {
        const QString text =
            QString::fromUtf8(names[i].data(), static_cast<qsizetype>(names[i].size()));
        const auto* utf16 = reinterpret_cast<const UChar*>(text.utf16());
        const auto textLength = static_cast<std::int32_t>(text.size());
        const std::size_t offset = keys.size();
        std::int32_t room = std::max<std::int32_t>(32, 2 * textLength + 16);
        for (;;) {
            keys.resize(offset + static_cast<std::size_t>(room));
            // Without a collator every key is empty, and the names go by their bytes.
            const std::int32_t needed =
                collator
                    ? ucol_getSortKey(collator.get(), utf16, textLength, keys.data() + offset, room)
                    : 0;
            if (needed <= room) {
                // The key ends with a zero byte; it takes no part in comparisons.
                const auto length = static_cast<std::size_t>(std::max(needed - 1, 0));
                keys.resize(offset + length);
                entries[i] = {BigEndianPrefix(keys.data() + offset, length),
                              static_cast<std::uint32_t>(offset),
                              static_cast<std::uint32_t>(length), static_cast<std::uint32_t>(i)};
                break;
            }
            room = needed;
        }
    }

    const std::uint8_t* const arena = keys.data();
    std::sort(entries.begin(), entries.end(), [&](const TEntry& a, const TEntry& b) {
        if (a.Prefix != b.Prefix)
            return a.Prefix < b.Prefix;
        const std::size_t common = std::min(a.KeyLength, b.KeyLength);
        if (const int byKey = std::memcmp(arena + a.KeyOffset, arena + b.KeyOffset, common);
            byKey != 0)
            return byKey < 0;
        if (a.KeyLength != b.KeyLength)
            return a.KeyLength < b.KeyLength;
        return names[a.Index] < names[b.Index];
    });

    std::vector<std::string> sorted;
    sorted.reserve(count);
    for (const TEntry& entry : entries)
        sorted.push_back(std::move(names[entry.Index]));
    names.swap(sorted);
    if (along != nullptr) {
        std::vector<std::uint64_t> carried;
        carried.reserve(count);
        for (const TEntry& entry : entries)
            carried.push_back((*along)[entry.Index]);
        along->swap(carried);
    }
}

} // namespace quavine
