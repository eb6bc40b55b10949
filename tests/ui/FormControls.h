#pragma once

#include <QString>
#include <QWidget>

namespace quavine::test {

/// The control of that objectName inside `form`; a test without it cannot go on.
template <typename T>
T* Control(const QWidget& form, const QString& name)
{
    T* control = form.findChild<T*>(name);
    if (control == nullptr)
        qFatal("no control %s", qPrintable(name));
    return control;
}

template <typename T>
T* Control(const QWidget& form, const char* name)
{
    return Control<T>(form, QString::fromUtf8(name));
}

} // namespace quavine::test
