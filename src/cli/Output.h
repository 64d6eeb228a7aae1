#pragma once

#include <functional>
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
// Text for people: on a terminal a progress bar per module, redrawn in place and cut to the
// terminal's columns (0: not known, nothing cut); elsewhere plain lines only. A module's text
// is shown harmless (TerminalText). Notices go to err.
std::unique_ptr<Output> PeopleOutput(std::ostream& out, std::ostream& err, bool terminal,
                                     std::function<int()> columns);

}  // namespace vm430::cli
