#pragma once

#include <string>
#include <vector>

namespace vm430::bench {

// One measured figure against its floor: the ratio is what must stay within the target.
struct Figure {
    std::string name;
    double floorMs;
    double medianMs;
    double targetRatio;
    double Ratio() const { return medianMs / floorMs; }
    bool Met() const { return Ratio() <= targetRatio; }
};

// A count that must stay within its limit.
struct Tally {
    std::string name;
    double value;
    double limit;
    bool Met() const { return value <= limit; }
};

double Median(std::vector<double> samples);
// Prints the figures and tallies as tables; true when every one meets its target.
bool Report(const std::vector<Figure>& figures, const std::vector<Tally>& tallies);

}  // namespace vm430::bench
