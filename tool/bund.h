// The package tool: builds DWARF package files from split-DWARF objects.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace varn {

// One input of a build: the unit's DWO identifier (0 when unknown) and the
// file name, opened as given; for an input that a skeleton unit named, the
// executable that holds the skeleton (null for a file named by the user).
struct Dwo_file_entry {
  uint64_t dwo_id;
  std::string dwo_name;
  const char* program = nullptr;
};

// Prints the usage text to STREAM and ends the process with STATUS.
[[noreturn]] void print_usage(FILE* stream, int status);

// Prints the version banner and ends the process with status 0.
[[noreturn]] void print_version();

// Builds the package OUTPUT_NAME from FILES, in order; with VERBOSE each
// input's name is printed before it is opened.  Returns the exit status: 0
// when the package is finished and in place; 1 when errors were reported,
// some input could not be read whole, or FILES_COMPLETE says the list itself
// is not.  Then, as after a fatal error, the file at OUTPUT_NAME stays as it
// was and nothing new is left behind.
int build_package(const std::string& output_name, const std::vector<Dwo_file_entry>& files,
                  bool verbose, bool files_complete = true);

// Appends an entry for each skeleton unit of the executable EXE_NAME that
// names its .dwo file, in the order of the units, and reports each unit it
// leaves out.  Returns the number of units left out, 0 when the list is
// complete, or -1 (reported) when how many is not known; warns when the
// program has no split units.
int read_executable_units(const char* exe_name, std::vector<Dwo_file_entry>* files);

// Checks the package PACKAGE_NAME against FILES: prints a line for each
// entry whose dwo_id its CU index lacks and returns the exit status, 1 when
// any is missing or the check is not whole.  PROGRAM (or null) is the
// executable the list came from and LEFT_OUT what read_executable_units
// returned for it: the count of missing files is given only when every unit
// was checked and no error was reported; with units left out, how many is
// said instead.
int verify_package(const std::string& package_name, const std::vector<Dwo_file_entry>& files,
                   const char* program = nullptr, int left_out = 0);

// Ends the run: FILE holds DWARF 5 split units, which the package format
// does not take.
[[noreturn]] void report_dwarf5_split_units(const char* file);

// The tool's main: returns the exit status of a finished run.
int bund_main(int argc, char** argv);

}  // namespace varn
