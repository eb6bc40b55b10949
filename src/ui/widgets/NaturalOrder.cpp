#include "ui/widgets/NaturalOrder.h"

#include <QLocale>
#include <QString>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <thread>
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

// A collator may serve one thread at a time only.
TCollator CloneCollator(const UCollator* collator)
{
    if (collator == nullptr)
        return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    TCollator clone(ucol_clone(collator, &status));
    return U_FAILURE(status) ? nullptr : std::move(clone);
}

// One name's place in the sort: the first bytes of its key inline, so that most comparisons
// never leave this array; at 100,000 names the sort is otherwise bound by cache misses. Sixteen
// bytes a name: at a million names every byte here is a megabyte at the list's peak.
struct TEntry
{
    std::uint64_t Prefix;
    std::uint32_t KeyRef; // KeyArenaBits of arena, the rest the key's place in it
    std::uint32_t Index;
};

constexpr unsigned KeyArenaBits = 2;
constexpr unsigned MostThreads = 1U << KeyArenaBits;
constexpr std::uint32_t KeyPlaceMask = (std::uint32_t{1} << (32 - KeyArenaBits)) - 1;

std::uint64_t BigEndianPrefix(const std::uint8_t* key, std::size_t length)
{
    std::uint64_t prefix = 0;
    for (std::size_t i = 0; i < sizeof prefix; ++i)
        prefix = prefix << 8 | (i < length ? key[i] : 0U);
    return prefix;
}

// The longest name whose UTF-16 text is made on the stack; longer ones go through QString.
constexpr std::size_t ShortName = 512;

// The UTF-16 text the collator reads for `name`. A name of ASCII bytes alone is its own text
// widened, which spares a QString and the UTF-8 decoder for most names of a big folder; any
// other goes through Qt's decoder, as the rest of the window shows it.
class TCollatorText
{
public:
    explicit TCollatorText(std::string_view name)
    {
        if (name.size() <= ShortName &&
            std::all_of(name.begin(), name.end(), [](char c) { return (c & 0x80) == 0; })) {
            std::copy(name.begin(), name.end(), m_short.begin());
            m_text = m_short.data();
            m_length = static_cast<std::int32_t>(name.size());
            return;
        }
        m_long = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
        m_text = reinterpret_cast<const UChar*>(m_long.utf16());
        m_length = static_cast<std::int32_t>(m_long.size());
    }
    const UChar* Text() const { return m_text; }
    std::int32_t Length() const { return m_length; }

private:
    std::array<UChar, ShortName> m_short{};
    QString m_long;
    const UChar* m_text = nullptr;
    std::int32_t m_length = 0;
};

// The sort keys of names[first, last) in the arena of number `arenaNumber`, each ending with
// its zero byte (a key holds no other), the entries saying where.
template <typename TNames>
void MakeKeys(const UCollator* collator, const TNames& names, std::size_t first, std::size_t last,
              unsigned arenaNumber, std::vector<std::uint8_t>& arena, std::vector<TEntry>& entries)
{
    // Room enough for the keys of most names: a vector that grows copies itself, and pages
    // reserved but never written take no memory.
    arena.reserve((last - first) * 40 + 1);
    // The arena starts with an empty key: a name whose key lies past what a key's place can
    // address is given it, and goes by its bytes before the others, rather than ending the sort.
    arena.push_back(0);
    for (std::size_t i = first; i < last; ++i) {
        const TCollatorText text(names[i]);
        const std::size_t offset = arena.size();
        std::int32_t room = std::max<std::int32_t>(32, 2 * text.Length() + 16);
        for (;;) {
            arena.resize(offset + static_cast<std::size_t>(room));
            // Without a collator every key is empty, and the names go by their bytes.
            const std::int32_t needed = collator
                                            ? ucol_getSortKey(collator, text.Text(), text.Length(),
                                                              arena.data() + offset, room)
                                            : 0;
            if (needed <= room) {
                const auto length = static_cast<std::size_t>(std::max(needed, 1));
                const bool addressable = offset <= KeyPlaceMask;
                arena.resize(addressable ? offset + length : offset);
                if (addressable)
                    arena[offset + length - 1] = 0;
                const std::size_t place = addressable ? offset : 0;
                entries[i].KeyRef =
                    static_cast<std::uint32_t>(arenaNumber << (32 - KeyArenaBits) | place);
                entries[i].Index = static_cast<std::uint32_t>(i);
                entries[i].Prefix =
                    addressable ? BigEndianPrefix(arena.data() + offset, length - 1) : 0;
                break;
            }
            room = needed;
        }
    }
}

// Making the keys is most of the work; below this many names a thread costs more than it gives.
constexpr std::size_t NamesPerThread = 20'000;

unsigned KeyThreads(std::size_t count)
{
    const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
    const std::size_t wanted = std::max<std::size_t>(1, count / NamesPerThread);
    return static_cast<unsigned>(std::min<std::size_t>({wanted, cores, MostThreads}));
}

