#include "ui/Main.h"

#include "ui/Pictures.h"
#include "ui/QuitSignals.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Belvarn"));
    QApplication::setApplicationName(QStringLiteral("Quavine"));
    QApplication::setWindowIcon(quavine::ProgramIcon());

    quavine::TMainForm mainForm;
    // Only once the window is made: a signal during the start-up error box would otherwise end
    // a loop that is not the program's own, and the run would go on.
    const quavine::TQuitSignals quitSignals;
    mainForm.show();
    return QApplication::exec();
}
