#pragma once
// A row of exclusive segments of a fixed total width, like a tab switch.
#include <functional>
#include <vector>
#include <QButtonGroup>
#include <QStringList>
#include <QWidget>

class QToolButton;

namespace pylonix::dashboard {

class SegmentedPicker final : public QWidget {
public:
    SegmentedPicker(const QStringList& titles, int width, const QString& accessibleName, QWidget* parent = nullptr);
    // Does not call the change handler.
    void setCurrent(int index);
    int current() const;
    void onChanged(std::function<void(int)> handler) { changed_ = std::move(handler); }
    QToolButton* segment(int index) const { return segments_.at(static_cast<std::size_t>(index)); }

private:
    QButtonGroup group_;
    std::vector<QToolButton*> segments_;
    std::function<void(int)> changed_;
};

}  // namespace pylonix::dashboard
