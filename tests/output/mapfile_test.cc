/*
 * Checks the text that Map_file_writer produces by comparing it with literal output. Each body
 * builds sections, pieces and symbols by hand, with no layout pass, and calls the writer directly.
 * print_map wraps the body: the writer fills a memory stream, the stream is copied to stdout, and
 * run_linked hands back that text with the error text and exit status. Options and target are
 * chosen per run, and the target decides how wide addresses print.
 */
#include "output/mapfile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "core/elf_constants.h"
#include "output/output.h"
#include "script/symtab.h"
#include "support/link_run.h"
#include "support/test_relobj.h"
#include "support/test_target.h"

namespace varn {
namespace {

using varn_test::Run_result;
using varn_test::Test_relobj;
using varn_test::Test_section;

varn_test::Test_target test_target;

// Runs BODY with a writer on a memory stream and prints what it wrote.
Run_result print_map(const std::function<void(Map_file_writer&)>& body,
                     const varn_test::Option_setup& setup = {}, Target* target = &test_target) {
  return varn_test::run_linked(
      setup,
      [&] {
        char* text = nullptr;
        size_t length = 0;
        // A memory stream brings text and length up to date only on a flush or close, so neither
        // may be read before fclose.
        FILE* file = open_memstream(&text, &length);
        {
          // The inner block ends the writer's life before the stream is closed, so its destructor
          // still has an open FILE.
          Map_file_writer writer(file);
          body(writer);
        }
        fclose(file);
        fwrite(text, 1, length, stdout);
        free(text);
      },
      target);
}

// The writer puts this before its first line only, so the expected texts have it once, however
// many lines follow.
const char heading[] = "\nMemory map\n\n";

// Names fill 16 columns, then come the address, a space and the size, right-aligned to 10 columns.
// 0x123456789 has 11 characters and pushes past that width instead of being cut.
TEST(MapFile, SectionLines) {
  Run_result result = print_map([](Map_file_writer& writer) {
    Output_section text(".text", elf::SHF_ALLOC | elf::SHF_EXECINSTR);
    text.set_address(0x1000);
    // Only a running size is set here, and the map falls back on it as long as there is no final
    // size.
    text.set_current_data_size_for_child(0x1a4);
    writer.print_output_section(&text);
    // 14 characters fit, 15 do not.
    Output_section aranges(".debug_aranges", 0);
    aranges.set_current_data_size_for_child(0x20);
    writer.print_output_section(&aranges);
    Output_section attributes(".gnu.attributes", 0);
    attributes.set_data_size(0x13);
    writer.print_output_section(&attributes);
    Output_section data(".data", elf::SHF_ALLOC | elf::SHF_WRITE);
    data.set_address(0x2000);
    // Setting a load address adds the note at the end of the line; with no size set, 0x0 is
    // printed.
    data.set_load_address(0x8000);
    writer.print_output_section(&data);
    Output_section info(".debug_info", 0);
    // Postprocessing will change the size later, so the map marks the running size as the one
    // before compression.
    info.set_requires_postprocessing();
    info.set_current_data_size_for_child(0x123456789);
    writer.print_output_section(&info);
  });
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, std::string(heading) +
                            "\n.text           0x00001000      0x1a4\n"
                            "\n.debug_aranges  0x00000000       0x20\n"
                            "\n.gnu.attributes\n                0x00000000       0x13\n"
                            "\n.data           0x00002000        0x0 load address 0x8000    \n"
                            "\n.debug_info     0x00000000 0x123456789 (before compression)\n");
}

// A piece that prints itself through the writer.
class Printing_piece : public Output_section_data {
 public:
  explicit Printing_piece(uint64_t size) : Output_section_data(size, 0) {}

 protected:
  void do_write(Image_output_file*) override {}
  void do_print_to_mapfile(Map_file_writer* writer) const override {
    // The writer reaches the piece, and the piece calls back with itself to supply address and
    // size. The default slot is an internal error, so a listed piece has to override it.
    writer->write_data_line(this, "** test piece");
  }
};

// A relaxed input section that writes nothing.
class Relaxed_section : public Output_relaxed_input_section {
 public:
  using Output_relaxed_input_section::Output_relaxed_input_section;

