/*
 * Builds icons from SVG files in the Qt resources; an operation index out of range gives a null
 * icon.
 */
#include "ui/base/Pictures.h"

namespace quavine {

QIcon ProgramIcon()
{
    return QIcon(QStringLiteral(":/icons/quavine.svg"));
}

QIcon OperationPicture(int index)
{
    if (index < 0 || index >= OperationPictureCount)
        return {};
    return QIcon(QStringLiteral(":/icons/operation%1.svg").arg(index));
}

} // namespace quavine
