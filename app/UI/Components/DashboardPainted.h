#pragma once
// The dashboard's own drawn pieces: filled bars and gauges, the battery
// capacity ring, small symbols, capsule badges and the section box.
#include <string>
#include <QFrame>
#include <QLabel>
#include <QWidget>
#include "UI/Components/DashboardStyle.h"

class QVBoxLayout;

namespace pylonix::dashboard {

// A bar filled from the leading edge to a fraction of its width, over an
// optional track. Power bars have no track; gauges and throughput bars do.
class FillBar final : public QWidget {
public:
    struct Look {
        int height = 12;
        double radius = 3;
        double fillAlpha = 1.0;
        bool track = false;
        Tone trackTone = Tone::quaternary;
        double trackAlpha = 1.0;
    };
    explicit FillBar(Look look, QWidget* parent = nullptr);
    void set(double fraction, Tone tone);
    double fraction() const { return fraction_; }
    QSize sizeHint() const override { return {80, look_.height}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Look look_;
    double fraction_ = 0;
    Tone tone_ = Tone::green;
};

// One of the app's symbols ("info.circle", "arrow.down", ...) as a widget.
class SymbolView final : public QWidget {
public:
    SymbolView(std::string name, int size, Tone tone, QWidget* parent = nullptr);
    void set(const std::string& name, Tone tone);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::string name_;
    int size_;
    Tone tone_;
};

// Circular capacity gauge: a track ring, an arc for the value, the battery
// symbol above the centre and the value text below it.
class CapacityRing final : public QWidget {
public:
    explicit CapacityRing(QWidget* parent = nullptr);
    void set(double value, Tone tone, const std::string& icon, const std::string& text);
    QSize sizeHint() const override { return {80, 80}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double value_ = 0;  // 0...100
    Tone tone_ = Tone::green;
    std::string icon_;
    QString text_;
};

// Text on a capsule: the text in one tone, the capsule filled with another
// tone at an opacity.
class CapsuleLabel final : public QLabel {
public:
    CapsuleLabel(FontRole style, QFont::Weight weight, int padX, int padY, QWidget* parent = nullptr);
    void set(const std::string& text, Tone textTone, Tone fillTone, double fillAlpha);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Tone fillTone_ = Tone::quaternary;
    double fillAlpha_ = 1.0;
};

// One line of text, elided at the end when it does not fit.
class ElidedLabel final : public QLabel {
public:
    explicit ElidedLabel(FontRole style, Tone tone = Tone::primary, QWidget* parent = nullptr);
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
};

// The box around each dashboard section: a rounded, lightly filled frame
// with a title row (optional symbol) over the content.
class SectionBox : public QFrame {
public:
    explicit SectionBox(const QString& title, const std::string& symbol = {}, QWidget* parent = nullptr);
    QVBoxLayout* content() const { return content_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QVBoxLayout* content_;
};

}  // namespace pylonix::dashboard
