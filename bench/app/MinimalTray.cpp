// The floor for the tray app's idle cost: a Qt application with one tray
// icon and nothing else, under the same display and tray host. With "wake",
// it also keeps the app's poll rhythm and nothing of its work: a thread
// sleeps as the engine's worker does (same clock, same sleep) until the next
// 2 s poll is due, then hands an empty call to the window's thread, so two
// threads wake a poll. What the app costs above this floor is its work; what
// this floor costs above the bare icon is the machine's price of the wakes.
// Usage: pylonix_minimal_tray [wake]
#include <QApplication>
#include <QMetaObject>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

#include <chrono>
#include <optional>
#include <stop_token>
#include <string_view>
#include <thread>

#include "Utilities/Clock.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::transparent);
    QPainter(&pixmap).fillRect(4, 4, 14, 14, Qt::darkGray);
    QSystemTrayIcon icon{QIcon(pixmap)};
    icon.show();
    std::optional<std::jthread> poller;
    if (argc == 2 && std::string_view(argv[1]) == "wake")
        poller.emplace([&application](std::stop_token stop) {
            const pylonix::Clock& clock = pylonix::systemClock();
            auto due = clock.continuousNow();
            while (clock.sleepUntil(due += std::chrono::seconds(2), stop))
                QMetaObject::invokeMethod(&application, [] {}, Qt::QueuedConnection);
        });
    return application.exec();
}
