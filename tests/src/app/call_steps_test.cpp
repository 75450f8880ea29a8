// How the command line's words become the commands of one `zorvane call`.
#include <sstream>

#include <gtest/gtest.h>

#include "src/app/call_command.h"

namespace zorvane::app {
namespace {

// An object, even after a leading blank, goes to the command before it and is kept word for word.
// A second object in a row finds that place taken and becomes a command name itself.
TEST(CallSteps, ArgumentsFollowTheirCommandWhenTheyAreAnObject) {
    using Words = std::vector<std::string>;
    using Steps = std::vector<CallStep>;
    const std::pair<Words, Steps> cases[] = {
        {{"tally_status"}, {{"tally_status", ""}}},
        {{"tally_set_config", "null"}, {{"tally_set_config", "null"}}},  // one command as ever
        {{"a", "{}", "b", " {\"company\":\"x\"}"}, {{"a", "{}"}, {"b", " {\"company\":\"x\"}"}}},
        {{"a", "b", "{}", "c"}, {{"a", ""}, {"b", "{}"}, {"c", ""}}},
        {{"a", "{}", "{}"}, {{"a", "{}"}, {"{}", ""}}},
        {{"a", "-", "b"}, {{"a", "-"}, {"b", ""}}},  // "-": from standard input
        {{"a", "b", "-"}, {{"a", ""}, {"b", "-"}}},
    };
    for (const auto& [words, steps] : cases) {
        EXPECT_EQ(read_call_steps(words), steps) << words.front();
    }
}

// The text read from the stream replaces the `-` in place; the steps on either side keep their own
// arguments.
TEST(CallSteps, StandardInputGivesOneCommandItsArguments) {
    std::vector<CallStep> steps{{"a", "{}"}, {"b", "-"}, {"c", ""}};
    std::istringstream input(R"({"text":"long"})");
    ASSERT_TRUE(read_input_arguments(steps, input).has_value());
    EXPECT_EQ(steps, (std::vector<CallStep>{{"a", "{}"}, {"b", R"({"text":"long"})"}, {"c", ""}}));

    // The stream can be read through only once, so a second `-` is an error instead of a command
    // with empty arguments.
    std::vector<CallStep> twice{{"a", "-"}, {"b", "-"}};
    std::istringstream more("{}");
    EXPECT_EQ(read_input_arguments(twice, more).error(),
              "standard input holds the arguments of one command only (\"-\" given twice)");
}

}  // namespace
}  // namespace zorvane::app
