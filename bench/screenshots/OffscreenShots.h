#pragma once
// What the screenshot programs share: the offscreen platform, a temporary
// session store, the style, font and locale, so the images come out the same
// on every machine and never touch the user's data.
#include <QApplication>
#include <QDir>
#include <QFont>
#include <QLocale>
#include <QPixmap>
#include <QStyleFactory>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

namespace pylonix::screenshots {

// Runs `render` into the output directory named by the only argument; the
// exit status (2 for a usage error).
inline int run(int argc, char** argv, const std::function<bool(const QDir& out)>& render) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output directory>\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The app opens a session store: a temporary one, never the user's.
    const QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    QApplication application(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(out.path())) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    return render(out) ? 0 : 1;
}

// Writes `image` to <out>/<name>.png and prints the path.
inline bool save(const QPixmap& image, const QDir& out, const QString& name) {
    const QString path = out.filePath(name + ".png");
    if (!image.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

}  // namespace pylonix::screenshots
