#pragma once

#include <QString>
#include <string_view>

namespace quavine {

/// A file name or path as every part of the window shows it (VisibleUtf8): UTF-8 as it reads,
/// each byte that is not part of UTF-8 as "\xHH".
QString VisibleName(std::string_view bytes);

/// An error number in the system's words.
QString ErrorWords(int error);

} // namespace quavine
