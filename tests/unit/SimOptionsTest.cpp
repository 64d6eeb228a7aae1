/*
 * Checks ParseSimOptions and ParsePackOptions against argument lists: what each one takes, what it
 * refuses, and the reason it writes into the error string. Both return an empty optional on
 * refusal, and the tests read the error only then. A --help anywhere in the list makes either
 * parse succeed, whatever else is given around it.
 */
#include <gtest/gtest.h>

#include "SimOptions.h"

namespace vm430::sim {
namespace {

// The three faults come back in the order given, each with only the fields its rule named.
TEST(SimOptions, TakesTheModuleAndItsFaultsFromTheCommandLine) {
    std::string error;
    const std::optional<SimOptions> options =
        ParseSimOptions({"--com", "16", "--sn", "AB12CDEF", "--version", "V9", "--answer-us", "800",
                         "--restart-ms", "200", "--fault", "silence:cmd=0x91:times=2", "--fault",
                         "hangup", "--fault", "damage:block=3", "--seed", "7", "--quiet"},
                        error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->com, 16);
    EXPECT_EQ(options->state.serialNumber, "AB12CDEF");
    EXPECT_EQ(options->state.version, "V9");
    // Microseconds and milliseconds are stored as nanoseconds: 800 us is 800 × 1000 = 800'000 ns,
    // and 200 ms is 200 × 1'000'000 = 200'000'000 ns.
    EXPECT_EQ(options->timing.answerNs, 800'000u);
    EXPECT_EQ(options->timing.restartNs, 200'000'000u);
    ASSERT_EQ(options->faults.size(), 3u);
    EXPECT_EQ(options->faults[0].times, 2);
    EXPECT_EQ(options->faults[1].fault, Fault::HangUp);
    EXPECT_EQ(options->faults[2].fault, Fault::Damage);
    EXPECT_EQ(options->faults[2].block, 3);
    EXPECT_EQ(options->seed, 7u);
    EXPECT_TRUE(options->quiet);
    // Fields that no option names keep the defaults of the state, such as the first user bank's
    // text.
    EXPECT_EQ(options->state.userBanks[0], TextField("User bank 1")) << "defaults kept";
}

// A missing --com is refused. So is a value of --com outside what 16 passes and 0 and 17 fail, a
// value with trailing text, a serial of 9 characters where 8 pass, and a version of 17 characters.
// A damage fault that also names a cmd is refused, and so is an option the parser does not know.
TEST(SimOptions, RefusesWhatItCannotBe) {
    const std::vector<std::vector<std::string>> refused{
        {},
        {"--sn", "X"},
        {"--com"},
        {"--com", "0"},
        {"--com", "17"},
        {"--com", "3x"},
        {"--com", "3", "--sn", "123456789"},
        {"--com", "3", "--version", "12345678901234567"},
        {"--com", "3", "--fault", "loud"},
        {"--com", "3", "--fault", "damage:cmd=0x91:block=1"},
        {"--com", "3", "--colour", "red"},
    };
    for (const auto& args : refused) {
        std::string error;
        EXPECT_FALSE(ParseSimOptions(args, error)) << testing::PrintToString(args);
        EXPECT_FALSE(error.empty());
    }
    // These three cases pin the exact wording, so the message for a missing value is kept apart
    // from the message for an unknown option.
    const std::vector<std::pair<std::vector<std::string>, std::string>> reasons{
        {{"--com", "3", "--bogus"}, "unknown option: --bogus"},
        {{"--com"}, "--com needs a value"},
        {{"--com", "3", "--version", "12345678901234567"}, "--version is longer than 16"},
    };
    for (const auto& [args, reason] : reasons) {
        std::string error;
        EXPECT_FALSE(ParseSimOptions(args, error));
        EXPECT_EQ(error, reason) << testing::PrintToString(args);
    }
}

// With only an output path, pack takes a default version, a size of 13312 and an empty image path.
TEST(PackOptions, TakeTheImageOrTheDemoAndOneOutputFile) {
    std::string error;
    const std::optional<PackOptions> defaults = ParsePackOptions({"OUT.ZFW"}, error);
    ASSERT_TRUE(defaults) << error;
    EXPECT_EQ(defaults->outPath, "OUT.ZFW");
    EXPECT_EQ(defaults->version, "VM430-QA7 V1.10");
    EXPECT_EQ(defaults->size, 13312u);
    EXPECT_TRUE(defaults->imagePath.empty());

    // Options may come before the single output path, and each value sits right after its option.
    const std::optional<PackOptions> given = ParsePackOptions(
        {"--version", "VM430-QA7 V2.00", "--size", "4000", "--image", "fw.bin", "x.zfw"}, error);
    ASSERT_TRUE(given) << error;
    EXPECT_EQ(given->version, "VM430-QA7 V2.00");
    EXPECT_EQ(given->size, 4000u);
    EXPECT_EQ(given->imagePath, "fw.bin");
    EXPECT_EQ(given->outPath, "x.zfw");
}

// Each refusal names what is wrong: an unknown option is not taken for one that lacks a value.
TEST(PackOptions, RefuseBadInputsWithTheirReason) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> refused{
        {{}, "pack needs an output file"},
        {{"--size", "4000"}, "pack needs an output file"},
        {{"a.zfw", "b.zfw"}, "one output file only: b.zfw"},
        {{"--size", "many", "a.zfw"}, "--size is not a number: many"},
        {{"--size", "-1", "a.zfw"}, "--size is not a number: -1"},
        {{"--version", "VM430-QA7 V1.10-long", "a.zfw"}, "--version is longer than 16"},
        {{"a.zfw", "--image"}, "--image needs a value"},
        {{"--colour", "red", "a.zfw"}, "unknown option: --colour"},
        {{"a.zfw", "--bogus"}, "unknown option: --bogus"},
        {{"--bogus"}, "unknown option: --bogus"},
        {{"-x", "a.zfw"}, "unknown option: -x"},
    };
    // A size of -1 counts as not a number, so the parser reads sizes as unsigned.
    for (const auto& [args, reason] : refused) {
        std::string error;
        EXPECT_FALSE(ParsePackOptions(args, error)) << testing::PrintToString(args);
        EXPECT_EQ(error, reason) << testing::PrintToString(args);
    }
}

// The list {"--help", "--bogus"} succeeds, so the parser looks for --help before it refuses an
// unknown option or a missing --com.
TEST(SimOptions, HelpAsksForTheUsageWhateverSurroundsIt) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"--com", "3", "--help"}, {"--help", "--bogus"}}) {
        std::string error;
        const std::optional<SimOptions> options = ParseSimOptions(args, error);
        ASSERT_TRUE(options) << error;
        EXPECT_TRUE(options->help);
    }
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"a.zfw", "--help"}, {"--help", "--bogus"}}) {
        std::string error;
        const std::optional<PackOptions> options = ParsePackOptions(args, error);
        ASSERT_TRUE(options) << error;
        EXPECT_TRUE(options->help);
    }
    std::string error;
    // Both parses are dereferenced without a check, which relies on these minimal lists always
    // being taken.
    EXPECT_FALSE(ParseSimOptions({"--com", "3"}, error)->help);
    EXPECT_FALSE(ParsePackOptions({"a.zfw"}, error)->help);
}

}  // namespace
}  // namespace vm430::sim
