#pragma once
// One row of a session report's tables, and the four kinds of row the
// report shows: power phases, network apps, process families and
// contributors.
#include <initializer_list>
#include <string>
#include <vector>

#include <QWidget>

class QLabel;
class QPaintEvent;

namespace pylonix::DropdownParts {
class Dot;
}

namespace pylonix::history {

// Its texts in order, an optional dot, and the faint rounded background
// that most tables use.
class ReportRow final : public QWidget {
public:
    explicit ReportRow(bool background);
    std::vector<QLabel*> labels;
    DropdownParts::Dot* dot = nullptr;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool background_;
};

// A dot, a label over its duration, then average, energy and battery, each
// value over its caption.
ReportRow* phaseRow();
// An app's name over its source, then its bytes.
ReportRow* networkRow();
// A family, then its score.
ReportRow* familyRow();
// A process's name, its confidence and its score, without a background.
ReportRow* contributorRow();

// Sets the row's labels, in order, to `texts`.
void setTexts(ReportRow& row, std::initializer_list<const std::string*> texts);

}  // namespace pylonix::history
