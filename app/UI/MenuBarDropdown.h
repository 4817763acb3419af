#pragma once
// The tray popup's content: the live figures, controls and actions.
#include <QWidget>

namespace pylonix {

struct AppContext;

class MenuBarDropdown final : public QWidget {
    Q_OBJECT

public:
    explicit MenuBarDropdown(AppContext& context, QWidget* parent = nullptr);

private:
    AppContext& context_;
};

}  // namespace pylonix
