#pragma once

#include <QString>

namespace quavine {

/// The application's title: a copy of the main window's caption, the caption of error boxes.
/// It is kept here rather than as the application's display name, which Qt would append to the
/// title of every other window.
QString ApplicationTitle();
void SetApplicationTitle(const QString& title);

} // namespace quavine
