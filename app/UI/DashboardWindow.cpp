#include "UI/DashboardWindow.h"

#include "UI/AppContext.h"
#include <QLabel>

#include "UI/Theme.h"

namespace pylonix {

// A placeholder until the dashboard's sections are built.
DashboardWindow::DashboardWindow(AppContext& context, QWidget* parent) : QMainWindow(parent), context_(context) {
    setObjectName("dashboardWindow");
    setWindowTitle("Pylonix Dashboard");
    resize(480, 700);
    setCentralWidget(Theme::plainLabel({}, this));
}

}  // namespace pylonix
