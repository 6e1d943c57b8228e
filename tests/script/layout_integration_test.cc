// The pieces of the script side together: a hand-written script read by the
// script reader, its output sections made by the layout with the test
// target, input sections of two assembled objects mapped and placed, script
// symbols defined and finalised, the image written and the map printed.
// The expected addresses are worked out by hand from the placement rules
// and the fixed section sizes of tests/data/layout/*.s.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/elf_constants.h"
#include "options/options.h"
#include "output/layout.h"
#include "output/mapfile.h"
#include "output/output.h"
#include "script/script-sections.h"
#include "script/script.h"
#include "script/symtab.h"
#include "script/layout_run.h"
#include "support/link_run.h"
#include "support/test_target.h"

namespace {

using namespace varn;

// Checks one link from script to printed result in a single test. The script is read into the
// state held by the command line, and symbol table, layout and input objects are built around it
// and passed through lay_out. Symbol values, region offsets, the hex of the image and the map are
// printed in that order, since the work runs under run_linked and only its output and status come
// back. The parent then rebuilds the same text from constants and compares it whole.
varn_test::Test_target target;

std::string hex(const std::string& bytes) {
  std::string text;
  char buffer[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    // The cast stops a byte such as 0x90 from being sign-extended where char is signed. It would
    // then print as ffffff90, which the four-byte buffer cuts to "fff" instead of "90".
    snprintf(buffer, sizeof buffer, "%02x", static_cast<unsigned char>(bytes[i]));
    text += buffer;
    text += (i % 16 == 15) ? "\n" : " ";
  }
  return text;
}

TEST(LayoutIntegration, ScriptObjectsImageAndMap) {
  varn_test::Run_result result = varn_test::run_linked(
      [] {
        Link_command_line command_line;
        Script_state& state = command_line.script_state();
        std::string script = std::string(BUND_TEST_DATA_DIR) + "/scripts/layout_integration.ld";
        if (!read_script_file(script.c_str(), &command_line, &state, PARSING_LINKER_SCRIPT,
                              LEX_MODE_SCRIPT)) {
          printf("script not read\n");
          return;
        }
        // The version information is finalised before the symbol table is built over it.
        state.version_script_info().finalize();
        Link_symbol_table symtab(&state.version_script_info());
        Output_layout layout(&state);
        Sections_clause& clause = state.sections_clause();
        // These pointers own the objects to the end of the lambda. The output sections keep raw
        // pointers to them in their input lists, so they must outlive the map printing below.
        std::unique_ptr<varn_test::Test_relobj> main_object =
            varn_test::load_layout_object("main.o", "main.o");
        std::unique_ptr<varn_test::Test_relobj> util_object =
            varn_test::load_layout_object("util.o", "util.o");
        varn_test::lay_out(&state, &symtab, &layout, {main_object.get(), util_object.get()});

        for (const char* name :
             {"_etext", "_sdata", "_edata", "_end", "_data_load", "_data_size", "_unused"})
          varn_test::print_symbol(&symtab, name);
        for (Memory_region* region : *clause.memory_regions())
          printf("%s 0x%llx\n", region->name().c_str(),
                 static_cast<unsigned long long>(region->offset()));

        // The image holds rom from 0x10000 on: the loaded sections at their
        // load addresses; .bss takes no room.
        std::string image(0xc4, '\xee');
        Image_output_file file(reinterpret_cast<unsigned char*>(image.data()), image.size());
        // Elements without an output section are skipped. Image and map both walk this list, so
        // both follow script order.
        std::vector<Output_section*> statement_sections;
        for (Sections_element* element : *clause.elements())
          if (element->defined_output_section() != nullptr)
            statement_sections.push_back(element->defined_output_section());
        for (Output_section* section : statement_sections) {
          uint64_t load =
              section->has_load_address() ? section->load_address() : section->address();
          // Offsets come from the load address where there is one: .data runs at 0x20000 but loads
          // at 0x100b0, so it lands at 0xb0. A noload section goes to the image's end, because an
          // address such as 0x20018 would give 0x10018, far outside the 0xc4 bytes.
          section->set_file_offset(section->is_noload() ? 0xc4 : int64_t(load - 0x10000));
          section->finalize_data_size();
          section->write(&file);
        }
        printf("%s", hex(image).c_str());

        char* map = nullptr;
        size_t map_size = 0;
        FILE* map_file = open_memstream(&map, &map_size);
        Map_file_writer writer(map_file);
        for (Output_section* section : statement_sections) section->print_to_mapfile(&writer);
        // The buffer and size of open_memstream are valid only after a flush or close, so the
        // close must come before the map is printed. The buffer then belongs to the caller, who
        // frees it.
        fclose(map_file);
        printf("%s", map);
        free(map);
      },
      &target);

  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "bund: error: text too large\n");

