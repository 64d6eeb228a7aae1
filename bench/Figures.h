#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace vm430::bench {

using SteadyTime = std::chrono::steady_clock::time_point;

double MsBetween(SteadyTime from, SteadyTime to);

// One measured figure against its floor: the ratio is what must stay within the target.
struct Figure {
    std::string name;
    double floorMs;
    double medianMs;
    double targetRatio;
    double Ratio() const { return medianMs / floorMs; }
    bool Met() const { return Ratio() <= targetRatio; }
};

// A part of a whole time, such as processor time of wall time, that must stay within its
// limit (a fraction of the whole).
struct Share {
    std::string name;
    double partMs;
    double wholeMs;
    double limit;
    double Fraction() const { return partMs / wholeMs; }
    bool Met() const { return Fraction() <= limit; }
};

// A count that must stay within its limit.
struct Tally {
    std::string name;
    double value;
    double limit;
    bool Met() const { return value <= limit; }
};

double Median(std::vector<double> samples);
// Prints the figures, shares and tallies as tables; true when every one meets its target.
bool Report(const std::vector<Figure>& figures, const std::vector<Share>& shares,
            const std::vector<Tally>& tallies);

}  // namespace vm430::bench
