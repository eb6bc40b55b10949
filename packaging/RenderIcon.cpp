// Renders the program's SVG icon to the PNG sizes of the hicolor icon theme at build time.
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QSize>
#include <QString>
#include <QTextStream>

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QGuiApplication app(argc, argv);
    const QStringList args = QGuiApplication::arguments();
    if (args.size() != 4) {
        QTextStream(stderr) << "usage: quavine_render_icon SOURCE.svg SIZE OUTPUT.png\n";
        return 2;
    }
    const int size = args.at(2).toInt();
    QImageReader reader(args.at(1));
    reader.setScaledSize(QSize(size, size));
    const QImage image = reader.read();
    if (image.isNull() || !image.save(args.at(3), "PNG")) {
        QTextStream(stderr) << "cannot render " << args.at(1) << ": " << reader.errorString()
                            << '\n';
        return 1;
    }
    return 0;
}
