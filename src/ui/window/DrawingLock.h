#pragma once

#include <QPointer>
#include <QWidget>

namespace quavine {

/// Stops all drawing in a widget and its children for the guard's lifetime; on release the
/// widget draws what changed meanwhile, in one go. Released on every way out of the scope.
class TDrawingLock final
{
public:
    explicit TDrawingLock(QWidget& widget);
    ~TDrawingLock();
    Q_DISABLE_COPY_MOVE(TDrawingLock)

private:
    QPointer<QWidget> m_widget;
    // A lock inside another lock must leave the outer one in force.
    bool m_wasEnabled;
};

} // namespace quavine
