/*
 * Keeps one title string for the whole program, filled from the built-in text on first use and
 * replaced by each set.
 */
#include "ui/base/ApplicationTitle.h"

#include "ui/base/Constants.h"

namespace quavine {
namespace {

QString& Title()
{
    static QString title = LoadStr(TProgramText::STitle);
    return title;
}

} // namespace

QString ApplicationTitle()
{
    return Title();
}

void SetApplicationTitle(const QString& title)
{
    Title() = title;
}

} // namespace quavine
