/*
 * Builds the network section once and afterwards only rewrites it. The constructor lays out rate
 * badges, totals, a collapsible interface list, a throughput sparkline and a five-row process
 * table, and keeps pointers to every label that setModel later fills. Interface rows are created
 * on demand as the model lists more interfaces and are hidden, not deleted, when it lists fewer.
 * Process rows are fixed at construction.
 */
#include "UI/Components/NetworkSectionView.h"

#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include "UI/Components/SparklineView.h"


namespace pylonix::dashboard {
namespace {

// Installs a margin-free horizontal layout on owner itself, so the caller adds children to the
// returned layout and the owner widget carries them.
QHBoxLayout* row(QWidget* owner, int spacing) {
    auto* h = new QHBoxLayout(owner);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(spacing);
    return h;
}

}  // namespace

// The badge widget holds the symbol and the rate label side by side. setBadge later replaces the
// symbol and its tone, so the icon given here is only the initial one.
NetworkSectionView::Badge NetworkSectionView::makeBadge(const char* icon) {
    Badge b{new QWidget, new SymbolView(icon, 12, Tone::secondary), makeLabel(FontRole::title3, Tone::primary,
                                                                               QFont::Medium)};
    auto* h = row(b.widget, 4);
    h->addWidget(b.icon);
    h->addWidget(b.rate);
    return b;
}

void NetworkSectionView::setBadge(Badge& badge, const ThroughputBadge& m) {
    badge.icon->set(m.icon, m.iconTone);
    setLabelText(badge.rate, m.rateText);
    // The accessible name is set on the whole badge, so the badge as a unit carries the model's
    // text instead of its icon and number separately.
    badge.widget->setAccessibleName(qs(m.accessibleText));
}

NetworkSectionView::NetworkSectionView(QWidget* parent) : SectionBox("Network", "network", parent) {
    setObjectName("networkSection");
    auto* body = content();
    body->setSpacing(8);

    auto* header = new QWidget;
    auto* headerRow = row(header, 16);
    download_ = makeBadge("arrow.down");
    upload_ = makeBadge("arrow.up");
    headerRow->addWidget(download_.widget);
    headerRow->addWidget(upload_.widget);
    headerRow->addStretch();
    body->addWidget(header);

    auto* totals = new QWidget;
    auto* totalsRow = row(totals, 12);
    // Captures totalsRow by reference, so each total is appended to the row in call order. It
    // returns only the text label, because the symbol never changes.
    auto addTotal = [&](const char* icon, Tone tone) {
        auto* w = new QWidget;
        auto* h = row(w, 3);
        h->addWidget(new SymbolView(icon, 10, tone));
        auto* text = makeLabel(FontRole::caption);
        h->addWidget(text);
        totalsRow->addWidget(w);
        return text;
    };
    totalIn_ = addTotal("arrow.down", Tone::green);
    totalOut_ = addTotal("arrow.up", Tone::blue);
    totalsRow->addStretch();
    auto* since = makeLabel(FontRole::caption2, Tone::tertiary);
    since->setText("since monitoring started");
    totalsRow->addWidget(since);
    body->addWidget(totals);

    // The checkable button both labels the list (its text comes from the model) and opens it. The
    // toggled handler below keeps the arrow direction and the list's visibility in step.
    disclosure_ = new QToolButton;
    disclosure_->setObjectName("interfacesDisclosure");
    disclosure_->setCheckable(true);
    disclosure_->setAutoRaise(true);
    disclosure_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    disclosure_->setArrowType(Qt::RightArrow);
    disclosure_->setFont(roleFont(FontRole::caption));
    disclosure_->setStyleSheet("QToolButton { border: none; padding: 1px 0; }");
    body->addWidget(disclosure_);
    interfaceList_ = new QWidget;
    auto* list = new QVBoxLayout(interfaceList_);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(4);
    // Starts collapsed, which matches the unchecked button and its right arrow.
    interfaceList_->setVisible(false);
    body->addWidget(interfaceList_);
    connect(disclosure_, &QToolButton::toggled, this, [this](bool open) {
        disclosure_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        interfaceList_->setVisible(open);
    });

    auto* throughput = makeLabel(FontRole::caption2, Tone::secondary);
    throughput->setText("Throughput");
    body->addWidget(throughput);
    sparkline_ = new SparklineView;
    sparkline_->setObjectName("throughputSparkline");
    sparkline_->setFixedHeight(40);
    body->addWidget(sparkline_);

    processes_ = new QWidget;
    auto* table = new QVBoxLayout(processes_);
    table->setContentsMargins(0, 0, 0, 0);
    table->setSpacing(2);
    auto* title = makeLabel(FontRole::caption2, Tone::secondary);
    title->setText("Top Processes");
    table->addWidget(title);
    // All process rows are made here and setModel never adds more, so at most this many processes
    // appear.
    for (auto& r : processRows_) {
        r.widget = new QWidget;
        auto* h = row(r.widget, 8);
        r.name = new ElidedLabel(FontRole::caption);
        r.rates = makeLabel(FontRole::caption2, Tone::secondary);
        h->addWidget(r.name, 1);
        h->addWidget(r.rates);
        table->addWidget(r.widget);
    }
    body->addWidget(processes_);
}

void NetworkSectionView::setModel(const NetworkSectionModel& m) {
    setBadge(download_, m.download);
    setBadge(upload_, m.upload);
    setLabelText(totalIn_, m.totalInText);
    setLabelText(totalOut_, m.totalOutText);
    disclosure_->setText(qs(m.interfacesTitle));

    // Grows the interface rows to the model's count. A row, once created, stays in interfaceList_
    // and is only hidden later.
    while (interfaceRows_.size() < m.interfaces.size()) {
        InterfaceRowWidgets r{new QWidget, makeLabel(FontRole::caption, Tone::secondary),
                              new FillBar(FillBar::Look{4, 2, 0.3, true, Tone::quaternary, 0.3}),
                              makeLabel(FontRole::caption2, Tone::secondary),
                              makeLabel(FontRole::caption2, Tone::secondary)};
        // A fixed name width makes every row's bar start at the same x.
        r.name->setFixedWidth(50);
        // Room for the widest rate, so the columns line up from row to row.
        for (QLabel* rate : {r.in, r.out})
            rate->setMinimumWidth(rate->fontMetrics().horizontalAdvance(QStringLiteral("\u21931023.9 KB/s")));
        auto* h = row(r.widget, 8);
        h->addWidget(r.name);
        h->addWidget(r.bar, 1);
        h->addWidget(r.in);
        h->addWidget(r.out);
        interfaceList_->layout()->addWidget(r.widget);
        interfaceRows_.push_back(r);
    }
    for (std::size_t i = 0; i < interfaceRows_.size(); ++i) {
        auto& r = interfaceRows_[i];
        r.widget->setVisible(i < m.interfaces.size());
        if (i >= m.interfaces.size()) continue;
        const auto& model = m.interfaces[i];
        setLabelText(r.name, model.name);
        r.bar->set(model.bar.fraction, model.bar.tone);
        setLabelText(r.in, model.inText);
        setLabelText(r.out, model.outText);
    }

    // A line needs at least two points. With zero or one sample the chart is hidden and keeps its
    // previous series.
    const bool chart = m.throughput.size() >= 2;
    sparkline_->setVisible(chart);
    if (chart) sparkline_->setSeries({{"Total", m.throughput, toneColor(Tone::green, this)}});

    // The whole table, title included, hides when there are no processes. With eight processes,
    // only the first five fill rows and the rest are not shown.
    processes_->setVisible(!m.processes.empty());
    for (std::size_t i = 0; i < processRows_.size(); ++i) {
        auto& r = processRows_[i];
        r.widget->setVisible(i < m.processes.size());
        if (i >= m.processes.size()) continue;
        setLabelText(r.name, m.processes[i].name);
        setLabelText(r.rates, m.processes[i].ratesText);
    }
}

}  // namespace pylonix::dashboard
