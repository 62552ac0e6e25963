// Program start: the Qt application, the real host, and the start sequence; then the event loop.
#include "features/installer/data/qt_host_operations.h"
#include "startup.h"

#include <QApplication>

#include <memory>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    orvak::Startup startup(std::make_shared<orvak::QtHostOperations>());
    // Goes on in the event loop: it waits for the elevation check and, when needed, the relaunch.
    startup.run();
    return app.exec();
}
