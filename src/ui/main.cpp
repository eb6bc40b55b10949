#include "ui/Main.h"

#include "ui/Pictures.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Belvarn"));
    QApplication::setApplicationName(QStringLiteral("Quavine"));
    QApplication::setWindowIcon(quavine::ProgramIcon());

    quavine::TMainForm mainForm;
    mainForm.show();
    return QApplication::exec();
}
