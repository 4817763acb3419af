#pragma once
// Names made unique in the order they come: a name given before gets a number ("Core 0",
// "Core 0#2", "Core 0#3"). Used where a machine repeats labels (two packages, two fans).
#include <string>
#include <unordered_map>

namespace pylonix {

class RepeatedNames final {
public:
    // `wanted`, or where `taken(name)` says an earlier one has it, the first of wanted + "#2",
    // "#3", ... that is free. Numbering resumes where the name's last one stopped, so thousands
    // of repeats cost one pass.
    template <class Taken>
    std::string unique(const std::string& wanted, const Taken& taken) {
        if (!taken(wanted)) return wanted;
        int& number = nextNumbers_.try_emplace(wanted, 2).first->second;
        std::string name;
        do name = wanted + "#" + std::to_string(number++);
        while (taken(name));
        return name;
    }

private:
    std::unordered_map<std::string, int> nextNumbers_;  // per repeated name, the number to try next
};

}  // namespace pylonix
