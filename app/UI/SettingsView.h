#pragma once
// The settings window: refresh interval, low-impact mode, launch at login,
// the dashboard sections and the display choices. It applies the interval
// and low-impact mode to the engine at once and warns when polls take too
// large a share of the interval.
#include <QWidget>

#include "UI/Services/AppSettings.h"

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace pylonix {

struct AppContext;

class SettingsView final : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize fixedSize{380, 500};

    explicit SettingsView(AppContext& context, QWidget* parent = nullptr);

    // Normalises `value`, stores it when it differs and hands it to the
    // engine when its interval differs.
    void applyRefreshInterval(double value);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* section(QVBoxLayout* form, const QString& header);
    QWidget* refreshRow();
    QWidget* flagRow(AppSettings::Key key, const QString& title);
    QLabel* caption(const QString& text);
    void stepInterval(double delta);
    void settingChanged(AppSettings::Key key);
    void copyLowImpactMode();
    void refreshIntervalText();
    void refreshWarning();

    AppContext& context_;
    QLabel* intervalText_ = nullptr;
    QToolButton* decrement_ = nullptr;
    QToolButton* increment_ = nullptr;
    QWidget* warning_ = nullptr;
    QLabel* warningText_ = nullptr;
};

}  // namespace pylonix
