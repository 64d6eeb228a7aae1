#pragma once

#include <memory>
#include <ostream>

#include "Event.h"

namespace vm430::cli {

// Where the tool's events go. Every call is safe from any thread: the modules' jobs report on
// their own.
class Output {
public:
    virtual ~Output() = default;
    virtual void Emit(const Event& event) = 0;
};

// JSON Lines for programs: one object a line, flushed at once so a reader can follow along.
std::unique_ptr<Output> JsonLinesOutput(std::ostream& out);
// Text for people: on a terminal a progress bar per module, redrawn in place; elsewhere plain
// lines only.
std::unique_ptr<Output> PeopleOutput(std::ostream& out, bool terminal);

}  // namespace vm430::cli
