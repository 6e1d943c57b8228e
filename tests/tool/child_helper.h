// The tool run as a child on both roads to the output name, with the
// descriptors, signal dispositions and limits a case gives it.
#pragma once

#include <sys/types.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace varn_test {

// A road to the output name: the tool itself, whose package has no name
// until it is linked in, or the program that gives it a temporary name from
// the start, as file systems without unnamed files make it.
struct Road {
  const char* name;
  std::string tool;
};

const std::vector<Road>& roads();
inline void PrintTo(const Road& road, std::ostream* os) { *os << road.name; }

// Starts TOOL (looked up in PATH when it has no slash) with ARGS in DIR, standard output on OUT and
// standard error on ERR (descriptors of the caller, -1 for /dev/null), standard input /dev/null,
// with LC_ALL=C, no core files and a hang guard of minutes (a SIGALRM).  IN_CHILD runs in the child
// just before the tool starts.
pid_t start_tool(const std::string& tool, const std::vector<std::string>& args,
                 const std::string& dir, int out, int err,
                 const std::function<void()>& in_child = nullptr);

// Waits for PID: its exit status, or 128 + the signal that ended it.
int wait_for(pid_t pid);

// The split-DWARF object of the sample source SOURCE, compiled plainly.
std::string plain_object(const std::string& source);

// TEXT with every "@" replaced by TOOL, the name the tool reports under.
std::string with_tool_name(std::string text, const std::string& tool);

// The package that TOOL builds from INPUTS, made in DIR and removed again.
std::string package_of(const std::string& tool, const std::vector<std::string>& inputs,
                       const std::string& dir);

}  // namespace varn_test