 protected:
  void do_write(Image_output_file*) override {}
};

std::vector<Test_section> crt_sections() {
  // Indices start at 1, as ELF keeps section 0 unused: .text is 1, .text.startup 2, .text.unlikely
  // 3, .text.discard 4 and .zdebug_info 5.
  return {{".text", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_EXECINSTR, 0x24, 16, 0, ""},
          {".text.startup", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_EXECINSTR, 0x10, 4, 0, ""},
          {".text.unlikely", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_EXECINSTR, 0x8, 1, 0, ""},
          {".text.discard", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_EXECINSTR, 0x6, 1, 0, ""},
          {".zdebug_info", elf::SHT_PROGBITS, 0, 0x30, 1, 0, ""}};
}

// A global symbol of OBJECT in section SHNDX.
Link_symbol* global(Link_symbol_table* table, const char* name, Object* object, unsigned int shndx,
                    uint32_t value, bool is_ordinary = true) {
  Link_symbol* symbol = table->enter_symbol(name, nullptr);
  symbol->set_source(Link_symbol::from_object);
  symbol->set_object(object, shndx, is_ordinary);
  // The map prints this value as it stands, so callers pass a final address and not an offset:
  // 0x8048000 for _start prints as 0x08048000.
  symbol->set_value(value);
  return symbol;
}

// Lays out .text by hand: 0x24 bytes at 0, 0x10 at 0x24, the 4-byte piece at 0x34 and 0x8 at 0x38,
// which makes the size 0x40.
void print_text_section(Map_file_writer& writer) {
  Test_relobj crt("crt1.o", crt_sections());
  Test_relobj other("other.o", crt_sections());
  Link_symbol_table table(nullptr);
  Output_section text(".text", elf::SHF_ALLOC | elf::SHF_EXECINSTR);
  text.set_address(0x8048000);
  using Entry = Output_section::Input_section;
  text.add_script_input_section(Entry(&crt, 1, 0x24, 16));
  text.add_script_input_section(Entry(&crt, 2, 0x10, 4));
  Printing_piece piece(0x4);
  text.attach_section_data(&piece);
  text.add_script_input_section(Entry(&crt, 3, 0x8, 1));
  Relaxed_section relaxed(&other, 1, 4);
  // Pushing straight onto the list skips the size accounting of add_script_input_section, so the
  // section still prints 0x40.
  text.input_sections().push_back(Entry(&relaxed));
  // Nothing finalizes the section, so the offsets are recorded by hand. The map adds them to the
  // section address: 0x8048000 + 0x24 gives 0x8048024 for .text.startup.
  crt.set_output_section(1, &text, 0);
  crt.set_output_section(2, &text, 0x24);
  crt.set_output_section(3, &text, 0x38);
  // The all-ones offset must not be added to the address, since the sum would wrap around to
  // 0x8047fff.
  other.set_output_section(1, &text, ~uint64_t{0});

  crt.set_local_symbol_count(2);
  crt.add_global_symbol(global(&table, "_start", &crt, 1, 0x8048000));
  crt.add_global_symbol(nullptr);
  crt.add_global_symbol(global(&table, "_ZN2ns4mainEv", &crt, 2, 0x8048024));
  // Not listed: another section, another object, a special index.
  crt.add_global_symbol(global(&table, "unlikely", &crt, 3, 0x8048038, false));
  // Its section index 1 is also that of crt's .text, so only the object keeps it out of the list.
  crt.add_global_symbol(global(&table, "elsewhere", &other, 1, 0x8048040));
  Link_symbol* undefined = table.enter_symbol("undefined", nullptr);
  crt.add_global_symbol(undefined);
  writer.print_output_section(&text);
  // A discarded section and a compressed one.
  writer.write_input_section_line(&crt, 4);
  crt.set_compressed_size(5, 0x99);
  writer.write_input_section_line(&crt, 5);
}

TEST(MapFile, InputSectionsSymbolsAndPieces) {
  Run_result result = print_map(print_text_section);
  EXPECT_EQ(result.err, "");
  // Input section and data lines start with a space, so their names have room for 13 characters:
  // .text.startup fits, and .text.unlikely with 14 moves the rest to a new line.
  EXPECT_EQ(result.out, std::string(heading) +
                            "\n.text           0x08048000       0x40\n"
                            " .text          0x08048000       0x24 crt1.o\n"
                            "                0x08048000                _start\n"
                            " .text.startup  0x08048024       0x10 crt1.o\n"
                            "                0x08048024                _ZN2ns4mainEv\n"
                            " ** test piece  0x00000000        0x4\n"
                            " .text.unlikely\n"
                            "                0x08048038        0x8 crt1.o\n"
                            // An included section without an offset keeps the all-ones address.
                            " .text          0xffffffffffffffff       0x24 other.o\n"
                            " .text.discard  0x00000000        0x6 crt1.o\n"
                            " .zdebug_info   0x00000000       0x99 crt1.o\n");
  Run_result demangled =
      print_map(print_text_section, [](General_options& o) { o.demangle_enabled = 1; });
  EXPECT_NE(demangled.out.find("                0x08048024                ns::main()\n"),
            std::string::npos)
      << demangled.out;
}

TEST(MapFile, DataLinesAndTheHeadingOnce) {
  Run_result result = print_map([](Map_file_writer& writer) {
    Output_data_const fill(std::string(6, '\x90'));
    writer.write_data_line(&fill, "** fill");
    fill.set_address(0x4000);
    writer.write_data_line(&fill, "** fill");
    Output_data_zero_fill zeros(0x100);
    writer.write_data_line(&zeros, "** a long piece name");
    Output_section bss(".bss", elf::SHF_ALLOC | elf::SHF_WRITE);
    bss.set_address(0x5000);
    writer.print_output_section(&bss);
  });
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, std::string(heading) +
                            " ** fill        0x00000000        0x6\n"
                            " ** fill        0x00004000        0x6\n"
                            " ** a long piece name\n"
                            "                0x00000000      0x100\n"
                            "\n.bss            0x00005000        0x0\n");
}

