#include "ui/base/VisibleText.h"

#include "engine/names/NameText.h"

namespace quavine {
namespace {

QString FromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

QString VisibleName(std::string_view bytes)
{
    // Nearly every name is UTF-8 throughout: it goes to Qt's decoder as it is.
    return IsUtf8(bytes) ? FromUtf8(bytes) : FromUtf8(VisibleUtf8(bytes));
}

QString ErrorWords(int error)
{
    return QString::fromLocal8Bit(SystemErrorWords(error));
}

} // namespace quavine
