/*
 * Turns a report into a story. story() builds one episode per phase, each with a local clock-time
 * range, a narrative and highlights, and then a headline for the whole session. The headline names
 * the single source with its average when the phases carry one kind; otherwise it sums discharged
 * and charged energy over the phases. Clock times come from a ClockTimes made on each call, which
 * reads the environment's time locale and time zone and formats with shortTimePattern's cut-down
 * pattern. Non-finite figures pass through finite() and so are left out of every text.
 */
#include "Sessions/Analysis/PowerSessionStory.h"

#include <locale.h>
#include <langinfo.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <ctime>
#include <optional>

#include "Sessions/Analysis/PowerSessionReport.h"
#include "Utilities/Format.h"

namespace pylonix::PowerSessionStoryGenerator {

namespace {

// A figure that is not finite is as good as absent: no "nanW" in a story.
std::optional<double> finite(const std::optional<double>& value) {
    // Both an absent value and NaN or infinity give nullopt, so callers only test for presence.
    if (value && std::isfinite(*value)) return value;
    return std::nullopt;
}

// Rounded to whole watts: 12.6 gives "13W".
std::string watts(double value) { return format("%.0fW", value); }

// Bands by average watts: 9.9 is light, 24.9 moderate, 39.9 heavy.
std::string workloadClass(double average) {
    if (average < 10) return "Idle / light usage";
    if (average < 25) return "Moderate workload";
    if (average < 40) return "Heavy workload";
    return "Power spike";  // 40 or more, or not a number
}

// Formats a Date as local clock time with its own locale_t, leaving the process locale untouched.
class ClockTimes {
public:
    // The empty name takes LC_ALL, LC_TIME or LANG from the environment; an unknown one falls back
    // to the C locale.
    ClockTimes() : locale_(newlocale(LC_TIME_MASK, "", nullptr)) {
        if (!locale_) locale_ = newlocale(LC_TIME_MASK, "C", nullptr);
        std::string full = nl_langinfo_l(T_FMT, locale_);
        // A time format of just "%r" is replaced by the locale's AM/PM format, so shortTimePattern
        // sees separate fields it can strip the seconds from.
        if (full == "%r") full = nl_langinfo_l(T_FMT_AMPM, locale_);
        pattern_ = shortTimePattern(full);
        // localtime_r need not read TZ itself; tzset here makes each story follow the current time
        // zone.
        tzset();
    }
    ~ClockTimes() { freelocale(locale_); }
    ClockTimes(const ClockTimes&) = delete;
    ClockTimes& operator=(const ClockTimes&) = delete;

    std::string operator()(Date date) const {
        // Floored, so a time before the epoch rounds down rather than toward zero.
        const auto seconds = std::chrono::floor<std::chrono::seconds>(date).time_since_epoch().count();
        const auto time = static_cast<std::time_t>(seconds);
        std::tm local{};
        localtime_r(&time, &local);
        char text[64];
        // strftime_l returns 0 when the text does not fit in 64 bytes, which gives an empty
        // string.
        const std::size_t length = strftime_l(text, sizeof text, pattern_.c_str(), &local, locale_);
        return std::string(text, length);
    }

private:
    locale_t locale_;
    std::string pattern_;
};

// Both kinds count as battery draw: they add to discharged energy in the headline and are kept out
// of the AC narrative.
bool isDischargeKind(const std::string& kind) { return kind == "batteryDischarge" || kind == "batterySupplement"; }

// The size of a drop; negating the lowest integer would overflow.
std::uint64_t magnitude(std::int64_t value) {
    // Subtraction in unsigned arithmetic wraps: -12 gives 12, and the lowest int64 gives 2^63.
    return value < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
}

// Only changes of six points or more are told: -12 gives "battery dropped 12%", +8 with an end of
// 90 gives "charged to 90%", -5 gives nothing. The charge note shows the end percentage, 0 when
// that is absent.
std::string batteryNote(const PowerSessionReport& report) {
    const auto& delta = report.summary.batteryPercentDelta;
    if (!delta) return "";
    if (*delta <= -6) return format("battery dropped %u%%", magnitude(*delta));
    if (*delta >= 6) return format("charged to %d%%", report.summary.batteryPercentEnd.value_or(0));
    return "";
}

bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }

// Each word in lower case, except a word with a capital after its first letter: an acronym
// ("RAPL", "AC") or a name ("IOReport") keeps its spelling.
std::string lowerCased(std::string text) {
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find(' ', start), text.size());
        const std::string_view word = std::string_view(text).substr(start, end - start);
        // Only a word's first letter can change: "Battery Discharge" becomes "battery discharge",
        // "AC Power" becomes "AC power", and a lone capital such as "A" is lowered. Runs of spaces
        // give empty words, which are skipped.
        if (!word.empty() && isUpper(word.front()) && std::none_of(word.begin() + 1, word.end(), isUpper))
            text[start] = static_cast<char>(text[start] - 'A' + 'a');
        start = end + 1;
    }
    return text;
}

