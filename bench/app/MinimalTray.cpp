// The floor for the tray app's idle cost: a Qt application with one tray
// icon and nothing else, under the same display and tray host. With
// "worker", it also keeps the engine's rhythm and nothing of its work: a
// thread sleeps as the engine's worker does (same clock, same sleep) until
// the next 2 s poll is due and wakes, one thread woken a poll, as in the app
// with nothing on screen. With "wake", that thread also hands an empty call
// to the window's thread, so two threads wake a poll, as in the app while a
// window shows the polls. What the app costs above such a floor is its work;
// what a floor costs above the bare icon is the machine's price of the wakes.
// Usage: pylonix_minimal_tray [worker|wake]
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
    const std::string_view mode = argc == 2 ? argv[1] : "";
    if (mode == "worker" || mode == "wake")
        poller.emplace([&application, wakeWindow = mode == "wake"](std::stop_token stop) {
            const pylonix::Clock& clock = pylonix::systemClock();
            auto due = clock.continuousNow();
            while (clock.sleepUntil(due += std::chrono::seconds(2), stop))
                if (wakeWindow) QMetaObject::invokeMethod(&application, [] {}, Qt::QueuedConnection);
        });
    return application.exec();
}