  // The image: fills of .text, the data statements of .rodata and .data;
  // the input sections are their objects' to write.
  std::string image(0xc4, '\xee');
  // Replaces as many bytes as it inserts, so the image keeps its size and the later offsets stay
  // true.
  auto put = [&image](size_t offset, const std::string& bytes) {
    image.replace(offset, bytes.size(), bytes);
  };
  // Each fill runs from the end of one input section to the next start. For example, .text.b at
  // 0x34 is 6 bytes long and ends at 0x3a, so 6 bytes lead up to 0x40.
  put(0x10, std::string(0x10, '\x90'));
  put(0x3a, std::string(6, '\x90'));
  put(0x62, std::string(2, '\x90'));
  put(0x75, std::string(0xb, '\x90'));
  // The explicit length keeps the zero bytes, at which a plain C string would end. The offset is
  // the end of the 0xe input bytes that start .rodata at 0x80.
  put(0x8e, std::string("\x80\0\0\0", 4));
  put(0x92, std::string(8, '\xff'));
  put(0x9a, std::string("\xff\xff\xff\xff\0\0\0\0", 8));
  // Address 0x20013 is 0x13 into .data, so the byte goes to 0xb0 + 0x13 = 0xc3, the last of the
  // image. The alignment gap at 0xbc to 0xbf stays 0xee and has no fill line in the map.
  put(0xc3, "\xab");

  std::string expected =
      "_etext 0x10080 .text\n"
      "_sdata 0x20000 .data\n"
      "_edata 0x20014 .data\n"
      "_end 0x20078 .bss\n"
      "_data_load 0x100b0 -\n"
      "_data_size 0x14 -\n"
      "_unused none\n"
      "rom 0xc4\n"
      "ram 0x78\n" +
      hex(image) +
      "\nMemory map\n\n"
      "\n.text           0x00010000       0x80\n"
      " .text.startup  0x00010000       0x10 main.o\n"
      " ** fill        0x00010010       0x10\n"
      " .text.hot      0x00010020        0x8 util.o\n"
      " .text.a        0x00010028        0xc main.o\n"
      " .text.b        0x00010034        0x6 main.o\n"
      " ** fill        0x0001003a        0x6\n"
      " .text          0x00010040       0x22 main.o\n"
      " ** fill        0x00010062        0x2\n"
      " .text          0x00010064       0x11 util.o\n"
      " ** fill        0x00010075        0xb\n"
      "\n.rodata         0x00010080       0x22\n"
      " .rodata        0x00010080        0xe main.o\n"
      " ** expression  0x0001008e        0x4\n"
      " ** expression  0x00010092        0x8\n"
      " ** expression  0x0001009a        0x8\n"
      "\n.init_array     0x000100a4        0xc\n"
      " .init_array.00100\n"
      "                0x000100a4        0x4 main.o\n"
      " .init_array    0x000100a8        0x4 main.o\n"
      " .init_array    0x000100ac        0x4 util.o\n"
      "\n.data           0x00020000       0x14 load address 0x100b0   \n"
      " .data          0x00020000        0x8 main.o\n"
      " .data.counter  0x00020008        0x4 main.o\n"
      " .data          0x00020010        0x3 util.o\n"
      " ** expression  0x00020013        0x1\n"
      "\n.bss            0x00020018       0x60\n"
      " .bss           0x00020018       0x20 main.o\n"
      " .bss           0x00020038        0x0 util.o\n"
      " .bss.zeroed    0x00020038       0x40 util.o\n";
  EXPECT_EQ(result.out, expected);
}

}  // namespace
