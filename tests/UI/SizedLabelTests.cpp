// The dashboard's labels keep the heights they measured: the same answers as
// a plain label's, each width measured once for a text, and measured again
// after anything that changes them.
#include <QApplication>
#include <QLabel>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "UI/Components/DashboardStyle.h"

namespace pylonix::dashboard {
namespace {

// Counts the measurements the kept heights did not answer.
class CountingLabel final : public SizedLabel {
public:
    mutable int measured = 0;

protected:
    int measureHeight(int width) const override {
        ++measured;
        return SizedLabel::measureHeight(width);
    }
};

const QString longText = "Ranked by process CPU time, wakeups, I/O, and any energy counter the system offers.";

TEST(SizedLabel, MeasuresEachWidthOnceForAText) {
    CountingLabel label;
    label.setWordWrap(true);
    label.setText(longText);
    const std::vector<int> widths{80, 200, 80, 420, 200, 80, 420};
    for (int width : widths) label.heightForWidth(width);
    EXPECT_EQ(label.measured, 3);

    // More widths than are kept: the oldest go, the others stay.
    label.measured = 0;
    for (int width : {90, 100, 110, 120, 130, 140}) label.heightForWidth(width);
    EXPECT_EQ(label.measured, 6);
    label.measured = 0;
    for (int width : {90, 140}) label.heightForWidth(width);
    EXPECT_EQ(label.measured, 0);
}

// Each change that can change a height: the kept answers must go, and the
// label answers as a plain label does.
TEST(SizedLabel, AnswersAsAPlainLabelAfterEachChange) {
    struct Change {
        const char* name;
        std::function<void(QLabel&)> apply;
    };
    const std::vector<Change> changes = {
        {"nothing", [](QLabel&) {}},
        {"text", [](QLabel& l) { l.setText(longText + " This is a contributor hint, not exact watts."); }},
        {"font", [](QLabel& l) { QFont f = l.font(); f.setPointSize(f.pointSize() * 2); l.setFont(f); }},
        {"no wrapping", [](QLabel& l) { l.setWordWrap(false); }},
        {"margin", [](QLabel& l) { l.setMargin(9); }},
        {"indent", [](QLabel& l) { l.setIndent(30); }},
        {"contents margins", [](QLabel& l) { l.setContentsMargins(20, 7, 20, 7); }},
        {"selectable", [](QLabel& l) { l.setTextInteractionFlags(Qt::TextSelectableByMouse); }},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.name);
        SizedLabel sized;
        QLabel plain;
        for (QLabel* label : {static_cast<QLabel*>(&sized), &plain}) {
            label->setTextFormat(Qt::PlainText);
            label->setWordWrap(true);
            label->setText(longText);
        }
        for (int width : {60, 150, 300}) ASSERT_EQ(sized.heightForWidth(width), plain.heightForWidth(width));
        change.apply(sized);
        change.apply(plain);
        for (int width : {60, 150, 300}) EXPECT_EQ(sized.heightForWidth(width), plain.heightForWidth(width)) << width;
    }
}

TEST(SizedLabel, DashboardLabelsAreSized) {
    std::unique_ptr<QLabel> label(makeLabel(FontRole::caption));
    EXPECT_NE(dynamic_cast<SizedLabel*>(label.get()), nullptr);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
}

}  // namespace
}  // namespace pylonix::dashboard
