#include "Sessions/Analysis/PowerSessionAnalysis.h"

#include <cctype>
#include <string>
#include <vector>

namespace pylonix::PowerSessionAnalysis {

namespace {

std::string lowerCased(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The first group with a keyword in the lower-cased name wins, so the order
// of the table matters.
struct FamilyGroup {
    std::string_view label;
    std::vector<std::string_view> keywords;
};

const std::vector<FamilyGroup>& familyTable() {
    // The observer here is this program alone: it reads /proc and the sysfs
    // sources itself, with no sampling daemon or separate viewer beside it.
    static const std::vector<FamilyGroup> table{
        {"monitoring overhead", {"pylonix"}},
        {"AI/dev assistants", {"codex", "claude", "cursor", "copilot", "chatgpt"}},
        {"dev/runtime/build",
         {"xcode", "swift", "clang", "node", "npm", "python", "ruby", "java", "cargo", "make"}},
        {"browser/WebKit", {"safari", "chrome", "firefox", "arc", "webkit", "browser"}},
        {"UI/windowing", {"windowserver", "dock", "systemuiserver"}},
        {"system security/indexing", {"mds", "spotlight", "trustd", "syspolicyd", "securityd"}},
        {"media/network", {"music", "coreaudiod", "av", "zoom", "slack", "discord", "networkd"}},
        {"database", {"postgres", "mysql", "redis", "sqlite", "mongo"}},
    };
    return table;
}

}  // namespace

std::string_view processFamily(std::string_view processName) {
    const std::string lower = lowerCased(processName);
    for (const auto& group : familyTable())
        for (const auto keyword : group.keywords)
            if (lower.find(keyword) != std::string::npos) return group.label;
    return "other";
}

}  // namespace pylonix::PowerSessionAnalysis
