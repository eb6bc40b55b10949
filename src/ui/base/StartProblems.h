#pragma once

#include "engine/fs/StartPaths.h"

#include <QString>
#include <string>

class QWidget;

namespace quavine {

/// Whatever of the paths could not be shown, one line each, the paths written as they were
/// given, for the standard error stream; empty when everything was shown.
std::string StartProblemLines(const TStartPaths& start);

/// The same for the error box, with the list of paths left out cut short; empty when everything
/// was shown.
QString StartProblemText(const TStartPaths& start);

/// Writes the start's problems to the standard error stream now, and shows them in the error
/// box over `window` once the event loop runs, when a signal can end the run as at any time.
void ReportStartProblems(const TStartPaths& start, QWidget& window);

} // namespace quavine
