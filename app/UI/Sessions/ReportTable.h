#pragma once
// A titled table of a session report, whose rows are kept and reused across
// updates, so a refresh only changes texts.
#include <cstddef>
#include <functional>
#include <vector>

#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include "UI/Sessions/ReportRow.h"

class QLabel;

namespace pylonix::history {

class ReportTable final : public QWidget {
public:
    // `makeRow` makes each row the table needs beyond those it has.
    ReportTable(const QString& title, std::function<ReportRow*()> makeRow);

    // Under the title, hidden until shown.
    QLabel* note() const { return note_; }
    // Under the rows, hidden until shown.
    QLabel* footer() const { return footer_; }

    // Shows `count` rows, each filled by `fill(row, index)`.
    template <class Fill>
    void setRows(std::size_t count, Fill fill) {
        while (pool_.size() < count) {
            pool_.push_back(makeRow_());
            rows_->addWidget(pool_.back());
        }
        for (std::size_t i = 0; i < pool_.size(); ++i) {
            pool_[i]->setVisible(i < count);
            if (i < count) fill(*pool_[i], i);
        }
    }

private:
    std::function<ReportRow*()> makeRow_;
    QLabel* note_;
    QLabel* footer_;
    QVBoxLayout* rows_;
    std::vector<ReportRow*> pool_;
};

}  // namespace pylonix::history
