// SPDX-License-Identifier: MIT
// Runs the kit and ends with one line saying how many of the behaviours the library relies
// on hold; each one that does not is named in words before it.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>

namespace {

// "SettingsStore", "ReadErrorWithCode8" -> "settings store", "read error with code 8"
std::string inWords(const std::string& camelCase)
{
    std::string words;
    for (const char c : camelCase) {
        if (c == '/' || c == '_') {
            words += ' ';
        } else if (std::isupper(static_cast<unsigned char>(c)) != 0) {
            if (!words.empty() && words.back() != ' ') {
                words += ' ';
            }
            words += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (std::isdigit(static_cast<unsigned char>(c)) != 0 && !words.empty() &&
                   std::isalpha(static_cast<unsigned char>(words.back())) != 0) {
            words += ' ';
            words += c;
        } else {
            words += c;
        }
    }
    return words;
}

class BehaviourTally : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo& test) override
    {
        if (test.result()->Skipped()) {
            return;
        }
        ++checked_;
        if (test.result()->Passed()) {
            ++held_;
        } else {
            std::printf("behaviour broken: %s: %s\n", inWords(test.test_suite_name()).c_str(),
                        inWords(test.name()).c_str());
        }
    }

    void OnTestProgramEnd(const ::testing::UnitTest&) override
    {
        std::printf("conformance: %d of %d behaviours hold\n", held_, checked_);
        std::fflush(stdout);
    }

    int checked_ = 0;
    int held_ = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new BehaviourTally);
    return RUN_ALL_TESTS();
}
