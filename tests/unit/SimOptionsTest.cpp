#include <gtest/gtest.h>

#include "SimOptions.h"

namespace vm430::sim {
namespace {

TEST(SimOptions, TakesTheModuleAndItsFaultsFromTheCommandLine) {
    std::string error;
    const std::optional<SimOptions> options =
        ParseSimOptions({"--com", "16", "--sn", "AB12CDEF", "--version", "V9", "--answer-us", "800",
                         "--restart-ms", "200", "--fault", "silence:cmd=0x91:times=2", "--fault",
                         "hangup", "--seed", "7", "--quiet"},
                        error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->com, 16);
    EXPECT_EQ(options->state.serialNumber, "AB12CDEF");
    EXPECT_EQ(options->state.version, "V9");
    EXPECT_EQ(options->timing.answerNs, 800'000u);
    EXPECT_EQ(options->timing.restartNs, 200'000'000u);
    ASSERT_EQ(options->faults.size(), 2u);
    EXPECT_EQ(options->faults[0].times, 2);
    EXPECT_EQ(options->faults[1].fault, Fault::HangUp);
    EXPECT_EQ(options->seed, 7u);
    EXPECT_TRUE(options->quiet);
    EXPECT_EQ(options->state.userBanks[0], TextField("User bank 1")) << "defaults kept";
}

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
        {"--com", "3", "--colour", "red"},
    };
    for (const auto& args : refused) {
        std::string error;
        EXPECT_FALSE(ParseSimOptions(args, error)) << testing::PrintToString(args);
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
}  // namespace vm430::sim
