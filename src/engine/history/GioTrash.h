#pragma once

#include "engine/history/Trash.h"

namespace quavine {

/// The freedesktop.org trash through GIO, as the file managers use it: the file goes to the
/// trash of its own file system, with the record that lets them restore it.
class TGioTrash final : public TTrash
{
public:
    int MoveToTrash(const std::string& folder, const std::string& name) override;
};

} // namespace quavine
