#pragma once
// Switches the process to a comma-decimal locale for one test, as a desktop
// session in German does (the UI toolkit sets LC_NUMERIC from it).
#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace pylonix::testing {

class CommaLocale : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = std::setlocale(LC_ALL, nullptr);
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
            if (std::setlocale(LC_ALL, name)) return;
        }
        // scripts/install-deps generates one; a skip here would hide every locale fault.
        FAIL() << "no comma-decimal locale installed: run scripts/install-deps";
    }
    void TearDown() override { std::setlocale(LC_ALL, previous_.c_str()); }

private:
    std::string previous_;
};

}  // namespace pylonix::testing
