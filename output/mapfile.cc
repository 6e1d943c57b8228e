// The map file's line writers.
#include "output/mapfile.h"

#include "core/varn.h"

namespace varn {

namespace {

// Placeholders until the output sections exist.
constexpr Check_site print_section_placeholder_site{"output/mapfile.cc", 1, "print_output_section"};
constexpr Check_site input_line_placeholder_site{"output/mapfile.cc", 2,
                                                 "write_input_section_line"};
constexpr Check_site data_line_placeholder_site{"output/mapfile.cc", 3, "write_data_line"};

}  // namespace

void Map_file_writer::print_output_section(const Output_section*) {
  check_failed<print_section_placeholder_site>();
}

void Map_file_writer::write_input_section_line(Relobj*, unsigned int) {
  check_failed<input_line_placeholder_site>();
}

void Map_file_writer::write_data_line(const Output_data*, const char*) {
  check_failed<data_line_placeholder_site>();
}

}  // namespace varn
