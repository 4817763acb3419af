/*
 * Builds the graph block: a row of checkable mode buttons, a header with the legend and the peak,
 * and a fixed-height stack that shows either a sparkline or an empty-state text. Clicking a mode
 * button only reports its raw value through `chooseMode`. Which button is checked, what the legend
 * and peak say and which page of the stack shows are all set later by `apply` from each model,
 * which reports only whether the peak appeared or disappeared.
 */
#include "UI/Dropdown/GraphSection.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "UI/Components/DropdownParts.h"
#include "UI/Components/SparklineView.h"
#include "UI/Dropdown/SectionRow.h"

namespace pylonix::DropdownSections {

using namespace DropdownParts;

GraphSection::GraphSection(QWidget* parent, std::function<void(std::string_view raw)> chooseMode) : QWidget(parent) {
    QWidget* block = this;
    auto* layout = row<QVBoxLayout>(block, 0, 8, 6);

    auto* selector = new RoundedPanel(Tone::quaternary, 0.8, 6, block);
    selector->setObjectName(QStringLiteral("graphModeSelector"));
    selector->setAccessibleName(QStringLiteral("Graph mode"));
    auto* buttons = new QHBoxLayout(selector);
    buttons->setContentsMargins(2, 2, 2, 2);
    buttons->setSpacing(2);
    const QColor accent = Theme::color(Tone::accent, palette());
    // Unchecked buttons are transparent with secondary text; the checked one gets the accent at
    // 16% of its opacity behind bold accent-coloured text.
    selector->setStyleSheet(
        QStringLiteral("QToolButton { border: none; border-radius: 5px; background: transparent; color: %1; "
                       "font-size: 11px; min-height: 22px; padding: 0 4px; }"
                       "QToolButton:checked { background: %2; color: %3; font-weight: 600; }")
            .arg(rgba(Theme::color(Tone::secondary, palette())), rgba(faded(accent, 0.16)), rgba(accent)));
    // Only the modes, titles, tooltips and icons of these models are used here; which button is
    // checked comes from each applied model instead.
    const auto models = Dropdown::graphModeButtons(Dropdown::GraphMode::power);
    // Each model fills one of the three slots in modeButtons_, and apply sets every slot, so this
    // list has to hold exactly three entries.
    for (std::size_t i = 0; i < models.size(); ++i) {
        auto* button = new QToolButton(selector);
        button->setObjectName(QStringLiteral("graphMode_") + qtext(Dropdown::rawValue(models[i].mode)));
        button->setCheckable(true);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setText(qtext(models[i].title));
        button->setToolTip(qtext(models[i].tooltip));
        button->setIconSize(QSize(11, 11));
        // Two pixmaps per icon: the secondary colour while unchecked and the accent while checked,
        // so the icon follows the button's text colour.
        QIcon icon;
        icon.addPixmap(SymbolIcon::pixmap(models[i].icon, Theme::color(Tone::secondary, palette()), 11,
                                          qApp->devicePixelRatio()),
                       QIcon::Normal, QIcon::Off);
        icon.addPixmap(SymbolIcon::pixmap(models[i].icon, accent, 11, qApp->devicePixelRatio()), QIcon::Normal,
                       QIcon::On);
        button->setIcon(icon);
        const auto raw = Dropdown::rawValue(models[i].mode);
        // The raw value is captured by value, so each button keeps reporting its own mode.
        connect(button, &QToolButton::clicked, this, [chooseMode, raw] { chooseMode(raw); });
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
    // A sensor's name in temperature mode: cut when the header is short of room.
    auto* legendText = new ElidingLabel(block);
    legendText->setFont(roleFont(FontRole::caption2));
    legendText->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    legend_ = legendText;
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

    // Page 0 is the empty panel and page 1 the chart, in the order they are added below; the fixed
    // height keeps the section the same size on either page.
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
}

bool GraphSection::apply(const Dropdown::Model& model) {
    // modeButtons_[i] follows model.modeButtons[i], so both lists have to be in the same order.
    for (std::size_t i = 0; i < modeButtons_.size(); ++i) modeButtons_[i]->setChecked(model.modeButtons[i].selected);
    const auto& graph = model.graph;
    legendDot_->setTone(graph.tone);
    setText(legend_, graph.legend);
    setText(peak_, graph.peak.value_or(std::string()));
    // Only the peak's visibility change is reported; the legend and the fixed-height stack are
    // updated without it.
    const bool resized = setShown(peak_, graph.peak.has_value());
    if (graph.showsChart()) {
        // A single series, labelled with the legend and drawn in the graph's tone, is moved into
        // the sparkline before page 1 is shown.
        std::vector<SparklineView::Series> series(1);
        series[0].label = qtext(graph.legend);
        series[0].values = graph.values;
        series[0].color = Theme::color(graph.tone, palette());
        sparkline_->setSeries(std::move(series));
        chartStack_->setCurrentIndex(1);
    } else {
        // The empty text is only rewritten when the empty page is to be shown; while the chart is
        // up it keeps its last value.
        setText(emptyText_, graph.emptyText);
        chartStack_->setCurrentIndex(0);
    }
    return resized;
}

}  // namespace pylonix::DropdownSections
