// The windows on screens of the sizes people have: where the Preview first opens beside the
// main window on a 1280x1024, a 1920x1080 and a 1366x768 screen, where it opens again after a
// restart from a place kept on a larger screen, and both windows at scale 2. The offscreen
// platform is given those screens; the scale is the process's, so those cases run in a child
// process of this test.

#include "tests/ui/fixtures/FormControls.h"
#include "ui/preview/PreviewWindow.h"
#include "ui/window/MainWindow.h"

#include <QApplication>
#include <QDir>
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
constexpr const char* PreviewAtScale2 = "--preview-at-scale-2";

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

/// Settings of a last end with the Preview open at `place` (without its frame), written where the
/// main window reads them.
bool KeepPreviewAt(const QString& configHome, const QRect& place)
{
    if (!QDir().mkpath(configHome + QStringLiteral("/Belvarn")))
        return false;
    QFile file(configHome + QStringLiteral("/Belvarn/Quavine.conf"));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QString text = QStringLiteral("[Preview]\nLeft=%1\nTop=%2\nWidth=%3\nHeight=%4\nOpen=1\n")
                             .arg(place.x())
                             .arg(place.y())
                             .arg(place.width())
                             .arg(place.height());
    return file.write(text.toUtf8()) == text.toUtf8().size();
}

/// Where the Preview is against its screen and the main window's status bar, for a failure's
/// message; empty when it is wholly on the screen and clear of the status bar.
QString PreviewFault(const TMainForm& form, const TPreviewWindow& preview, const QScreen& screen)
{
    const QRect room = screen.availableGeometry();
    const QRect placed = preview.frameGeometry();
    const QRect status = Global(*Control<QWidget>(form, "StatusBar"));
    const QRect inner = preview.geometry();
    const QRect counts = Global(*Control<QWidget>(preview, "PreviewCounts"));
    const QString where = QStringLiteral("screen %1, main %2, status bar %3, preview %4 (%5), "
                                         "its counts %6")
                              .arg(Text(room), Text(form.frameGeometry()), Text(status),
                                   Text(placed), Text(inner), Text(counts));
    if (!room.contains(placed) || !room.contains(counts) || placed.intersects(status))
        return where;
    return {};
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

    void thePreviewOnASmallScreenIsWhollyOnItAndClearOfTheStatusBar_data()
    {
        QTest::addColumn<QRect>("kept");
        QTest::newRow("first open") << QRect();
        // Kept at the last end on a larger screen: the place, its size, or both, too large.
        QTest::newRow("kept below") << QRect(3200 + 700, 500, 650, 400);
        QTest::newRow("kept too tall") << QRect(3200 + 20, 20, 650, 1000);
        QTest::newRow("kept right") << QRect(3200 + 1300, 100, 650, 400);
    }

    void thePreviewOnASmallScreenIsWhollyOnItAndClearOfTheStatusBar()
    {
        QFETCH(QRect, kept);
        QTemporaryDir config;
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        if (!kept.isNull())
            QVERIFY(KeepPreviewAt(config.path(), kept));
        QScreen& small = *QGuiApplication::screens().at(2);
        const std::unique_ptr<TMainForm> form = ShowOn(small);
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        auto* preview = Control<TPreviewWindow>(*form, "PreviewWindow");
        if (kept.isNull())
            preview->Open();
        QVERIFY(QTest::qWaitForWindowExposed(preview));
        const QString fault = PreviewFault(*form, *preview, small);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    void atScale2ThePreviewIsWhollyOnTheScreen()
    {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QString::fromLatin1(PreviewAtScale2)});
        QVERIFY(child.waitForFinished(60000));
        const QByteArray said = child.readAll();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 said.constData());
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

/// In the child at scale 2, on the 1920x1080 screen: the Preview wholly on it as it first opens
/// and after a restart from a place kept at scale 1.
int CheckThePreviewFits()
{
    QScreen& screen = *QGuiApplication::screens().at(1);
    const QRect room = screen.availableGeometry();
    int faults = 0;
    for (const QRect& kept : {QRect(), QRect(room.x() + 600, 300, 700, 400)}) {
        QTemporaryDir config;
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        if (!kept.isNull() && !KeepPreviewAt(config.path(), kept))
            return 3;
        const std::unique_ptr<TMainForm> form = ShowOn(screen);
        if (!QTest::qWaitForWindowExposed(form.get()))
            return 2;
        auto* preview = Control<TPreviewWindow>(*form, "PreviewWindow");
        if (kept.isNull())
            preview->Open();
        if (!QTest::qWaitForWindowExposed(preview))
            return 2;
        // The main window takes most of this screen: the status bar is kept clear only where
        // there is room, but the screen always holds the whole window.
        const QRect placed = preview->frameGeometry();
        const QRect counts = Global(*Control<QWidget>(*preview, "PreviewCounts"));
        const bool fits = room.contains(placed) && room.contains(counts);
        std::printf("%s: screen %s, preview %s, its counts %s\n",
                    kept.isNull() ? "first open" : "kept at scale 1", qPrintable(Text(room)),
                    qPrintable(Text(placed)), qPrintable(Text(counts)));
        faults += fits ? 0 : 1;
    }
    return faults == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[])
{
    // Three screens side by side, the sizes of the reported cases.
    QTemporaryDir platform;
    const QString file = platform.path() + QStringLiteral("/screens.json");
    QFile json(file);
    if (!json.open(QIODevice::WriteOnly))
        return 3;
    json.write(R"({"screens": [
        {"name": "A", "x": 0, "y": 0, "width": 1280, "height": 1024, "logicalDpi": 96},
        {"name": "B", "x": 1280, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96},
        {"name": "C", "x": 3200, "y": 0, "width": 1366, "height": 768, "logicalDpi": 96}]})");
    json.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(file));
    QApplication app(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], AtScale2) == 0)
        return CheckTheWindowFits();
    if (argc > 1 && std::strcmp(argv[1], PreviewAtScale2) == 0)
        return CheckThePreviewFits();
    ScreensTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ScreensTest.moc"
