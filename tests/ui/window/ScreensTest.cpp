// The windows on screens of the sizes people have: where the Preview first opens beside the
// main window on a 1280x1024 and on a 1920x1080 screen, and the main window at scale 2 on a
// 1280x1024 screen. The offscreen platform is given those screens; the scale is the process's,
// so that case runs in a child process of this test.

#include "tests/ui/fixtures/FormControls.h"
#include "ui/preview/PreviewWindow.h"
#include "ui/window/MainWindow.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QScreen>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <cstring>
#include <memory>

using quavine::TMainForm;
using quavine::TPreviewWindow;
using quavine::test::Control;

namespace {

constexpr const char* AtScale2 = "--at-scale-2";

QString Text(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QRect Global(const QWidget& widget)
{
    return {widget.mapToGlobal(QPoint(0, 0)), widget.size()};
}

/// The main window made, centred on `screen` and shown, with the settings of a first run.
std::unique_ptr<TMainForm> ShowOn(QScreen& screen)
{
    auto form = std::make_unique<TMainForm>();
    QRect frame({0, 0}, form->frameGeometry().size());
    frame.moveCenter(screen.availableGeometry().center());
    form->move(frame.topLeft());
    form->show();
    return form;
}

} // namespace

class ScreensTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void thePreviewOpensClearOfTheToolbarAndThePage_data()
    {
        QTest::addColumn<int>("screen");
        QTest::newRow("1280x1024") << 0;
        QTest::newRow("1920x1080") << 1;
    }

    void thePreviewOpensClearOfTheToolbarAndThePage()
    {
        QFETCH(int, screen);
        QTemporaryDir config;
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        QScreen& shown = *QGuiApplication::screens().at(screen);
        const std::unique_ptr<TMainForm> form = ShowOn(shown);
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        auto* preview = Control<TPreviewWindow>(*form, "PreviewWindow");
        preview->Open();
        QVERIFY(QTest::qWaitForWindowExposed(preview));

        const QRect kept = Global(*Control<QWidget>(*form, "ToolBar"))
                               .united(Global(*Control<QWidget>(*form, "Notebook")));
        const QRect placed = preview->frameGeometry();
        const QString where = QStringLiteral("screen %1, main %2, kept clear %3, preview %4")
                                  .arg(Text(shown.availableGeometry()), Text(form->frameGeometry()),
                                       Text(kept), Text(placed));
        QVERIFY2(shown.availableGeometry().contains(placed), qPrintable(where));
        QVERIFY2(!placed.intersects(kept), qPrintable(where));
        // Not a sliver: the list shows two names and a reason.
        QVERIFY2(placed.width() >= 400 && placed.height() >= 200, qPrintable(where));
    }

    void atScale2TheWholeWindowIsOnTheScreen()
    {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(AtScale2)});
        QVERIFY(child.waitForFinished(60000));
        const QByteArray said = child.readAll();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 said.constData());
    }
};

namespace {

/// In the child at scale 2: the main window, its status bar included, on the 1280x1024 screen.
int CheckTheWindowFits()
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QScreen& screen = *QGuiApplication::screens().at(0);
    const std::unique_ptr<TMainForm> form = ShowOn(screen);
    if (!QTest::qWaitForWindowExposed(form.get()))
        return 2;
    const QRect room = screen.availableGeometry();
    const QRect window = form->frameGeometry();
    const QRect status = Global(*Control<QWidget>(*form, "StatusBar"));
    const QRect last = Global(*Control<QWidget>(*form, "StatusPanel2"));
    const bool fits = room.contains(window) && room.contains(status) && room.contains(last) &&
                      window.contains(last);
    std::printf("scale %.1f: screen %s, window %s, status bar %s, last panel %s\n",
                screen.devicePixelRatio(), qPrintable(Text(room)), qPrintable(Text(window)),
                qPrintable(Text(status)), qPrintable(Text(last)));
    return fits ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[])
{
    // Two screens side by side, the sizes of the reported cases.
    QTemporaryDir platform;
    const QString file = platform.path() + QStringLiteral("/screens.json");
    QFile json(file);
    if (!json.open(QIODevice::WriteOnly))
        return 3;
    json.write(R"({"screens": [
        {"name": "A", "x": 0, "y": 0, "width": 1280, "height": 1024, "logicalDpi": 96},
        {"name": "B", "x": 1280, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96}]})");
    json.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(file));
    QApplication app(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], AtScale2) == 0)
        return CheckTheWindowFits();
    ScreensTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ScreensTest.moc"
