#pragma once
// A session report told in plain English: a headline for the whole session and
// one episode per power-source phase. Only facts the summary and the phases
// already hold are told; non-finite figures count as unknown and are left out.
#include <string>
#include <string_view>
#include <vector>

namespace pylonix {

struct PowerSessionReport;

struct PowerSessionStory {
    struct Episode {
        std::string timeRange{};  // local clock times, "2:05 PM – 2:40 PM"
        std::string phase{};      // the phase's display label
        std::string narrative{};
        std::vector<std::string> highlights{};  // at most three

        bool operator==(const Episode&) const = default;

        template <class Visit>
        void members(Visit&& visit) const {
            visit("timeRange", timeRange);
            visit("phase", phase);
            visit("narrative", narrative);
            visit("highlights", highlights);
        }
    };

    std::string headline{};
    std::vector<Episode> episodes{};  // in phase order

    bool operator==(const PowerSessionStory&) const = default;

    template <class Visit>
    void members(Visit&& visit) const {
        visit("headline", headline);
        visit("episodes", episodes);
    }
};

namespace PowerSessionStoryGenerator {

// Clock times follow the user's locale (LC_ALL / LC_TIME / LANG of the
// environment) and time zone, whatever the process locale is.
PowerSessionStory story(const PowerSessionReport& report);

// A locale's strftime time format without seconds and with an unpadded
// 12-hour clock: "%I:%M:%S %p" gives "%-I:%M %p" (2:05 PM), "%T" "%H:%M".
std::string shortTimePattern(std::string_view localeTimeFormat);

// Whole hours and minutes, "2h 5m", "1h", "0m"; leftover seconds dropped.
std::string formatHoursAndMinutes(double seconds);

}  // namespace PowerSessionStoryGenerator

}  // namespace pylonix
