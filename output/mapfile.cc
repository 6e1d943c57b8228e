// The map file's line writers.
#include "output/mapfile.h"

#include <cstring>
#include <string>

#include "core/compressed_output.h"
#include "core/object.h"
#include "core/parameters.h"
#include "core/target.h"
#include "output/output.h"
#include "script/symtab.h"

namespace varn {

namespace {

// Formats the map file: a heading once, then a line per output section followed by lines for its
// entries. print_output_section walks the section's list and sends input and relaxed sections to
// write_input_section_line. Other pieces get a print_to_mapfile call, and a fill piece answers it
// by calling back into write_data_line. The lines share one column layout, kept by pad_name.
constexpr Check_site size_32_big_site{"core/parameters.h", 175, "size_and_endianness"};
constexpr Check_site size_64_big_site{"core/parameters.h", 186, "size_and_endianness"};
constexpr Check_site size_64_little_site{"core/parameters.h", 194, "size_and_endianness"};
constexpr Check_site size_other_site{"core/parameters.h", 199, "size_and_endianness"};

// The name column is 16 wide; a name that leaves fewer than two blanks
// moves what follows to the next line.
constexpr size_t name_column = 16;
// A name of 14 characters still leaves two blanks before column 16; one of 15 would leave a single
// blank.
constexpr size_t longest_name = 14;

// USED counts what the line already holds, including a leading blank: " .text" is 6, so 10 blanks
// follow.
void pad_name(FILE* file, size_t used) {
  if (used > longest_name) {
    fputc('\n', file);
    used = 0;
  }
  for (; used < name_column; ++used) fputc(' ', file);
}

// Hexadecimal digits of an address of the target.
int address_width() { return Run_context::target().get_size() / 4; }

// A size as "0x..." text, printed right-aligned in 10 columns.
std::string size_text(uint64_t size) {
  char text[50];
  snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(size));
  return text;
}

// A compressed section counts with its uncompressed size.
uint64_t input_section_size(Relobj* object, unsigned int shndx) {
  if (const Compressed_section_map* compressed = object->compressed_sections()) {
    auto found = compressed->find(shndx);
    // A section absent from the map is not compressed and falls through to its plain size.
    if (found != compressed->end()) return found->second.size;
  }
  return object->get_section_size(shndx);
}

// Symbols are listed for the 32-bit little-endian form only.
void check_size_and_endianness() {
  // Only 32-bit little-endian gets through. The cast to Sized_relobj<32, false> in
  // write_input_section_line depends on that.
  const Target& target = Run_context::target();
  if (target.get_size() == 32) {
    VARN_CHECK(!target.is_big_endian(), size_32_big_site);
  } else if (target.get_size() == 64) {
    VARN_CHECK(!target.is_big_endian(), size_64_big_site);
    check_failed<size_64_little_site>();
  } else {
    check_failed<size_other_site>();
  }
}

}  // namespace

void Map_file_writer::print_header() {
  if (printed_header_) return;
  fputs(_("\nMemory map\n\n"), file_);
  printed_header_ = true;
}

void Map_file_writer::print_output_section(const Output_section* section) {
  print_header();
  fprintf(file_, "\n%s", section->name());
  pad_name(file_, strlen(section->name()));
  int width = address_width();
  // The running size is read because it can be printed whether or not the size is final.
  fprintf(file_, "0x%0*llx %10s", width, static_cast<unsigned long long>(section->address()),
          size_text(section->current_data_size_for_child()).c_str());
  if (section->has_load_address())
    fprintf(file_, " load address 0x%-*llx", width,
            static_cast<unsigned long long>(section->load_address()));
  if (section->requires_postprocessing()) fputs(" (before compression)", file_);
  fputc('\n', file_);

  for (const Output_section::Input_section& entry : section->input_sections()) {
    // A relaxed section is also a piece, so this test must come first; otherwise it would reach
    // print_to_mapfile, which it does not override and which ends in a failed check.
    if (entry.is_relaxed_input_section()) {
      const Output_relaxed_input_section* relaxed = entry.relaxed_input_section();
      write_input_section_line(relaxed->relobj(), relaxed->shndx());
    } else if (entry.is_piece()) {
      entry.output_section_data()->print_to_mapfile(this);
    } else {
      write_input_section_line(entry.relobj(), entry.shndx());
    }
  }
}

void Map_file_writer::write_input_section_line(Relobj* object, unsigned int shndx) {
  std::string name = object->get_section_name(shndx);
  fprintf(file_, " %s", name.c_str());
  pad_name(file_, 1 + name.size());

  bool included = object->is_section_included(shndx);
  // A section left out of the link keeps address 0 but still gets its line.
  uint64_t address = 0;
  if (included) {
    Output_section* output = object->output_section(shndx);
    address = object->output_section_offset(shndx);
    // An all-ones offset marks a section without one single offset; adding the address would wrap
    // it into a plausible but false value.
    if (address != ~uint64_t{0}) address += output->address();
  }

  fprintf(file_, "0x%0*llx %10s %s\n", address_width(), static_cast<unsigned long long>(address),
          size_text(input_section_size(object, shndx)).c_str(), object->name().c_str());

  if (!included) return;
  check_size_and_endianness();
  auto* sized = static_cast<Sized_relobj<32, false>*>(object);
  // Locals come first in the symbol table while global_symbol counts from 0: with 10 locals,
  // symbol 12 is global 2.
  unsigned int first_global = sized->local_symbol_total();
  for (unsigned int i = first_global; i < sized->symbol_count(); ++i) {
    const Link_symbol* symbol = sized->global_symbol(i - first_global);
    // A name may have been resolved to a definition in another object; it is listed only under the
    // object that defines it.
    if (symbol == nullptr || symbol->source() != Link_symbol::from_object ||
        symbol->object() != object)
      continue;
    bool is_ordinary = false;
    unsigned int symbol_shndx = symbol->shndx(&is_ordinary);
    // Special indexes, such as those of absolute symbols, could equal a real section number, so
    // they are ruled out first; index 0 means undefined.
    if (!is_ordinary || symbol_shndx != shndx || symbol_shndx == 0) continue;
    fprintf(file_, "%*s0x%0*llx                %s\n", static_cast<int>(name_column), "", 8,
            static_cast<unsigned long long>(symbol->value()),
            printable_symbol_name(symbol->name()).c_str());
  }
}

void Map_file_writer::write_data_line(const Output_data* piece, const char* name) {
  print_header();
  fprintf(file_, " %s", name);
  pad_name(file_, 1 + strlen(name));
  // address() fails its check while unset, so an unplaced piece shows 0.
  uint64_t address = piece->is_address_valid() ? piece->address() : 0;
  fprintf(file_, "0x%0*llx %10s\n", address_width(), static_cast<unsigned long long>(address),
          size_text(piece->current_data_size_for_child()).c_str());
}

}  // namespace varn
