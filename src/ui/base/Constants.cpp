#include "ui/base/Constants.h"

#include <array>
#include <cstddef>

namespace quavine {
namespace {

// In the order of TProgramText.
constexpr std::array<const char*, 9> Texts{
    "Insert / Add", "Change",      "Remove",    "Rename", "Copy",
    "QuavinEn.hlp", "Quavine 1.2", "Selected:", "Total:",
};

} // namespace

QString LoadStr(TProgramText id)
{
    return QString::fromUtf8(Texts.at(static_cast<std::size_t>(id)));
}

} // namespace quavine