// Puts `items` in the order `from` gives (position i takes what was at from[i]), in place:
// a second array of a million names would double the list's memory at its peak.
template <typename T>
void Permute(std::vector<T>& items, std::vector<std::uint32_t> from)
{
    for (std::size_t start = 0; start < from.size(); ++start) {
        if (from[start] == start)
            continue;
        T held = std::move(items[start]);
        std::size_t at = start;
        while (from[at] != start) {
            const std::size_t next = from[at];
            items[at] = std::move(items[next]);
            from[at] = static_cast<std::uint32_t>(at);
            at = next;
        }
        items[at] = std::move(held);
        from[at] = static_cast<std::uint32_t>(at);
    }
}

// Sorts `entries` on up to `threads` threads without memory of its own: split around pivots
// taken from a sample, as a quicksort's first steps would, each part then sorted on a thread.
template <typename TBefore>
void SortOnThreads(std::vector<TEntry>& entries, unsigned threads, const TBefore& before,
                   TWorkerPool& pool)
{
    using TIt = std::vector<TEntry>::iterator;
    if (threads < 2) {
        std::sort(entries.begin(), entries.end(), before);
        return;
    }
    constexpr std::size_t SampleSize = 1024;
    std::vector<TEntry> sample;
    sample.reserve(SampleSize);
    for (std::size_t i = 0; i < SampleSize; ++i)
        sample.push_back(entries[i * entries.size() / SampleSize]);
    std::sort(sample.begin(), sample.end(), before);
    const auto pivot = [&](std::size_t part, std::size_t parts) {
        return sample[part * SampleSize / parts];
    };
    const auto below = [&](const TEntry& bound) {
        return [&before, bound](const TEntry& entry) { return before(entry, bound); };
    };
    // Two parts, or four: one thread each.
    const TIt middle = std::partition(entries.begin(), entries.end(), below(pivot(1, 2)));
    std::vector<std::pair<TIt, TIt>> parts;
    if (threads < 4) {
        parts = {{entries.begin(), middle}, {middle, entries.end()}};
    } else {
        TIt lower;
        TTask left =
            pool.Run([&] { lower = std::partition(entries.begin(), middle, below(pivot(1, 4))); });
        const TIt upper = std::partition(middle, entries.end(), below(pivot(3, 4)));
        left.Wait();
        parts = {
            {entries.begin(), lower}, {lower, middle}, {middle, upper}, {upper, entries.end()}};
    }
    std::vector<TTask> sorters;
    for (std::size_t i = 1; i < parts.size(); ++i)
        sorters.push_back(pool.Run([&, i] { std::sort(parts[i].first, parts[i].second, before); }));
    std::sort(parts[0].first, parts[0].second, before);
}

// The order of `names` (anything that gives a name's bytes by index): position i of the sorted
// list takes names[from[i]].
template <typename TNames>
std::vector<std::uint32_t> OrderOf(const TNames& names, std::size_t count, TWorkerPool& pool)
{
    const TCollator collator = OpenNaturalCollator();
    std::vector<TEntry> entries(count);
    const unsigned threads = KeyThreads(count);
    std::vector<std::vector<std::uint8_t>> arenas(threads);
    {
        std::vector<TCollator> clones;
        std::vector<TTask> workers;
        for (unsigned t = 1; t < threads; ++t)
            clones.push_back(CloneCollator(collator.get()));
        const auto slice = [&](unsigned t) { return count * t / threads; };
        for (unsigned t = 1; t < threads; ++t)
            workers.push_back(pool.Run([&, t] {
                MakeKeys(clones[t - 1].get(), names, slice(t), slice(t + 1), t, arenas[t], entries);
            }));
        MakeKeys(collator.get(), names, 0, slice(1), 0, arenas[0], entries);
        // What a part threw (out of memory) is thrown here as the sort's own.
        for (TTask& worker : workers)
            worker.Wait();
    }
    const auto keyOf = [&](const TEntry& entry) {
        return reinterpret_cast<const char*>(arenas[entry.KeyRef >> (32 - KeyArenaBits)].data() +
                                             (entry.KeyRef & KeyPlaceMask));
    };
    const auto before = [&](const TEntry& a, const TEntry& b) {
        if (a.Prefix != b.Prefix)
            return a.Prefix < b.Prefix;
        if (const int byKey = std::strcmp(keyOf(a), keyOf(b)); byKey != 0)
            return byKey < 0;
        return std::string_view(names[a.Index]) < std::string_view(names[b.Index]);
    };
    SortOnThreads(entries, threads, before, pool);
    // The keys go before the order takes memory of its own.
    std::vector<std::vector<std::uint8_t>>().swap(arenas);
    std::vector<std::uint32_t> from(count);
    for (std::size_t i = 0; i < count; ++i)
        from[i] = entries[i].Index;
    return from;
}

} // namespace

std::vector<std::uint32_t> NaturalOrder(const TNameStore& names, TWorkerPool& pool)
{
    return OrderOf(names, names.Size(), pool);
}

void PutInOrder(std::vector<std::string>& names, std::vector<std::uint32_t> from)
{
    Permute(names, std::move(from));
}

void SortNaturally(std::vector<std::string>& names, std::vector<std::uint64_t>* along,
                   TWorkerPool& pool)
{
    const std::size_t count = names.size();
    if (count < 2)
        return;
    if (along != nullptr && along->size() != count)
        along = nullptr;
    std::vector<std::uint32_t> from = OrderOf(names, count, pool);
    if (along != nullptr)
        Permute(*along, from);
    Permute(names, std::move(from));
}

} // namespace quavine