std::string makeHeadline(const PowerSessionReport& report) {
    const std::string duration = formatHoursAndMinutes(report.summary.durationSeconds);
    // With a single source kind: "2h 5m: battery discharge · 18W avg, battery dropped 12%". The
    // battery note is added only when the average is finite.
    if (!report.hasMixedPowerSources() && !report.phases.empty()) {
        std::string headline = duration + ": " + lowerCased(report.phases.front().sourceLabel);
        if (const auto average = finite(report.summary.averageWatts)) {
            headline += " \u00b7 " + watts(*average) + " avg";
            if (const auto note = batteryNote(report); !note.empty()) headline += ", " + note;
        }
        return headline;
    }
    // Mixed sources, or no phases: energy is summed per direction over the phases with a finite
    // total. Each sum shows only above half a watt-hour, so nothing prints as "0 Wh".
    double discharged = 0, charged = 0;
    for (const auto& phase : report.phases) {
        const auto total = finite(phase.totalWattHours);
        if (!total) continue;
        if (isDischargeKind(phase.sourceKind)) discharged += *total;
        if (phase.sourceKind == "batteryChargeInput") charged += *total;
    }
    std::vector<std::string> parts;
    if (discharged > 0.5) parts.push_back(format("%.0f Wh discharged", discharged));
    if (charged > 0.5) parts.push_back(format("%.0f Wh charged", charged));
    if (const auto peak = finite(report.summary.maxWatts)) parts.push_back("peak " + watts(*peak));
    // Parts follow a colon and are comma-separated; with none, the headline ends at "session".
    std::string headline = duration + format(" %d-phase session", report.phases.size());
    for (std::size_t i = 0; i < parts.size(); ++i) headline += (i == 0 ? ": " : ", ") + parts[i];
    return headline;
}

// Charge input is checked first, then AC; every other kind, battery kinds included, reads as
// battery use.
std::string makeNarrative(const PowerSessionPhaseDigest& phase) {
    const auto& kind = phase.sourceKind;
    const auto average = finite(phase.averageWatts);
    if (kind == "batteryChargeInput") {
        if (phase.batteryPercentDelta && *phase.batteryPercentDelta >= 1)
            return format("Charged %d%%", *phase.batteryPercentDelta);
        return "Charging";
    }
    // acConnected == true holds only when the optional is set and true; an unknown connection
    // falls through to the battery branch.
    if (kind == "ioReportSiliconPower" || (phase.acConnected == true && !isDischargeKind(kind))) {
        if (!average) return "On AC";
        return workloadClass(*average) + " (" + watts(*average) + " avg, on AC)";
    }
    // Without a finite average, the sign of the battery change picks the wording; an absent delta
    // gives "Battery draw".
    if (!average)
        return phase.batteryPercentDelta && *phase.batteryPercentDelta < 0 ? "Battery discharging" : "Battery draw";
    return workloadClass(*average) + " (" + watts(*average) + " avg)";
}

