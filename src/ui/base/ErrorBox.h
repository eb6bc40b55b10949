#pragma once

#include <QString>
#include <string>

class QWidget;

namespace quavine {

/// The application's error box: a stop icon, the message and OK, with the application's title
/// as its caption. Blocks every window of the program until it is closed.
void ShowErrorBox(QWidget* parent, const QString& message);

/// Says a failure at the end of the run, unless one was told already (`told`): in the error box,
/// or where a box would hold up the end of the desktop session (`boxAllowed` false), on the
/// standard error stream.
void ReportOnce(QWidget* parent, const QString& message, bool boxAllowed, bool& told);

/// The message of a folder that could not be read.
QString FolderErrorText(const std::string& folder, int error);

} // namespace quavine
