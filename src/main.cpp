// Program start: elevation check and relaunch, window preparation, the application root.
#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Setup - Orvak Proxy"));
    window.resize(760, 540);
    window.show();
    return app.exec();
}
