#pragma once
// The dashboard: one window, "Pylonix Dashboard", 480 x 700 by default.
#include <QMainWindow>

namespace pylonix {

struct AppContext;

class DashboardWindow final : public QMainWindow {
    Q_OBJECT

public:
    explicit DashboardWindow(AppContext& context, QWidget* parent = nullptr);

private:
    AppContext& context_;
};

}  // namespace pylonix
