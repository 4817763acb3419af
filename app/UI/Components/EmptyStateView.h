#pragma once
// A centred placeholder for a list or pane without content: a large symbol,
// a bold title and a secondary description.
#include <string>
#include <QWidget>

class QLabel;

namespace pylonix::dashboard {

class SymbolView;

class EmptyStateView final : public QWidget {
public:
    EmptyStateView(const std::string& symbol, const QString& title, int minimumHeight, QWidget* parent = nullptr);
    void setDescription(const std::string& text);

private:
    QLabel* description_;
};

}  // namespace pylonix::dashboard
