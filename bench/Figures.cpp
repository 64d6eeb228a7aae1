/*
 * Helpers for reporting measurements: milliseconds between two steady-clock points, the median of
 * samples, and tables of figures, shares and tallies printed to standard output. Each row is
 * marked ok or MISSED. Report always prints the figures table and prints the other two only when
 * they have rows. It is true only when every printed row meets its target.
 */
#include "Figures.h"

#include <algorithm>
#include <cstdio>

namespace vm430::bench {

double MsBetween(SteadyTime from, SteadyTime to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Takes the vector by value because nth_element reorders it.
double Median(std::vector<double> samples) {
    if (samples.empty()) {
        return 0;
    }
    // With an even count this is the upper middle, not an average: for 4 samples it is the third
    // smallest.
    const auto middle = samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2);
    std::nth_element(samples.begin(), middle, samples.end());
    return *middle;
}

namespace {

const char* Verdict(bool met) {
    return met ? "ok" : "MISSED";
}

bool ReportFigures(const std::vector<Figure>& figures) {
    std::printf("%-60s %10s %10s %7s %7s\n", "figure", "floor ms", "median ms", "ratio", "target");
    bool allMet = true;
    for (const Figure& figure : figures) {
        std::printf("%-60s %10.3f %10.3f %7.3f %7.2f  %s\n", figure.name.c_str(), figure.floorMs,
                    figure.medianMs, figure.Ratio(), figure.targetRatio, Verdict(figure.Met()));
        // The loop goes on after a miss, so every row is still printed.
        allMet = allMet && figure.Met();
    }
    return allMet;
}

bool ReportShares(const std::vector<Share>& shares) {
    std::printf("\n%-60s %10s %10s %7s %7s\n", "share", "part ms", "whole ms", "share%", "limit%");
    bool allMet = true;
    for (const Share& share : shares) {
        std::printf("%-60s %10.1f %10.1f %7.2f %7.2f  %s\n", share.name.c_str(), share.partMs,
                    share.wholeMs, 100 * share.Fraction(), 100 * share.limit, Verdict(share.Met()));
        allMet = allMet && share.Met();
    }
    return allMet;
}

bool ReportTallies(const std::vector<Tally>& tallies) {
    std::printf("\n%-60s %10s %10s\n", "count", "measured", "limit");
    bool allMet = true;
    for (const Tally& tally : tallies) {
        std::printf("%-60s %10.2f %10.2f  %s\n", tally.name.c_str(), tally.value, tally.limit,
                    Verdict(tally.Met()));
        allMet = allMet && tally.Met();
    }
    return allMet;
}

}  // namespace

bool Report(const std::vector<Figure>& figures, const std::vector<Share>& shares,
            const std::vector<Tally>& tallies) {
    const bool figuresMet = ReportFigures(figures);
    // An empty list prints no table and counts as met; the short-circuit skips the call.
    const bool sharesMet = shares.empty() || ReportShares(shares);
    const bool talliesMet = tallies.empty() || ReportTallies(tallies);
    return figuresMet && sharesMet && talliesMet;
}

}  // namespace vm430::bench
