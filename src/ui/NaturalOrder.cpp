/*
 * Orders file names the way a reader expects, with digits compared as numbers under the user's
 * locale. Sorting works on indices over precomputed collation keys, and the strings themselves
 * move once, after the order is settled.
 */
#include "NaturalOrder.h"

#include <QCollatorSortKey>
#include <QLocale>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <numeric>

namespace quavine {

QCollator NaturalCollator()
{
    QLocale locale;
    // Qt compares plain code units for the C locale and ignores numeric mode there; a session
    // started with LANG=C still deserves file2 before file10.
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setIgnorePunctuation(false);
    return collator;
}

void SortNaturally(std::vector<std::string>& names)
{
    const std::size_t count = names.size();
    if (count < 2)
        return;
    const QCollator collator = NaturalCollator();
    std::vector<QCollatorSortKey> keys;
    keys.reserve(count);
    for (const std::string& name : names)
        keys.push_back(
            collator.sortKey(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))));

    // Sorting positions keeps keys[i] tied to names[i] while elements move: for file10, file2 the
    // order becomes 1, 0.
    std::vector<std::uint32_t> order(count);
    std::iota(order.begin(), order.end(), 0U);
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const int byKey = keys[a].compare(keys[b]);
        if (byKey != 0)
            return byKey < 0;
        // "A" and "a" have equal keys as case is ignored; the bytes then put "A" first whatever
        // the input order.
        return names[a] < names[b];
    });
    keys.clear();
    keys.shrink_to_fit();

    std::vector<std::string> sorted;
    sorted.reserve(count);
    for (const std::uint32_t index : order)
        sorted.push_back(std::move(names[index]));
    names.swap(sorted);
}

} // namespace quavine
