#pragma once

#include <QCursor>
#include <QGuiApplication>

namespace quavine {

/// The busy cursor over every window of the program for the guard's lifetime.
class TBusyCursor final
{
public:
    TBusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    Q_DISABLE_COPY_MOVE(TBusyCursor)
};

} // namespace quavine
