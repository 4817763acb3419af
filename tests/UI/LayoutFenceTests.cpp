// The layout fence: a held widget's change of size reaches the layout
// around it as it would without the fence, and a change of height at the
// width it was laid out at is never missed, however many widths were tried.
#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>

#include <memory>

#include <gtest/gtest.h>

#include "UI/Components/LayoutFence.h"

namespace pylonix::dashboard {
namespace {

// A column holding one section, with or without a fence around it.
struct Column {
    explicit Column(bool fenced) {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        section = new QWidget;
        auto* content = new QVBoxLayout(section);
        content->setContentsMargins(0, 0, 0, 0);
        content->setSpacing(0);
        auto* fixed = new QWidget;
        fixed->setFixedHeight(40);
        content->addWidget(fixed);
        extra = new QWidget;
        extra->setFixedHeight(30);
        extra->hide();
        content->addWidget(extra);
        layout->addWidget(fenced ? static_cast<QWidget*>(new LayoutFence(section)) : section);
        layout->addStretch();
        window.resize(300, 400);
        window.show();
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    QWidget window;
    QWidget* section;
    QWidget* extra;
};

// A part of the section is shown: Qt lays out the widgets around it at once,
// and with the fence in between it must too. Learning of it one round of
// events later, a window sized in between from the column's size hint came
// out short by the growth.
TEST(LayoutFence, AGrowingSectionReachesTheColumnAsWithoutTheFence) {
    for (const bool fenced : {false, true}) {
        SCOPED_TRACE(fenced ? "fenced" : "bare");
        Column column(fenced);
        const int before = column.window.sizeHint().height();
        column.extra->show();
        int rounds = 0;
        while (column.window.sizeHint().height() == before && rounds < 10) {
            QCoreApplication::processEvents();
            ++rounds;
        }
        EXPECT_EQ(column.window.sizeHint().height(), before + 30);
        EXPECT_EQ(rounds, 0);
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        EXPECT_EQ(column.section->height(), 70);
    }
}

// A scroll area asks for the height at many widths before it settles. A
// label that wraps to one more line only at the width finally used must
// still grow its section, although the widths tried since outnumber what
// the fence keeps of them.
TEST(LayoutFence, AHeightChangeAtTheWidthInUseIsSeenAfterManyTrials) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* section = new QWidget;
    auto* content = new QVBoxLayout(section);
    content->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel("one two three");
    label->setWordWrap(true);
    content->addWidget(label);
    layout->addWidget(new LayoutFence(section));
    layout->addStretch();
    // Wide enough for "one two three" on one line, not "one two three four".
    const int narrow = (label->fontMetrics().horizontalAdvance("one two three") +
                        label->fontMetrics().horizontalAdvance("one two three four")) / 2;
    window.resize(narrow, 400);
    window.show();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    // Trials at wide widths, with the width in use asked again between them,
    // as a scroll area does while it settles.
    for (int trial = 0; trial < 16; ++trial) {
        (void)layout->totalHeightForWidth(narrow * 3 + trial);
        (void)layout->totalHeightForWidth(narrow);
    }
    const int before = section->height();
    const int wideBefore = section->heightForWidth(narrow * 3);

    label->setText("one two three four");
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    ASSERT_GT(section->heightForWidth(narrow), before);             // two lines now
    ASSERT_EQ(section->heightForWidth(narrow * 3), wideBefore);     // still one
    EXPECT_EQ(section->height(), section->heightForWidth(narrow));
    EXPECT_EQ(layout->totalHeightForWidth(narrow), section->heightForWidth(narrow));
}

}  // namespace
}  // namespace pylonix::dashboard
