// How the command line's words become the commands of one `zorvane call`.
#include <gtest/gtest.h>

#include "src/lib/call_command.h"

namespace zorvane::lib {
namespace {

TEST(CallSteps, ArgumentsFollowTheirCommandWhenTheyAreAnObject) {
    using Words = std::vector<std::string>;
    using Steps = std::vector<CallStep>;
    const std::pair<Words, Steps> cases[] = {
        {{"tally_status"}, {{"tally_status", ""}}},
        {{"tally_set_config", "null"}, {{"tally_set_config", "null"}}},  // one command as ever
        {{"a", "{}", "b", " {\"company\":\"x\"}"}, {{"a", "{}"}, {"b", " {\"company\":\"x\"}"}}},
        {{"a", "b", "{}", "c"}, {{"a", ""}, {"b", "{}"}, {"c", ""}}},
        {{"a", "{}", "{}"}, {{"a", "{}"}, {"{}", ""}}},
    };
    for (const auto& [words, steps] : cases) {
        EXPECT_EQ(read_call_steps(words), steps) << words.front();
    }
}

}  // namespace
}  // namespace zorvane::lib
