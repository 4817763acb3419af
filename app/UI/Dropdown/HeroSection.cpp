/*
 * Builds the dropdown's top row and refreshes it from a hero model. A stacked layout holds two
 * faces, the single figure and the two network rates, and `apply` picks one by graph mode while
 * size policies decide which face sets the width. To their right sit the adapter pill and three
 * prebuilt context lines, then the copy and dashboard buttons. `apply` reports whether the pill or
 * any context line appeared or disappeared, and `applyCopyButton` updates the copy button's tip
 * and icon on its own.
 */
#include "UI/Dropdown/HeroSection.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include "UI/Components/DropdownParts.h"
#include "UI/Dropdown/SectionRow.h"

namespace pylonix::DropdownSections {

using namespace DropdownParts;

HeroSection::HeroSection(QWidget* parent, std::function<void()> copyReport, std::function<void()> openDashboard)
    : QWidget(parent) {
    QWidget* hero = this;
    auto* layout = row<QHBoxLayout>(hero, 12, 8, 8);
    hero->setObjectName(QStringLiteral("heroRow"));
    layout->setAlignment(Qt::AlignTop);

    // The figure and the two rates share one place as tall as the taller of
    // them, so switching the graph mode never moves the rows below.
    auto* face = new QWidget(hero);
    // Page order follows the addWidget calls, figure face first and rates face second; apply
    // switches by widget, not by index.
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
    // Right-aligned at the top of the row, as tall as the row: a vertical
    // alignment would size it for its lines unwrapped and cut a wrapped one.
    context->setAlignment(Qt::AlignRight);
    // Starts green; apply recolours the fill with the pill's own tone at the same 0.15.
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
    // Three lines are built once and reused; apply shows as many as the model has and hides the
    // rest.
    for (auto& line : context_) {
        line.row = new QWidget(hero);
        auto* l = new QHBoxLayout(line.row);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(4);
        line.dot = new Dot(6, line.row);
        // Notices and sensor names: wrapped, never cut or widening the popup.
        line.text = new WrappingLabel(line.row);
        line.text->setFont(roleFont(FontRole::caption2));
        line.text->setAlignment(Qt::AlignRight | Qt::AlignTop);
        l->addWidget(line.dot);
        l->addWidget(line.text);
        context->addWidget(line.row, 0, Qt::AlignRight);
    }
    context_[0].text->setObjectName(QStringLiteral("heroContext0"));
    context->addStretch();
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
    // Each callback is moved into its button's slot, so the section keeps it for as long as the
    // connection lasts.
    connect(copyButton_, &QToolButton::clicked, this, [copyReport = std::move(copyReport)] { copyReport(); });
    connect(dashboardButton_, &QToolButton::clicked, this, [openDashboard = std::move(openDashboard)] {
        if (openDashboard) openDashboard();
    });
}

bool HeroSection::apply(const Dropdown::HeroModel& hero) {
    // A network-mode model fills the rates face, any other mode fills the figure face, and the
    // face left hidden keeps its last texts.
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

    // Only the pill and the context rows count as resizes; the pill's warning icon and a line's
    // dot change inside rows that are already laid out.
    resized |= setShown(pill_, hero.pill.has_value());
    if (hero.pill) {
        // The warning icon shows only for a weak adapter and is drawn in the pill's tone.
        setShown(pillIcon_, hero.pill->weak);
        if (hero.pill->weak) setIcon(pillIcon_, "exclamationmark.triangle.fill", hero.pill->tone);
        setText(pillText_, hero.pill->label);
        setTone(pillText_, hero.pill->tone);
        pill_->setFill(hero.pill->tone, 0.15);
        pill_->setToolTip(qtext(hero.pill->tooltip));
    }
    // Model lines past the third are dropped; with one line, row 0 is shown and rows 1 and 2 are
    // hidden.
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
        // Medium lines use the medium caption font; the font is only set when it differs, so an
        // unchanged line is not given it again on every update.
        QFont f = roleFont(model.medium ? FontRole::caption2Medium : FontRole::caption2);
        if (line.text->font() != f) line.text->setFont(f);
    }
    return resized;
}

void HeroSection::applyCopyButton(const Dropdown::CopyButtonModel& copy) {
    // The tooltip serves as the change test: the icon is rebuilt only when the tooltip text
    // differs, so a new icon or tone under the same tooltip is not shown.
    if (copyButton_->toolTip() != qtext(copy.tooltip)) {
        copyButton_->setToolTip(qtext(copy.tooltip));
        copyButton_->setIcon(symbolIcon(copy.icon, copy.tone, palette(), 14));
    }
}

}  // namespace pylonix::DropdownSections
