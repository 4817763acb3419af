// Painting and Qt's pooled threads, to which its raster engine hands each
// fill of more than about a hundred spans and waits: the section box keeps
// its fills to itself and looks as the plain translucent rounded frame does,
// and in the app a fill that is handed over wakes one pooled thread, not
// several. With the dashboard repainted in full at every step of a resize,
// each hand-over woke the pooled threads many times a step.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QThread>

#include <algorithm>
#include <map>
#include <utility>

#include <gtest/gtest.h>

#include "UI/AppFixture.h"
#include "UI/Components/DashboardPainted.h"

namespace pylonix::dashboard {
namespace {

// Qt's pooled threads: how often each has run, by thread id.
using PoolActivity = std::map<QString, long long>;

PoolActivity poolActivity() {
    PoolActivity activity;
    const QDir tasks("/proc/self/task");
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + "/comm"));
        if (!comm.open(QIODevice::ReadOnly) || !comm.readAll().startsWith("Thread (pooled)")) continue;
        QFile status(tasks.filePath(tid + "/status"));
        if (!status.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.contains("ctxt_switches:")) activity[tid] += line.split(':').last().trimmed().toLongLong();
    }
    return activity;
}

// The activity once the pooled threads have gone back to waiting.
PoolActivity settledPoolActivity() {
    PoolActivity activity = poolActivity();
    for (int i = 0; i < 100; ++i) {
        QThread::msleep(10);
        if (std::exchange(activity, poolActivity()) == activity) break;
    }
    return activity;
}

// The pooled threads that ran since `before`.
int threadsWoken(const PoolActivity& before) {
    int woken = 0;
    for (const auto& [tid, switches] : poolActivity()) {
        const auto was = before.find(tid);
        woken += was == before.end() || was->second != switches;
    }
    return woken;
}

TEST(SectionBoxPaint, ATallBoxLooksTheSameAndKeepsItsFillsToItself) {
    SectionBox box("Thermal");
    box.resize(420, 900);
    const QColor window = box.palette().color(QPalette::Window);

    // The look: the frame drawn in one translucent, smoothed stroke and fill.
    QImage expected(box.size(), QImage::Format_ARGB32_Premultiplied);
    expected.fill(window);
    {
        QPainter p(&expected);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = box.palette().color(QPalette::WindowText);
        QColor edge = fill;
        fill.setAlphaF(0.045f);
        edge.setAlphaF(0.10f);
        p.setPen(QPen(edge, 1));
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(expected.rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }

    QImage painted(box.size(), QImage::Format_ARGB32_Premultiplied);
    const PoolActivity before = settledPoolActivity();
    for (int i = 0; i < 3; ++i) {
        painted.fill(window);
        QPainter p(&painted);
        box.render(&p, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    }
    EXPECT_EQ(threadsWoken(before), 0);

    int worst = 0;
    for (int y = 0; y < painted.height(); ++y)
        for (int x = 0; x < painted.width(); ++x) {
            const QRgb a = painted.pixel(x, y);
            const QRgb b = expected.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b))});
        }
    EXPECT_LE(worst, 1);
}

}  // namespace
}  // namespace pylonix::dashboard

namespace pylonix::testing {
namespace {

class AppPaintThreads : public AppFixture {};

TEST_F(AppPaintThreads, AFillHandedOverWakesOnePooledThread) {
    makeApp();
    QImage image(600, 900, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    const auto before = dashboard::settledPoolActivity();
    {
        QPainter p(&image);
        p.fillRect(image.rect(), QColor(0, 0, 255, 128));  // translucent: blended span by span
    }
    EXPECT_LT(image.pixelColor(300, 450).red(), 200);  // it was filled
    EXPECT_LE(dashboard::threadsWoken(before), 1);
}

}  // namespace
}  // namespace pylonix::testing
