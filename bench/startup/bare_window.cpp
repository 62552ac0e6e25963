// The start-up benchmark's yardstick: a bare 760 x 540 Qt window with a title, nothing in it.
#include "first_frame.h"

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    orvak::bench::reportFirstFrame(app);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Setup - Orvak Proxy"));
    window.resize(760, 540);
    window.show();
    return app.exec();
}
