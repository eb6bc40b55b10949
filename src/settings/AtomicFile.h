#pragma once

#include "settings/SettingsFile.h"

#include <QByteArrayView>
#include <QString>
#include <optional>

namespace quavine {

/// Replaces the regular file at path (or makes it) with data through a temporary file in the
/// same folder that is renamed over it; the file's permissions are kept. On failure the old
/// file is as it was, nothing is left behind, and the step that failed is returned.
std::optional<TFileFailure> ReplaceFileAtomically(const QString& path, QByteArrayView data);

} // namespace quavine
