#include "UI/Components/LaunchAtLoginToggle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <vector>

#include "UI/Components/Icons.h"
#include "UI/Components/SwitchToggle.h"
#include "UI/Components/Theme.h"

namespace pylonix {
namespace {

constexpr int iconWidth = 16;
constexpr int labelSpacing = 6;

QLabel* caption(Tone tone, QWidget* parent) {
    auto* label = Theme::plainLabel({}, parent);
    Theme::style(label, tone, Theme::FontRole::caption);
    label->setWordWrap(true);
    // Under the title text: the icon's width plus the label spacing.
    label->setContentsMargins(iconWidth + labelSpacing, 0, 0, 0);
    return label;
}

// Every switch in the app (the dashboard's and the settings window's), so a
// change made with one shows in the others at once. GUI thread only.
std::vector<LaunchAtLoginToggle*>& allToggles() {
    static std::vector<LaunchAtLoginToggle*> toggles;
    return toggles;
}

}  // namespace

LaunchAtLoginToggle::LaunchAtLoginToggle(const QString& title, bool showsStatus, LoginItemService& service,
                                         QWidget* parent)
    : QWidget(parent), service_(service), model_(service), showsStatus_(showsStatus) {
    allToggles().push_back(this);
    setObjectName("launchAtLoginToggle");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    auto* row = new QHBoxLayout;
    row->setSpacing(labelSpacing);
    auto* icon = new QLabel(this);
    icon->setFixedWidth(iconWidth);
    icon->setPixmap(Icons::pixmap(Icons::Symbol::power, 14, Theme::color(Tone::secondary, palette()),
                                  devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    auto* titleLabel = Theme::plainLabel(title, this);
    toggle_ = new SwitchToggle(this);
    toggle_->setObjectName("launchAtLoginSwitch");
    toggle_->setAccessibleName(title);
    titleLabel->setBuddy(toggle_);
    row->addWidget(icon);
    row->addWidget(titleLabel, 1);
    row->addWidget(toggle_);
    column->addLayout(row);

    status_ = caption(Tone::secondary, this);
    status_->setObjectName("launchAtLoginStatus");
    status_->setVisible(showsStatus_);
    column->addWidget(status_);
    error_ = caption(Tone::red, this);
    error_->setObjectName("launchAtLoginError");
    error_->hide();
    column->addWidget(error_);

    // The click asks; the switch then shows what the service reports.
    connect(toggle_, &SwitchToggle::clicked, this, [this](bool checked) { setLaunchAtLogin(checked); });
}

LaunchAtLoginToggle::~LaunchAtLoginToggle() { std::erase(allToggles(), this); }

void LaunchAtLoginToggle::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_.appear();
    refresh();
}

void LaunchAtLoginToggle::setLaunchAtLogin(bool enabled) {
    model_.setLaunchAtLogin(enabled);
    refresh();
    // The others read the service's new status; the error stays with this one.
    for (auto* other : allToggles()) {
        if (other == this || &other->service_ != &service_) continue;
        other->model_.appear();
        other->refresh();
    }
}

void LaunchAtLoginToggle::refresh() {
    const QSignalBlocker blocker(toggle_);
    toggle_->setChecked(model_.isEnabled());
    const QString status = QString::fromStdString(model_.statusText());
    toggle_->setToolTip(status);
    status_->setText(status);
    const auto& error = model_.errorMessage();
    error_->setText(error ? QString::fromStdString(*error) : QString());
    error_->setVisible(error.has_value());
}

}  // namespace pylonix
