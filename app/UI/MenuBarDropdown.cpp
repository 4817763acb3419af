#include "UI/MenuBarDropdown.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "CLI/Formatters/JSONFormatter.h"
#include "UI/AppContext.h"
#include "UI/AppSettings.h"
#include "UI/Components/DropdownParts.h"
#include "UI/Components/SparklineView.h"
#include "UI/Components/SymbolIcon.h"
#include "UI/QtExecutor.h"
#include "UI/RecordingSignals.h"
#include "UI/Theme.h"

namespace pylonix {

using namespace DropdownParts;

namespace {

constexpr int rowInset = 12;

QString qtext(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A row container padded as the column asks: 12 at the sides.
template <class Layout>
Layout* row(QWidget*& widget, QWidget* parent, int top, int bottom, int spacing) {
    widget = new QWidget(parent);
    auto* layout = new Layout(widget);
    layout->setContentsMargins(rowInset, top, rowInset, bottom);
    layout->setSpacing(spacing);
    return layout;
}

QIcon symbolIcon(std::string_view name, Tone tone, const QPalette& palette, int size) {
    return QIcon(SymbolIcon::pixmap(name, Theme::color(tone, palette), size, qApp->devicePixelRatio()));
}

QString rgba(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

QColor faded(QColor color, qreal opacity) {
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

// No helper snapshot here; "{}" means the report could not be written, and a
// failed copy must not replace what the user has on the clipboard.
std::optional<std::string> diagnosticsReport(const Dropdown::ReportInputs& in,
                                             const std::vector<ProcessActivityInfo>& processes, Date generatedAt) {
    auto text = JSONFormatter::formatSystemReport(in.state, in.history, in.refreshInterval, processes, std::nullopt,
                                                  generatedAt);
    if (text == "{}") return std::nullopt;
    return text;
}

Dropdown::SessionQuickState sessionQuickState(const PowerSessionRecorder& recorder) {
    Dropdown::SessionQuickState state;
    if (const auto& active = recorder.activeSession().get()) state.activeTitle = active->title;
    const auto& summary = recorder.activeSummary().get();
    state.durationSeconds = summary.durationSeconds;
    state.averageWatts = summary.averageWatts;
    state.totalWattHours = summary.totalWattHours;
    state.powerSegmentCount = summary.powerSegments.size();
    state.lastError = recorder.lastError().get();
    if (const auto& elsewhere = recorder.recordedElsewhere().get(); elsewhere && !state.activeTitle) {
        state.activeTitle = elsewhere->session.title;
        state.durationSeconds = elsewhere->elapsedSeconds;
        state.recordedElsewhereBy = elsewhere->session.source() == PowerSessionSource::cli ? "cli" : "app";
        state.sampleCount = elsewhere->sampleCount;
    }
    return state;
}

}  // namespace

MenuBarDropdown::MenuBarDropdown(AppContext& context, QWidget* parent)
    : QWidget(parent),
      ownedSource_(std::make_unique<EngineDropdownSource>(context.engineSignals)),
      ownedExecutor_(std::make_unique<QtExecutor>(this)),
      source_(ownedSource_.get()) {
    AppSettings& stored = context.settings;
    settings_ = {[&stored] {
                     return Dropdown::Settings{stored.useFahrenheit(), stored.showTemperatureHighlights(),
                                               stored.refreshInterval(), stored.menuGraphMode().toStdString(),
                                               stored.lowImpactMode()};
                 },
                 [&stored](double seconds) { stored.setRefreshInterval(seconds); },
                 [&stored](bool on) { stored.setFlag(AppSettings::Key::lowImpactMode, on); },
                 [&stored](std::string_view raw) { stored.setMenuGraphMode(qtext(raw)); }};
    connect(&stored, &AppSettings::changed, this,
            [this](AppSettings::Key key) { settingChanged(AppSettings::name(key).toStdString()); });
    // The returned session is not used: the block follows the recorder.
    auto& coordinator = context.coordinator;
    const Clock& clock = context.clock;
    actions_ = {context.openDashboard, context.quit,
                [&coordinator, &clock](double sampleInterval) {
                    coordinator.start(std::nullopt, PowerSessionSource::app, sampleInterval, clock.wallNow());
                },
                [&coordinator, &clock] { coordinator.stop(clock.wallNow()); }};
    RecordingSignals& recording = context.recordingSignals;
    session_ = sessionQuickState(recording.recorder());
    connect(&recording, &RecordingSignals::changed, this,
            [this, &recording] { setSessionState(sessionQuickState(recording.recorder())); });
    init(*ownedExecutor_, {diagnosticsReport, {}, {}, &context.runner});
}

MenuBarDropdown::MenuBarDropdown(DropdownSource& source, Executor& executor, SettingsAccess settings, Actions actions,
                                 ReportCopy reportCopy, QWidget* parent)
    : QWidget(parent), source_(&source), settings_(std::move(settings)), actions_(std::move(actions)) {
    init(executor, std::move(reportCopy));
}

void MenuBarDropdown::init(Executor& executor, ReportCopy reportCopy) {
    setObjectName(QStringLiteral("menuBarDropdown"));
    auto clipboard = reportCopy.clipboard ? std::move(reportCopy.clipboard) : [](const std::string& text) {
        QGuiApplication::clipboard()->setText(QString::fromStdString(text), QClipboard::Clipboard);
    };
    copy_ = std::make_unique<Dropdown::DiagnosticsCopy>(
        executor, reportCopy.runner, reportCopy.sampler ? std::move(reportCopy.sampler) : Dropdown::DiagnosticsCopy::defaultSampler(),
        std::move(reportCopy.formatter), std::move(clipboard));
    copy_->setOutcomeHandler([this](bool failed) {
        lastCopyFailed_ = failed;
        scheduleRefresh();
    });

    build();
    source_->setChangeHandler([this] { scheduleRefresh(); });
    refreshNow();
}

MenuBarDropdown::~MenuBarDropdown() { source_->setChangeHandler({}); }

// ---------------------------------------------------------------- building

void MenuBarDropdown::build() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    setMinimumWidth(280);

    auto divider = [&](int bottom) {
        column->addWidget(new Divider(this));
        column->addSpacing(bottom);
    };
    column->addWidget(buildHero());
    column->addWidget(buildGraph());
    column->addWidget(buildNetworkRow());
    column->addWidget(buildDataUsedRow());
    divider(6);
    column->addWidget(buildStatsRow());
    column->addWidget(buildSensorStrip());
    {
        auto* layout = row<QHBoxLayout>(lowPowerRow_, this, 0, 8, 4);
        lowPowerRow_->setObjectName(QStringLiteral("lowPowerRow"));
        auto* icon = iconLabel(12, lowPowerRow_);
        setIcon(icon, "leaf.fill", Tone::yellow);
        auto* text = label(FontRole::caption, lowPowerRow_);
        text->setText(QStringLiteral("Low Power Mode"));
        setTone(text, Tone::yellow);
        layout->addWidget(icon);
        layout->addWidget(text);
        layout->addStretch();
        column->addWidget(lowPowerRow_);
    }
    divider(6);
    column->addWidget(buildControls());
    divider(6);
    column->addWidget(buildSession());
    column->addWidget(new Divider(this));
    column->addWidget(buildActions());
    column->addWidget(new Divider(this));
    column->addStretch();

    auto* dashboard = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_D), this);
    connect(dashboard, &QShortcut::activated, this, [this] {
        if (actions_.openDashboard) actions_.openDashboard();
    });
    auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    connect(quit, &QShortcut::activated, this, [this] {
        if (actions_.quit) actions_.quit();
    });
}

QWidget* MenuBarDropdown::buildHero() {
    QWidget* hero = nullptr;
    auto* layout = row<QHBoxLayout>(hero, this, 12, 8, 8);
    hero->setObjectName(QStringLiteral("heroRow"));
    layout->setAlignment(Qt::AlignTop);

    // The figure and the two rates share one place as tall as the taller of
    // them, so switching the graph mode never moves the rows below.
    auto* face = new QWidget(hero);
    heroFace_ = new QStackedLayout(face);
    heroFigure_ = new QWidget(face);
    heroFigure_->setObjectName(QStringLiteral("heroFigure"));
    auto* figure = new QHBoxLayout(heroFigure_);
    figure->setContentsMargins(0, 0, 0, 0);
    figure->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    figure->setSpacing(6);
    heroIcon_ = iconLabel(20, heroFigure_);
    heroValue_ = label(FontRole::figure, heroFigure_);
    heroValue_->setObjectName(QStringLiteral("heroValue"));
    heroUnit_ = label(FontRole::unit, heroFigure_);
    heroUnit_->setObjectName(QStringLiteral("heroUnit"));
    figure->addWidget(heroIcon_, 0, Qt::AlignVCenter);
    figure->addWidget(heroValue_, 0, Qt::AlignBaseline);
    figure->addWidget(heroUnit_, 0, Qt::AlignBaseline);
    heroFace_->addWidget(heroFigure_);

    heroRates_ = new QWidget(face);
    heroRates_->setObjectName(QStringLiteral("heroRates"));
    auto* rates = new QVBoxLayout(heroRates_);
    rates->setContentsMargins(0, 0, 0, 0);
    rates->setSpacing(2);
    for (int i = 0; i < 2; ++i) {
        auto* line = new QHBoxLayout;
        line->setSpacing(4);
        rateIcons_[i] = iconLabel(11, heroRates_);
        rateTexts_[i] = label(i == 0 ? FontRole::figure : FontRole::smallFigure, heroRates_);
        line->addWidget(rateIcons_[i], 0, Qt::AlignVCenter);
        line->addWidget(rateTexts_[i], 0, Qt::AlignBaseline);
        line->addStretch();
        rates->addLayout(line);
    }
    heroFace_->addWidget(heroRates_);
    layout->addWidget(face, 0, Qt::AlignTop);
    layout->addStretch(1);

    auto* context = new QVBoxLayout;
    context->setSpacing(4);
    context->setAlignment(Qt::AlignTop | Qt::AlignRight);
    pill_ = new RoundedPanel(Tone::green, 0.15, 0, hero);
    pill_->setObjectName(QStringLiteral("adapterPill"));
    pill_->setCapsule(true);
    auto* pill = new QHBoxLayout(pill_);
    pill->setContentsMargins(6, 2, 6, 2);
    pill->setSpacing(4);
    pillIcon_ = iconLabel(10, pill_);
    pillText_ = label(FontRole::caption2Medium, pill_);
    pill->addWidget(pillIcon_);
    pill->addWidget(pillText_);
    context->addWidget(pill_, 0, Qt::AlignRight);
    for (auto& line : context_) {
        line.row = new QWidget(hero);
        auto* l = new QHBoxLayout(line.row);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(4);
        line.dot = new Dot(6, line.row);
        line.text = label(FontRole::caption2, line.row);
        l->addWidget(line.dot);
        l->addWidget(line.text);
        context->addWidget(line.row, 0, Qt::AlignRight);
    }
    context_[0].text->setObjectName(QStringLiteral("heroContext0"));
    layout->addLayout(context);

    auto iconButton = [&](const char* name, const char* symbol, const QString& tip) {
        auto* button = new QToolButton(hero);
        button->setObjectName(QString::fromLatin1(name));
        button->setAutoRaise(true);
        button->setFixedSize(24, 24);
        button->setIconSize(QSize(14, 14));
        button->setIcon(symbolIcon(symbol, Tone::secondary, palette(), 14));
        button->setToolTip(tip);
        button->setCursor(Qt::PointingHandCursor);
        layout->addWidget(button, 0, Qt::AlignTop);
        return button;
    };
    copyButton_ = iconButton("copyJSONButton", "doc.on.doc", QStringLiteral("Copy JSON Report"));
    dashboardButton_ = iconButton("dashboardButton", "gearshape", QStringLiteral("Open Dashboard"));
    connect(copyButton_, &QToolButton::clicked, this, [this] { copyReport(); });
    connect(dashboardButton_, &QToolButton::clicked, this, [this] {
        if (actions_.openDashboard) actions_.openDashboard();
    });
    return hero;
}

QWidget* MenuBarDropdown::buildGraph() {
    QWidget* block = nullptr;
    auto* layout = row<QVBoxLayout>(block, this, 0, 8, 6);

    auto* selector = new RoundedPanel(Tone::quaternary, 0.8, 6, block);
    selector->setObjectName(QStringLiteral("graphModeSelector"));
    selector->setAccessibleName(QStringLiteral("Graph mode"));
    auto* buttons = new QHBoxLayout(selector);
    buttons->setContentsMargins(2, 2, 2, 2);
    buttons->setSpacing(2);
    const QColor accent = Theme::color(Tone::accent, palette());
    selector->setStyleSheet(
        QStringLiteral("QToolButton { border: none; border-radius: 5px; background: transparent; color: %1; "
                       "font-size: 11px; min-height: 22px; padding: 0 4px; }"
                       "QToolButton:checked { background: %2; color: %3; font-weight: 600; }")
            .arg(rgba(Theme::color(Tone::secondary, palette())), rgba(faded(accent, 0.16)), rgba(accent)));
    const auto models = Dropdown::graphModeButtons(Dropdown::GraphMode::power);
    for (std::size_t i = 0; i < models.size(); ++i) {
        auto* button = new QToolButton(selector);
        button->setObjectName(QStringLiteral("graphMode_") + qtext(Dropdown::rawValue(models[i].mode)));
        button->setCheckable(true);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setText(qtext(models[i].title));
        button->setToolTip(qtext(models[i].tooltip));
        button->setIconSize(QSize(11, 11));
        QIcon icon;
        icon.addPixmap(SymbolIcon::pixmap(models[i].icon, Theme::color(Tone::secondary, palette()), 11,
                                          qApp->devicePixelRatio()),
                       QIcon::Normal, QIcon::Off);
        icon.addPixmap(SymbolIcon::pixmap(models[i].icon, accent, 11, qApp->devicePixelRatio()), QIcon::Normal,
                       QIcon::On);
        button->setIcon(icon);
        const auto raw = Dropdown::rawValue(models[i].mode);
        connect(button, &QToolButton::clicked, this, [this, raw] {
            if (settings_.setGraphMode) settings_.setGraphMode(raw);
            scheduleRefresh();
        });
        buttons->addWidget(button);
        modeButtons_[i] = button;
    }
    layout->addWidget(selector);

    auto* graph = new QVBoxLayout;
    graph->setSpacing(4);
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    auto* legend = new QHBoxLayout;
    legend->setSpacing(3);
    legendDot_ = new Dot(6, block);
    legend_ = label(FontRole::caption2, block);
    legend_->setObjectName(QStringLiteral("graphLegend"));
    setTone(legend_, Tone::secondary);
    legend->addWidget(legendDot_);
    legend->addWidget(legend_);
    header->addLayout(legend);
    header->addStretch();
    peak_ = label(FontRole::caption2, block);
    peak_->setObjectName(QStringLiteral("graphPeak"));
    setTone(peak_, Tone::tertiary);
    header->addWidget(peak_);
    graph->addLayout(header);

    chartStack_ = new QStackedWidget(block);
    chartStack_->setFixedHeight(52);
    auto* empty = new RoundedPanel(Tone::quaternary, 0.5, 6, chartStack_);
    empty->setObjectName(QStringLiteral("graphEmpty"));
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyText_ = label(FontRole::caption, empty);
    emptyText_->setAlignment(Qt::AlignCenter);
    setTone(emptyText_, Tone::tertiary);
    emptyLayout->addWidget(emptyText_);
    auto* chartBox = new RoundedPanel(Tone::quaternary, 0.5, 6, chartStack_);
    chartBox->setObjectName(QStringLiteral("graphChart"));
    auto* chartLayout = new QVBoxLayout(chartBox);
    chartLayout->setContentsMargins(0, 0, 0, 0);
    sparkline_ = new SparklineView(chartBox);
    sparkline_->setObjectName(QStringLiteral("graphSparkline"));
    chartLayout->addWidget(sparkline_);
    chartStack_->addWidget(empty);
    chartStack_->addWidget(chartBox);
    graph->addWidget(chartStack_);
    layout->addLayout(graph);
    return block;
}

QWidget* MenuBarDropdown::buildNetworkRow() {
    auto* layout = row<QHBoxLayout>(networkRow_, this, 0, 4, 10);
    networkRow_->setObjectName(QStringLiteral("networkRow"));
    for (int i = 0; i < 2; ++i) {
        networkArrows_[i] = iconLabel(10, networkRow_);
        networkTexts_[i] = label(FontRole::caption, networkRow_);
        layout->addWidget(networkArrows_[i]);
        layout->addWidget(networkTexts_[i]);
    }
    layout->addStretch();
    networkProcess_ = new ElidingLabel(networkRow_);
    networkProcess_->setObjectName(QStringLiteral("networkProcess"));
    networkProcess_->setFont(roleFont(FontRole::caption2));
    networkProcess_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setTone(networkProcess_, Tone::secondary);
    layout->addWidget(networkProcess_, 1);
    return networkRow_;
}

QWidget* MenuBarDropdown::buildDataUsedRow() {
    auto* layout = row<QHBoxLayout>(dataUsedRow_, this, 0, 8, 10);
    dataUsedRow_->setObjectName(QStringLiteral("dataUsedRow"));
    const char* icons[] = {"arrow.down.circle.fill", "arrow.up.circle.fill"};
    const Tone tones[] = {Tone::green, Tone::blue};
    for (int i = 0; i < 2; ++i) {
        auto* icon = iconLabel(10, dataUsedRow_);
        setIcon(icon, icons[i], tones[i]);
        dataUsedTexts_[i] = label(FontRole::caption, dataUsedRow_);
        layout->addWidget(icon);
        layout->addWidget(dataUsedTexts_[i]);
    }
    layout->addStretch();
    auto* note = label(FontRole::caption2, dataUsedRow_);
    note->setText(QStringLiteral("Since monitoring started"));
    setTone(note, Tone::tertiary);
    layout->addWidget(note);
    return dataUsedRow_;
}

MenuBarDropdown::StatCell MenuBarDropdown::makeStatCell(QWidget* parent) {
    StatCell cell;
    cell.box = new QWidget(parent);
    auto* layout = new QHBoxLayout(cell.box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    cell.icon = iconLabel(16, cell.box);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    cell.value = label(FontRole::captionMono, cell.box);
    cell.label = label(FontRole::caption2, cell.box);
    setTone(cell.label, Tone::secondary);
    texts->addWidget(cell.value);
    texts->addWidget(cell.label);
    layout->addWidget(cell.icon);
    layout->addLayout(texts);
    return cell;
}

QWidget* MenuBarDropdown::buildStatsRow() {
    QWidget* stats = nullptr;
    auto* layout = row<QHBoxLayout>(stats, this, 0, 6, 0);
    stats->setObjectName(QStringLiteral("statsRow"));
    batteryCell_ = makeStatCell(stats);
    batteryCell_.box->setObjectName(QStringLiteral("batteryCell"));
    secondaryCell_ = makeStatCell(stats);
    secondaryCell_.box->setObjectName(QStringLiteral("secondaryCell"));

    auto* fan = new QWidget(stats);
    fan->setObjectName(QStringLiteral("fanCell"));
    auto* fanLayout = new QHBoxLayout(fan);
    fanLayout->setContentsMargins(0, 0, 0, 0);
    fanLayout->setSpacing(6);
    fanIcon_ = iconLabel(16, fan);
    setIcon(fanIcon_, "fan.fill", Tone::secondary);
    fanColumn_ = new QWidget(fan);
    auto* column = new QVBoxLayout(fanColumn_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    fanLabel_ = label(FontRole::caption2, fanColumn_);
    setTone(fanLabel_, Tone::secondary);
    column->addWidget(fanLabel_);
    fanLayout->addWidget(fanIcon_);
    fanLayout->addWidget(fanColumn_);

    // Flexible spacers that keep at least 8 apart the cells they separate.
    const auto spacer = [] { return new QSpacerItem(8, 0, QSizePolicy::Expanding, QSizePolicy::Minimum); };
    // Centred in the row at their own height: a taller fan column must not
    // pull a cell's value and label apart.
    layout->addWidget(batteryCell_.box, 0, Qt::AlignVCenter);
    layout->addItem(spacer());
    layout->addWidget(secondaryCell_.box, 0, Qt::AlignVCenter);
    layout->addItem(spacer());
    layout->addWidget(fan, 0, Qt::AlignVCenter);
    return stats;
}

QWidget* MenuBarDropdown::buildSensorStrip() {
    QWidget* outer = nullptr;
    auto* layout = row<QHBoxLayout>(outer, this, 0, 8, 0);
    sensorRow_ = outer;
    sensorRow_->setObjectName(QStringLiteral("sensorStrip"));
    auto* panel = new RoundedPanel(Tone::quaternary, 1.0, 6, outer);
    auto* strip = new QHBoxLayout(panel);
    strip->setContentsMargins(6, 6, 6, 6);
    strip->setSpacing(8);
    for (auto& cell : sensors_) {
        cell.box = new QWidget(panel);
        auto* l = new QVBoxLayout(cell.box);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(1);
        cell.value = label(FontRole::captionMono, cell.box);
        cell.value->setFont([] {
            QFont f = roleFont(FontRole::captionMono);
            f.setWeight(QFont::DemiBold);
            return f;
        }());
        cell.label = new ElidingLabel(cell.box);
        cell.label->setFont(roleFont(FontRole::caption2));
        setTone(cell.label, Tone::secondary);
        cell.value->setAlignment(Qt::AlignHCenter);
        cell.label->setAlignment(Qt::AlignHCenter);
        l->addWidget(cell.value);
        l->addWidget(cell.label);
        strip->addWidget(cell.box, 1);
    }
    layout->addWidget(panel);
    return sensorRow_;
}

QWidget* MenuBarDropdown::buildControls() {
    QWidget* controls = nullptr;
    auto* layout = row<QVBoxLayout>(controls, this, 0, 8, 8);
    controls->setObjectName(QStringLiteral("dropdownControls"));
    controls->setFont(roleFont(FontRole::caption));

    auto* stepper = new QHBoxLayout;
    stepper->setSpacing(6);
    auto* icon = iconLabel(16, controls);
    setIcon(icon, "arrow.clockwise", Tone::secondary);
    auto* title = label(FontRole::caption, controls);
    title->setText(QStringLiteral("Refresh"));
    intervalText_ = label(FontRole::caption, controls);
    intervalText_->setObjectName(QStringLiteral("refreshInterval"));
    setTone(intervalText_, Tone::secondary);
    auto stepButton = [&](const QString& text, double delta) {
        auto* button = new QToolButton(controls);
        button->setText(text);
        button->setFixedSize(20, 18);
        connect(button, &QToolButton::clicked, this, [this, delta] { stepRefreshInterval(delta); });
        return button;
    };
    intervalDown_ = stepButton(QStringLiteral("\u2212"), -0.5);
    intervalUp_ = stepButton(QStringLiteral("+"), 0.5);
    intervalDown_->setObjectName(QStringLiteral("refreshDown"));
    intervalUp_->setObjectName(QStringLiteral("refreshUp"));
    const QString stepTip = QStringLiteral("How often Pylonix polls power and thermal metrics");
    for (QWidget* w : std::initializer_list<QWidget*>{title, intervalText_, intervalDown_, intervalUp_}) w->setToolTip(stepTip);
    stepper->addWidget(icon);
    stepper->addWidget(title);
    stepper->addStretch();
    stepper->addWidget(intervalText_);
    stepper->addWidget(intervalDown_);
    stepper->addWidget(intervalUp_);
    layout->addLayout(stepper);

    lowImpact_ = new QCheckBox(QStringLiteral("Low-impact mode"), controls);
    lowImpact_->setObjectName(QStringLiteral("lowImpactMode"));
    lowImpact_->setIcon(symbolIcon("leaf", Tone::secondary, palette(), 14));
    lowImpact_->setToolTip(
        QStringLiteral("Skip silicon power breakdown and sensor fallback to reduce Pylonix's own energy cost"));
    connect(lowImpact_, &QCheckBox::toggled, this, [this](bool on) {
        if (settings_.setLowImpactMode) settings_.setLowImpactMode(on);
    });
    layout->addWidget(lowImpact_);

    pollWarning_ = label(FontRole::caption, controls);
    pollWarning_->setObjectName(QStringLiteral("pollWarning"));
    pollWarning_->setWordWrap(true);
    setTone(pollWarning_, Tone::orange);
    layout->addWidget(pollWarning_);
    return controls;
}

QWidget* MenuBarDropdown::buildSession() {
    QWidget* session = nullptr;
    auto* layout = row<QVBoxLayout>(session, this, 0, 8, 6);
    session->setObjectName(QStringLiteral("sessionControls"));

    auto* header = new QHBoxLayout;
    auto* icon = iconLabel(12, session);
    setIcon(icon, "record.circle", Tone::secondary);
    auto* title = label(FontRole::captionSemibold, session);
    title->setText(QStringLiteral("Session"));
    setTone(title, Tone::secondary);
    header->addWidget(icon);
    header->addWidget(title);
    header->addStretch();
    sessionButton_ = new QToolButton(session);
    sessionButton_->setObjectName(QStringLiteral("sessionButton"));
    sessionButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    sessionButton_->setFont(roleFont(FontRole::caption));
    sessionButton_->setIconSize(QSize(10, 10));
    connect(sessionButton_, &QToolButton::clicked, this, [this] {
        if (session_.activeTitle && !session_.recordedElsewhereBy) {
            if (actions_.stopSession) actions_.stopSession();
        } else if (actions_.startSession) {
            // The stored value as it is: the setting, not the engine's interval.
            actions_.startSession(settings_.read ? settings_.read().refreshInterval : Dropdown::defaultRefreshInterval);
        }
    });
    header->addWidget(sessionButton_);
    layout->addLayout(header);

    activeBlock_ = new QWidget(session);
    activeBlock_->setObjectName(QStringLiteral("activeSession"));
    auto* active = new QVBoxLayout(activeBlock_);
    active->setContentsMargins(0, 0, 0, 0);
    active->setSpacing(3);
    sessionTitle_ = new ElidingLabel(activeBlock_);
    sessionTitle_->setObjectName(QStringLiteral("sessionTitle"));
    sessionTitle_->setFont(roleFont(FontRole::caption2Medium));
    active->addWidget(sessionTitle_);
    auto* figures = new QHBoxLayout;
    figures->setSpacing(8);
    for (auto*& figure : sessionFigures_) {
        figure = label(FontRole::caption2, activeBlock_);
        setTone(figure, Tone::tertiary);
        figures->addWidget(figure);
    }
    sessionFigures_[0]->setObjectName(QStringLiteral("sessionElapsed"));
    figures->addStretch();
    active->addLayout(figures);
    layout->addWidget(activeBlock_);

    sessionHint_ = label(FontRole::caption2, session);
    sessionHint_->setObjectName(QStringLiteral("sessionHint"));
    sessionHint_->setWordWrap(true);
    setTone(sessionHint_, Tone::tertiary);
    layout->addWidget(sessionHint_);

    sessionError_ = label(FontRole::caption2, session);
    sessionError_->setObjectName(QStringLiteral("sessionError"));
    sessionError_->setWordWrap(true);
    sessionError_->setMaximumHeight(2 * sessionError_->fontMetrics().lineSpacing() + 2);
    setTone(sessionError_, Tone::orange);
    layout->addWidget(sessionError_);
    return session;
}

QWidget* MenuBarDropdown::buildActions() {
    QWidget* actions = nullptr;
    auto* layout = row<QVBoxLayout>(actions, this, 6, 6, 4);
    const QColor background = faded(Theme::color(Tone::quaternary, palette()), 0.35);
    const QColor hover = faded(Theme::color(Tone::quaternary, palette()), 0.8);
    auto action = [&](const char* name, const QString& title, const char* symbol, const std::function<void()>& run) {
        auto* button = new QPushButton(title, actions);
        button->setObjectName(QString::fromLatin1(name));
        button->setFlat(true);
        button->setFixedHeight(26);
        button->setIcon(symbolIcon(symbol, Tone::secondary, palette(), 14));
        button->setIconSize(QSize(14, 14));
        button->setFont(roleFont(FontRole::captionMedium));
        button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 0 8px; border: none; "
                                             "border-radius: 6px; background: %1; }"
                                             "QPushButton:hover { background: %2; }")
                                  .arg(rgba(background), rgba(hover)));
        connect(button, &QPushButton::clicked, this, [run] {
            if (run) run();
        });
        layout->addWidget(button);
    };
    action("openDashboardRow", QStringLiteral("Open Dashboard"), "rectangle.inset.filled",
           [this] { if (actions_.openDashboard) actions_.openDashboard(); });
    action("quitRow", QStringLiteral("Quit Pylonix"), "power", [this] { if (actions_.quit) actions_.quit(); });
    return actions;
}

// ---------------------------------------------------------------- refreshing

void MenuBarDropdown::scheduleRefresh() {
    if (refreshPending_) return;
    refreshPending_ = true;
    QTimer::singleShot(0, this, [this] {
        refreshPending_ = false;
        refreshNow();
    });
}

void MenuBarDropdown::refreshNow() {
    currentSettings_ = settings_.read ? settings_.read() : Dropdown::Settings{};
    model_ = Dropdown::model({source_->currentState(), source_->history(), source_->totalBytesInSinceStart(),
                              source_->totalBytesOutSinceStart(), source_->pollUtilizationFraction(), currentSettings_,
                              session_, lastCopyFailed_});
    apply(model_);
}

void MenuBarDropdown::apply(const Dropdown::Model& model) {
    bool resized = applyHero(model.hero);
    resized |= applyGraph(model);
    resized |= applyRows(model);
    resized |= applyControls(model);
    resized |= applySession(model.session);

    const auto copy = model.copyButton;
    if (copyButton_->toolTip() != qtext(copy.tooltip)) {
        copyButton_->setToolTip(qtext(copy.tooltip));
        copyButton_->setIcon(symbolIcon(copy.icon, copy.tone, palette(), 14));
    }
    if (resized) emit contentSizeChanged();
}

bool MenuBarDropdown::applyHero(const Dropdown::HeroModel& hero) {
    const bool network = hero.mode == Dropdown::GraphMode::network;
    bool resized = false;
    // The place is as tall as the taller face, as wide as the shown one.
    heroFigure_->setSizePolicy(network ? QSizePolicy::Ignored : QSizePolicy::Preferred, QSizePolicy::Preferred);
    heroRates_->setSizePolicy(network ? QSizePolicy::Preferred : QSizePolicy::Ignored, QSizePolicy::Preferred);
    heroFace_->setCurrentWidget(network ? heroRates_ : heroFigure_);
    if (network) {
        const Dropdown::HeroRate* rates[] = {&hero.download, &hero.upload};
        for (int i = 0; i < 2; ++i) {
            setIcon(rateIcons_[i], rates[i]->icon, rates[i]->iconTone);
            setText(rateTexts_[i], rates[i]->text);
            setTone(rateTexts_[i], rates[i]->tone);
        }
    } else {
        setIcon(heroIcon_, hero.figure.icon, hero.figure.iconTone);
        setText(heroValue_, hero.figure.value);
        setTone(heroValue_, hero.figure.valueTone);
        setText(heroUnit_, hero.figure.unit);
        setTone(heroUnit_, hero.figure.unitTone);
    }

    resized |= setShown(pill_, hero.pill.has_value());
    if (hero.pill) {
        setShown(pillIcon_, hero.pill->weak);
        if (hero.pill->weak) setIcon(pillIcon_, "exclamationmark.triangle.fill", hero.pill->tone);
        setText(pillText_, hero.pill->label);
        setTone(pillText_, hero.pill->tone);
        pill_->setFill(hero.pill->tone, 0.15);
        pill_->setToolTip(qtext(hero.pill->tooltip));
    }
    for (std::size_t i = 0; i < context_.size(); ++i) {
        auto& line = context_[i];
        const bool shown = i < hero.context.size();
        resized |= setShown(line.row, shown);
        if (!shown) continue;
        const auto& model = hero.context[i];
        setShown(line.dot, model.dot.has_value());
        if (model.dot) line.dot->setTone(*model.dot);
        setText(line.text, model.text);
        setTone(line.text, model.tone);
        QFont f = roleFont(model.medium ? FontRole::caption2Medium : FontRole::caption2);
        if (line.text->font() != f) line.text->setFont(f);
    }
    return resized;
}

bool MenuBarDropdown::applyGraph(const Dropdown::Model& model) {
    for (std::size_t i = 0; i < modeButtons_.size(); ++i) modeButtons_[i]->setChecked(model.modeButtons[i].selected);
    const auto& graph = model.graph;
    legendDot_->setTone(graph.tone);
    setText(legend_, graph.legend);
    setText(peak_, graph.peak.value_or(std::string()));
    const bool resized = setShown(peak_, graph.peak.has_value());
    if (graph.showsChart()) {
        std::vector<SparklineView::Series> series(1);
        series[0].label = qtext(graph.legend);
        series[0].values = graph.values;
        series[0].color = Theme::color(graph.tone, palette());
        sparkline_->setSeries(std::move(series));
        chartStack_->setCurrentIndex(1);
    } else {
        setText(emptyText_, graph.emptyText);
        chartStack_->setCurrentIndex(0);
    }
    return resized;
}

void MenuBarDropdown::applyStatCell(StatCell& cell, const Dropdown::StatCellModel& model) {
    setIcon(cell.icon, model.icon, Tone::secondary);
    setText(cell.value, model.value);
    setTone(cell.value, model.valueTone);
    setText(cell.label, model.label);
    if (cell.box->toolTip() != qtext(model.tooltip)) cell.box->setToolTip(qtext(model.tooltip));
}

bool MenuBarDropdown::applyRows(const Dropdown::Model& model) {
    bool resized = setShown(networkRow_, model.networkRow.has_value());
    if (model.networkRow) {
        const auto& row = *model.networkRow;
        setIcon(networkArrows_[0], "arrow.down", row.inArrowTone);
        setIcon(networkArrows_[1], "arrow.up", row.outArrowTone);
        setText(networkTexts_[0], row.inText);
        setTone(networkTexts_[0], row.inTone);
        setText(networkTexts_[1], row.outText);
        setTone(networkTexts_[1], row.outTone);
        setText(networkProcess_, row.topProcess.value_or(std::string()));
    }
    resized |= setShown(dataUsedRow_, model.dataUsed.has_value());
    if (model.dataUsed) {
        setText(dataUsedTexts_[0], model.dataUsed->inText);
        setText(dataUsedTexts_[1], model.dataUsed->outText);
    }

    resized |= setShown(batteryCell_.box, model.batteryCell.has_value());
    if (model.batteryCell) applyStatCell(batteryCell_, *model.batteryCell);
    applyStatCell(secondaryCell_, model.secondaryCell);

    const auto& fans = model.fanCell.lines;
    auto* column = static_cast<QVBoxLayout*>(fanColumn_->layout());
    while (fanLines_.size() < fans.size()) {
        auto* line = label(FontRole::captionMono, fanColumn_);
        column->insertWidget(static_cast<int>(fanLines_.size()), line);
        fanLines_.push_back(line);
        resized = true;
    }
    for (std::size_t i = 0; i < fanLines_.size(); ++i) {
        resized |= setShown(fanLines_[i], i < fans.size());
        if (i >= fans.size()) continue;
        setText(fanLines_[i], fans[i].text);
        setTone(fanLines_[i], fans[i].tone);
    }
    setText(fanLabel_, model.fanCell.label);

    resized |= setShown(sensorRow_, !model.sensorStrip.empty());
    for (std::size_t i = 0; i < sensors_.size(); ++i) {
        const bool shown = i < model.sensorStrip.size();
        setShown(sensors_[i].box, shown);
        if (!shown) continue;
        const auto& item = model.sensorStrip[i];
        setText(sensors_[i].value, item.value);
        setTone(sensors_[i].value, item.tone);
        setText(sensors_[i].label, item.label);
    }
    resized |= setShown(lowPowerRow_, model.lowPowerMode);
    return resized;
}

bool MenuBarDropdown::applyControls(const Dropdown::Model& model) {
    setText(intervalText_, model.refreshIntervalText);
    const double interval = currentSettings_.refreshInterval;
    intervalDown_->setEnabled(!(interval <= 0.5));
    intervalUp_->setEnabled(!(interval >= 60));
    if (lowImpact_->isChecked() != currentSettings_.lowImpactMode) {
        const QSignalBlocker block(lowImpact_);
        lowImpact_->setChecked(currentSettings_.lowImpactMode);
    }
    setText(pollWarning_, model.pollWarning.value_or(std::string()));
    return setShown(pollWarning_, model.pollWarning.has_value());
}

bool MenuBarDropdown::applySession(const Dropdown::SessionBlockModel& session) {
    if (sessionButton_->text() != qtext(session.buttonTitle)) {
        sessionButton_->setText(qtext(session.buttonTitle));
        sessionButton_->setIcon(symbolIcon(session.buttonIcon, Tone::primary, palette(), 10));
    }
    bool resized = setShown(activeBlock_, session.recording);
    resized |= setShown(sessionHint_, !session.recording);
    if (session.recording) {
        setText(sessionTitle_, session.title);
        for (std::size_t i = 0; i < sessionFigures_.size(); ++i) {
            const bool shown = i < session.figures.size();
            resized |= setShown(sessionFigures_[i], shown);
            if (shown) setText(sessionFigures_[i], session.figures[i]);
        }
    } else {
        setText(sessionHint_, session.hint);
    }
    resized |= setShown(sessionError_, session.error.has_value());
    if (session.error) setText(sessionError_, *session.error);
    return resized;
}

// ---------------------------------------------------------------- actions

void MenuBarDropdown::setSessionState(Dropdown::SessionQuickState state) {
    session_ = std::move(state);
    scheduleRefresh();
}

void MenuBarDropdown::settingChanged(std::string_view key) {
    if (key == "refreshInterval") applyRefreshInterval();
    if (key == "lowImpactMode") applyLowImpactMode();
    scheduleRefresh();
}

void MenuBarDropdown::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    applyRefreshInterval();
    applyLowImpactMode();
    source_->start();
    refreshNow();
}

void MenuBarDropdown::applyRefreshInterval() {
    if (!settings_.read) return;
    const auto writes = Dropdown::applyRefreshInterval(settings_.read().refreshInterval, source_->interval());
    // Storing fires the change handler again (perhaps at once, re-entering
    // here), so look at the engine afresh: each write happens exactly once.
    if (writes.setting && settings_.setRefreshInterval) settings_.setRefreshInterval(*writes.setting);
    if (writes.engine && source_->interval() != *writes.engine) source_->setInterval(*writes.engine);
}

void MenuBarDropdown::applyLowImpactMode() {
    if (!settings_.read) return;
    const bool stored = settings_.read().lowImpactMode;
    if (source_->lowImpactMode() != stored) source_->setLowImpactMode(stored);
}

void MenuBarDropdown::stepRefreshInterval(double delta) {
    if (!settings_.read || !settings_.setRefreshInterval) return;
    const double current = settings_.read().refreshInterval;
    settings_.setRefreshInterval(std::clamp(current + delta, 0.5, 60.0));
}

void MenuBarDropdown::copyReport() {
    copy_->copy({source_->currentState(), source_->history(),
                 settings_.read ? settings_.read().refreshInterval : Dropdown::defaultRefreshInterval});
}

}  // namespace pylonix
