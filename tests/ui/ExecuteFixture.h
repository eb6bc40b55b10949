#pragma once

#include "FormControls.h"
#include "ui/Main.h"

#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace quavine::test {

/// Clicks Execute and waits for the run, which goes on a thread of its own, to end; false when
/// it did not end in time.
inline bool ClickExecuteAndWait(TMainForm& form)
{
    QSignalSpy ended(&form, &TMainForm::Executed);
    QTest::mouseClick(Control<QToolButton>(form, "ExecuteBtn"), Qt::LeftButton);
    return ended.count() == 1 || ended.wait(20000);
}

} // namespace quavine::test
