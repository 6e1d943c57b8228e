// The map file: output sections with their addresses and sizes, under each
// its input sections with the global symbols defined in them, and its data
// pieces.  Each section prints itself through these line writers; opening
// the file and choosing the sections are the owner's business.
#pragma once

#include <cstdio>

namespace varn {

class Output_data;
class Output_section;
class Relobj;

class Map_file_writer {
 public:
  // FILE is open for writing and not owned.
  explicit Map_file_writer(FILE* file) : file_(file) {}
  Map_file_writer(const Map_file_writer&) = delete;
  Map_file_writer& operator=(const Map_file_writer&) = delete;

  FILE* file() const { return file_; }

  // The section line of SECTION, then one line per entry of its list.
  void print_output_section(const Output_section* section);
  // Input section SHNDX of OBJECT with its address, size and object, then
  // the global symbols defined in it.
  void write_input_section_line(Relobj* object, unsigned int shndx);
  // A data piece under the name NAME (for example "** fill").
  void write_data_line(const Output_data* piece, const char* name);

 private:
  // Writes the "Memory map" heading before the first line.
  void print_header();

  FILE* file_;
  bool printed_header_ = false;
};

}  // namespace varn
