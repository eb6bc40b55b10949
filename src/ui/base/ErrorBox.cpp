/*
 * Puts failures before the user, in a modal box or on the standard error stream, both headed by
 * the application title current at that moment.
 */
#include "ui/base/ErrorBox.h"

#include "ui/base/ApplicationTitle.h"
#include "ui/base/VisibleText.h"

#include <QFile>
#include <QMessageBox>
#include <cstdio>
#include <cstring>

namespace quavine {

void ShowErrorBox(QWidget* parent, const QString& message)
{
    QMessageBox::critical(parent, ApplicationTitle(), message);
}

void ReportOnce(QWidget* parent, const QString& message, bool boxAllowed, bool& told)
{
    if (told)
        return;
    // Set before the box opens: the box runs its own event loop, and a further failure reported
    // from there with the same flag must return at once.
    told = true;
    if (boxAllowed)
        ShowErrorBox(parent, message);
    else
        std::fprintf(stderr, "%s: %s\n", qUtf8Printable(ApplicationTitle()),
                     qUtf8Printable(message));
}

QString FolderErrorText(const std::string& folder, int error)
{
    return QStringLiteral("Cannot read the folder %1: %2")
        .arg(VisibleName(folder), ErrorWords(error));
}

} // namespace quavine