TEST(MapFile, AddressWidthFollowsTheTarget) {
  static const Target_info info64 = {64, false, 62, 8, false, 0x1000, 0x1000, 0, 0};
  static varn_test::Info_target target64(&info64);
  Run_result result = print_map(
      [](Map_file_writer& writer) {
        Output_data_zero_fill zeros(0x10);
        zeros.set_address(0x400000);
        writer.write_data_line(&zeros, "** zero fill");
        Test_relobj crt("crt1.o", crt_sections());
        // crt is in no output section, so the address prints as 0 and its symbols are not looked
        // at; that is why this run gets by with a 64-bit target.
        writer.write_input_section_line(&crt, 1);
      },
      {}, &target64);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, std::string(heading) +
                            " ** zero fill   0x0000000000400000       0x10\n"
                            " .text          0x0000000000000000       0x24 crt1.o\n");
  // The symbols of an included section need the 32-bit little-endian form.
  Run_result included = print_map(
      [](Map_file_writer& writer) {
        Test_relobj crt("crt1.o", crt_sections());
        Output_section text(".text", elf::SHF_ALLOC);
        text.set_address(0);
        // This places the section and so sends the writer on to the symbols. crt has none, but the
        // size and endianness check comes first and ends the run.
        crt.set_output_section(1, &text, 0);
        writer.write_input_section_line(&crt, 1);
      },
      {}, &target64);
  EXPECT_EQ(included.status, 1);
  EXPECT_EQ(included.err,
            "bund: internal error in size_and_endianness, at core/parameters.h:194\n");
}

TEST(MapFile, InternalErrors) {
  struct Case {
    std::function<void(Map_file_writer&)> body;
    const char* message;
  } cases[] = {
      {[](Map_file_writer& writer) {
         Output_section text(".text", elf::SHF_ALLOC);
         writer.print_output_section(&text);
       },
       "address, at output/output.h:197"},
      {[](Map_file_writer& writer) {
         Test_relobj crt("crt1.o", crt_sections());
         Output_section text(".text", elf::SHF_ALLOC);
         text.set_address(0);
         crt.set_output_section(1, &text, 0);
         crt.set_symbol_count(1);
         writer.write_input_section_line(&crt, 1);
       },
       "global_symbol, at core/object.h:2250"},
  };
  for (const Case& c : cases) {
    Run_result result = print_map(c.body);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(std::string("bund: internal error in ") + c.message + "\n"),
              std::string::npos)
        << result.err;
  }
  Run_result no_target = print_map(
      [](Map_file_writer& writer) {
        // The width of an address comes from the target, so even a single data line cannot be
        // printed without one.
        Output_data_zero_fill zeros(1);
        writer.write_data_line(&zeros, "** zero fill");
      },
      {}, nullptr);
  EXPECT_EQ(no_target.err, "bund: internal error in target, at core/parameters.h:105\n");
}

}  // namespace
}  // namespace varn
