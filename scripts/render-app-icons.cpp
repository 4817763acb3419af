// Renders the app's icon into a hicolor theme tree for installation:
// <out>/hicolor/<N>x<N>/apps/pylonix.png for each standard size.
#include <QDir>
#include <QString>

#include <cstdio>

#include "UI/Components/Icons.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT-DIRECTORY\n", argv[0]);
        return 2;
    }
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString folder = QStringLiteral("%1/hicolor/%2x%2/apps").arg(QString::fromLocal8Bit(argv[1])).arg(size);
        if (!QDir().mkpath(folder) || !pylonix::Icons::appIcon(size).save(folder + "/pylonix.png")) {
            std::fprintf(stderr, "Cannot write %s/pylonix.png\n", qPrintable(folder));
            return 1;
        }
    }
    return 0;
}
