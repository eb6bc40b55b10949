#pragma once

#include <QString>
#include <string>

class QWidget;

namespace quavine {

/// The application's error box: a stop icon, the message and OK, with the application's title
/// as its caption. Blocks every window of the program until it is closed.
void ShowErrorBox(QWidget* parent, const QString& message);

/// The message of a folder that could not be read.
QString FolderErrorText(const std::string& folder, int error);

} // namespace quavine