std::vector<std::string> makeHighlights(const PowerSessionPhaseDigest& phase) {
    std::vector<std::string> highlights;
    if (const auto& delta = phase.batteryPercentDelta) {
        if (*delta <= -6) highlights.push_back(format("Battery dropped %u%%", magnitude(*delta)));
        if (*delta >= 6) highlights.push_back(format("Charged %d%%", *delta));
    }
    const auto average = finite(phase.averageWatts);
    const auto peak = finite(phase.maxWatts);
    // A peak is noted only when it is more than 10 W above the average: 30 over 18 qualifies, 25
    // over 18 does not.
    if (average && peak && *peak - *average > 10) highlights.push_back("Peak ~" + watts(*peak));
    if (const auto total = finite(phase.totalWattHours); total && *total > 1.0)
        highlights.push_back(format("Used %.1f Wh", *total));
    return highlights;  // one fact per rule: never more than three
}

}  // namespace

// Copies the format character by character, rewriting conversions. For "%I:%M:%S %p" it writes
// "%-I", ":" and "%M", drops the ":" at "%S", then adds " %p", giving "%-I:%M %p". A lone "%" at
// the end is copied as it is.
std::string shortTimePattern(std::string_view full) {
    if (full.empty()) return "%H:%M";
    std::string pattern;
    for (std::size_t i = 0; i < full.size(); ++i) {
        if (full[i] != '%' || i + 1 == full.size()) {
            pattern += full[i];
            continue;
        }
        const char c = full[++i];
        if (c == 'T' || c == 'R') {
            pattern += "%H:%M";
        } else if (c == 'S') {
            // The seconds go, and so does the separator written before them.
            const std::size_t n = pattern.size();
            // A punctuation mark straight after a '%' is the second character of a conversion such
            // as "%%", so it stays.
            if (n > 0 && std::ispunct(static_cast<unsigned char>(pattern[n - 1])) && (n < 2 || pattern[n - 2] != '%'))
                pattern.pop_back();
        } else if (c == 'I' || c == 'l') {
            pattern += "%-I";
        } else {
            pattern += '%';
            pattern += c;
        }
    }
    return pattern;
}

std::string formatHoursAndMinutes(double seconds) {
    // NaN or infinity gives an em dash.
    if (!std::isfinite(seconds)) return "\u2014";  // unknown length
    // Clamped before the conversion so that a huge value cannot overflow it.
    const auto s = static_cast<std::int64_t>(std::round(std::clamp(seconds, 0.0, 1e15)));
    // Negative lengths, clamped to 0, give "0m". 7505 s gives "2h 5m", 7200 s gives "2h", and 59.6
    // s rounds to 60 and gives "1m".
    if (s >= 3600) {
        const auto h = s / 3600, m = s % 3600 / 60;
        return m == 0 ? format("%dh", h) : format("%dh %dm", h, m);
    }
    return format("%dm", s / 60);
}

// The headline is made after the episodes and does not depend on them; an empty phase list gives
// only a headline.
PowerSessionStory story(const PowerSessionReport& report) {
    PowerSessionStory story;
    // Samples, but no power reading among them: its phases would only name
    // sources that were never measured.
    if (report.summary.sampleCount > 0 && report.summary.wattSampleCount == 0)
        return {formatHoursAndMinutes(report.summary.durationSeconds) + ": no power readings", {}};
    if (!report.phases.empty()) {
        // Made on each call, so each story reads the locale and time zone as they are now; skipped
        // when there is nothing to time.
        const ClockTimes clockTime;
        for (const auto& phase : report.phases)
            story.episodes.push_back({clockTime(phase.startedAt) + " \u2013 " + clockTime(phase.endedAt),
                                      phase.sourceLabel, makeNarrative(phase), makeHighlights(phase)});
    }
    story.headline = makeHeadline(report);
    return story;
}

}  // namespace pylonix::PowerSessionStoryGenerator
