#include "Figures.h"

#include <algorithm>
#include <cstdio>

namespace vm430::bench {

double Median(std::vector<double> samples) {
    if (samples.empty()) {
        return 0;
    }
    const auto middle = samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2);
    std::nth_element(samples.begin(), middle, samples.end());
    return *middle;
}

bool Report(const std::vector<Figure>& figures, const std::vector<Tally>& tallies) {
    std::printf("%-52s %10s %10s %7s %7s\n", "figure", "floor ms", "median ms", "ratio", "target");
    bool allMet = true;
    for (const Figure& figure : figures) {
        std::printf("%-52s %10.3f %10.3f %7.3f %7.2f  %s\n", figure.name.c_str(), figure.floorMs,
                    figure.medianMs, figure.Ratio(), figure.targetRatio,
                    figure.Met() ? "ok" : "MISSED");
        allMet = allMet && figure.Met();
    }
    std::printf("\n%-52s %10s %10s\n", "count", "measured", "limit");
    for (const Tally& tally : tallies) {
        std::printf("%-52s %10.2f %10.2f  %s\n", tally.name.c_str(), tally.value, tally.limit,
                    tally.Met() ? "ok" : "MISSED");
        allMet = allMet && tally.Met();
    }
    return allMet;
}

}  // namespace vm430::bench
