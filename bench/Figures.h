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

double Median(std::vector<double> samples);
// Prints the figures as a table; true when every one meets its target.
bool Report(const std::vector<Figure>& figures);

}  // namespace vm430::bench
