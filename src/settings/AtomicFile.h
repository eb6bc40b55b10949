#pragma once

#include <QByteArrayView>
#include <QString>

namespace quavine {

/// Replaces the file at path with data through a temporary file in the same folder that is
/// renamed over it; false when any step fails, and then the old file is as it was.
bool ReplaceFileAtomically(const QString& path, QByteArrayView data);

} // namespace quavine
