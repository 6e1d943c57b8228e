// Output sections made for a script's statements: their class, type, order,
// sort and patch-space flags and hole fillers; and the default order.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "core/elf_constants.h"
#include "output/compressed_output.h"
#include "output/layout.h"
#include "output/output.h"
#include "output/output_support.h"
#include "output/reduced_debug_output.h"
#include "script/script-sections.h"
#include "script/script.h"
#include "support/link_run.h"
#include "support/test_target.h"

namespace varn {
namespace {

using varn_test::internal_error;

// What a made section looks like, as one line.
std::string describe(const Output_section* section, const varn_test::Test_target& target) {
  // The compressed class is tested first. Otherwise the section counts as the target's if it is
  // the last one the target made, so this must be called before another section is made. The list
  // is checked for being empty because back() needs an element.
  const char* kind = dynamic_cast<const Output_compressed_section*>(section) != nullptr
                         ? "compressed"
                     : !target.made.empty() && target.made.back() == section ? "target"
                                                                             : "other";
  char line[200];
  // A section without a filler prints hole=0. The other values are the filler's smallest hole,
  // such as 11 for .debug_info.
  snprintf(line, sizeof line, "%s type=%u order=%u may=%d must=%d patch=%d hole=%d noload=%d", kind,
           section->type(), section->order(), section->may_sort_attached_input_sections(),
           section->must_sort_attached_input_sections(), section->has_patch_space(),
           section->hole_filler() != nullptr ? section->hole_filler()->minimum_hole_size() : 0,
           section->is_noload());
  return line;
}

// One statement's name and options with the line describe() should print for the section made from
// them.
struct Creation_case {
  const char* name;
  // Decides the flags as well: a noload statement is made with no flags, any other with SHF_ALLOC
  // alone.
  bool noload;
  varn_test::Option_setup setup;
  std::string expected;
  // Set when the script has a SECTIONS clause, which turns off the sorting of .init_array.
  bool saw_sections = false;
  bool ordering = false;  // a section-ordering input exists
};

TEST(SectionCreation, Table) {
  // Turns each lambda into a std::function, so that the named setups and the inline ones have the
  // same type.
  auto set = [](std::function<void(General_options&)> f) { return f; };
  const auto none = set([](General_options&) {});
  const auto zlib = set([](General_options& o) { o.compress_debug_sections.value = "zlib"; });
  const auto strip = set([](General_options& o) { o.strip_debug_non_line.value = true; });
  // Allocated sections here carry neither the write nor the execute flag, so even .text and .data
  // get 15, the order of read-only data. Types 14, 15 and 16 are the ELF init, fini and preinit
  // array types. They go by the start of the name, as .init_array.00010 and .preinit_arrayx show,
  // while the may flag needs the exact name. The may flag is also lost in a relocatable link.
  // Sorting by name sets must and leaves may clear.
  const Creation_case cases[] = {
      {".debug_str", true, zlib, "compressed type=1 order=0 may=0 must=0 patch=1 hole=0 noload=1"},
      {".debug_str", true, strip, "target type=1 order=0 may=0 must=0 patch=1 hole=0 noload=1"},
      // Only unallocated statements are compressed.
      {".debug_str", false, zlib, "target type=1 order=15 may=0 must=0 patch=1 hole=0 noload=0"},
      {".debugx", true, zlib, "compressed type=1 order=0 may=0 must=0 patch=1 hole=0 noload=1"},
      {".debug_info", true, zlib,
       "compressed type=1 order=0 may=0 must=0 patch=1 hole=11 noload=1"},
      {".debug_info", true, none, "target type=1 order=0 may=0 must=0 patch=1 hole=11 noload=1"},
      {".debug_types", true, none, "target type=1 order=0 may=0 must=0 patch=1 hole=23 noload=1"},
      {".debug_line", true, none, "target type=1 order=0 may=0 must=0 patch=1 hole=29 noload=1"},
      {".eh_frame", false, none, "target type=1 order=15 may=0 must=0 patch=0 hole=0 noload=0"},
      {".jcr", false, none, "target type=1 order=15 may=0 must=0 patch=0 hole=0 noload=0"},
      {".init_array.00010", false, none,
       "target type=14 order=15 may=0 must=0 patch=0 hole=0 noload=0"},
      {".preinit_arrayx", false, none,
       "target type=16 order=15 may=0 must=0 patch=0 hole=0 noload=0"},
      {".fini_array", false, none, "target type=15 order=15 may=1 must=0 patch=0 hole=0 noload=0"},
      {".init_array", false, none, "target type=14 order=15 may=1 must=0 patch=0 hole=0 noload=0"},
      {".init_array", false, none, "target type=14 order=15 may=0 must=0 patch=0 hole=0 noload=0",
       true},
      {".init_array", false, set([](General_options& o) { o.relocatable.value = true; }),
       "target type=14 order=15 may=0 must=0 patch=0 hole=0 noload=0"},
      {".ctors", false, none, "target type=1 order=15 may=0 must=0 patch=0 hole=0 noload=0"},
      {".dtors", false, set([](General_options& o) { o.ctors_in_init_array.value = false; }),
       "target type=1 order=15 may=1 must=0 patch=0 hole=0 noload=0"},
      {".text", false, none, "target type=1 order=15 may=1 must=0 patch=1 hole=0 noload=0"},
      {".text", false, none, "target type=1 order=15 may=0 must=0 patch=1 hole=0 noload=0", false,
       true},
      {".text", false, set([](General_options& o) { o.text_reorder.value = false; }),
       "target type=1 order=15 may=0 must=0 patch=1 hole=0 noload=0"},
      {".data", false, set([](General_options& o) { o.sort_section.value = "name"; }),
       "target type=1 order=15 may=0 must=1 patch=1 hole=0 noload=0"},
      {".debug_str", true, set([](General_options& o) {
         // Two options at once: zlib-gnu compresses just as zlib does, and the sort request still
         // marks the compressed section.
         o.compress_debug_sections.value = "zlib-gnu";
         o.sort_section.value = "name";
       }),
       "compressed type=1 order=0 may=0 must=1 patch=1 hole=0 noload=1"},
  };
  for (const Creation_case& c : cases) {
    // A new target for each case, because the checks below expect exactly one made and one
    // notified section.
    varn_test::Test_target target;
    auto result = varn_test::run_linked(
        c.setup,
        [&] {
          Script_state state;
          // The clause and the ordering flag must be set before the section is made, since the
          // sort flags are decided at that point.
          if (c.saw_sections) state.sections_clause().set_saw_sections_clause();
          Output_layout layout(&state);
          if (c.ordering) layout.set_section_ordering_specified();
          // The name is copied into a string that outlives the section's use, because the layout's
          // name pool keeps the pointer it is given.
          std::string name = c.name;
          Output_section* section = layout.make_output_section_for_script(
              name.c_str(), c.noload ? 0 : elf::SHF_ALLOC, c.noload);
          // The layout recorded the section and told the target.
          if (strcmp(section->name(), c.name) != 0) exit(3);
          if (layout.sections().size() != 1 || layout.sections()[0] != section) exit(4);
          // Compressed sections are reported to the target as well, although the target did not
          // make them.
          if (target.notified.size() != 1 || target.notified[0] != section) exit(5);
          if (!section->found_in_script()) exit(6);
          if (section->flags() != (c.noload ? 0 : elf::SHF_ALLOC)) exit(7);
          // The body ends with exit(), so whatever is to be checked about the section has to be
          // printed or turned into a status before that.
          printf("%s", describe(section, target).c_str());
          exit(0);
        },
        &target);
    EXPECT_EQ(result.status, 0) << c.name << "\n" << result.err;
    EXPECT_EQ(result.out, c.expected) << c.name;
  }
}

// When only line information is to be kept, the layout itself makes the reduced .debug_info and
// .debug_abbrev sections and remembers them, without asking the target.
TEST(SectionCreation, ReducedDebugSectionsBecomeTheLayoutsOwn) {
  varn_test::Test_target target;
  auto result = varn_test::run_linked(
      [](General_options& options) { options.strip_debug_non_line.value = true; },
      [&] {
        Script_state state;
        Output_layout layout(&state);
        Output_section* info = layout.make_output_section_for_script(".debug_info", 0, true);
        Output_section* abbrev = layout.make_output_section_for_script(".debug_abbrev", 0, true);
        // Checked before the line table is made, because that one does come from the target.
        if (!target.made.empty()) exit(3);
        if (layout.reduced_debug_info_section() != info) exit(4);
        if (layout.reduced_debug_abbrev_section() != abbrev) exit(5);
        // Both are assembled for postprocessing; the info section still
        // gets its hole filler.
        if (!info->requires_postprocessing() || !abbrev->requires_postprocessing()) exit(6);
        if (info->hole_filler() == nullptr || info->free_list().min_hole_size() != 11) exit(7);
        // A line table is not reduced.
        Output_section* line = layout.make_output_section_for_script(".debug_line", 0, true);
        // A count of one covers the three calls together: the first two left the target's list
        // empty.
        if (target.made.size() != 1 || target.made[0] != line) exit(8);
        exit(0);
      },
      &target);
  EXPECT_EQ(result.status, 0) << result.err;
}

// Before set_sections_are_attached() a new section is only recorded. After it, a new section is
// placed as it is made: an allocated one goes into a segment, any other onto the unattached list.
TEST(SectionCreation, SectionsJoinSegmentsOnceTheyAreBeingFormed) {
  varn_test::Test_target target;
  auto result = varn_test::run_linked(
      [&] {
        Script_state state;
        Output_layout layout(&state);
        layout.make_output_section_for_script(".data", elf::SHF_ALLOC, false);
        // .data is allocated, yet it is in neither list because attaching has not begun.
        if (!layout.segments().empty() || !layout.unattached_sections().empty()) exit(3);
        layout.set_sections_are_attached();
        layout.make_output_section_for_script(".text", elf::SHF_ALLOC, false);
        Output_section* comment = layout.make_output_section_for_script(".comment", 0, true);
        // A single load segment, started for .text. The call that began attaching did not create
        // another one for the earlier .data.
        if (layout.segments().size() != 1 || layout.segments()[0]->type() != elf::PT_LOAD) exit(4);
        if (layout.unattached_sections().size() != 1 || layout.unattached_sections()[0] != comment)
          exit(5);
        exit(0);
      },
      &target);
  EXPECT_EQ(result.status, 0) << result.err;
}

// Two strings with equal text but different addresses let the pointer comparison below show which
// one the pool kept.
TEST(SectionCreation, NamesAreSharedThroughThePool) {
  varn_test::Test_target target;
  auto result = varn_test::run_linked(
      [&] {
        Script_state state;
        Output_layout layout(&state);
        std::string first = ".data";
        std::string second = ".data";
        Output_section* a =
            layout.make_output_section_for_script(first.c_str(), elf::SHF_ALLOC, false);
        // A second statement with the same name makes a second section and does not return the
        // first. Only the name text is shared.
        Output_section* b =
            layout.make_output_section_for_script(second.c_str(), elf::SHF_ALLOC, false);
        // The pool keeps the first text, which the statement keeps alive.
        exit(a != b && a->name() == first.c_str() && b->name() == first.c_str() &&
                     layout.sections().size() == 2
                 ? 0
                 : 3);
      },
      &target);
  EXPECT_EQ(result.status, 0) << result.err;
}

// No target is passed to this run, so the first use of one while making the section ends it with
// an internal error.
TEST(SectionCreation, WithoutATargetSectionsCannotBeMade) {
  auto result = varn_test::run_linked([] {
    Script_state state;
    Output_layout layout(&state);
    layout.make_output_section_for_script(".text", elf::SHF_ALLOC, false);
  });
  EXPECT_EQ(result.status, 1);
  // The expected message includes the position of the check in core/parameters.h, so moving that
  // check means updating this text.
  EXPECT_EQ(result.err, "bund: " + internal_error("target", "core/parameters.h", 105));
}

// One section described by name, type and flags, with the order number the layout should give it.
struct Order_case {
  const char* name;
  uint32_t type;
  uint64_t flags;
  unsigned int expected;
  const char* extra = "";  // "relro", "small", "large"
};

TEST(SectionCreation, DefaultOrder) {
  const uint64_t a = elf::SHF_ALLOC;
  const uint64_t w = elf::SHF_WRITE;
  const uint64_t x = elf::SHF_EXECINSTR;
  const uint64_t t = elf::SHF_TLS;
  // Flags often outweigh the type. A .rela.dyn that is writable gets 23 like plain data, and with
  // the TLS flag 17 like .tdata, while a read-only .rel.dyn gets 5. Relro lowers .dynamic from 23
  // to 20. Among executable sections .init and .fini are told apart by name, giving 7 and 14
  // around the 10 of .text.
  const Order_case cases[] = {
      {".hash", elf::SHT_HASH, a, 4},
      {".dynamic", elf::SHT_DYNAMIC, a | w, 23},
      {".dynamic", elf::SHT_DYNAMIC, a | w, 20, "relro"},
      {".dynsym", elf::SHT_DYNSYM, a | w | t, 17},
      {".gnu.hash", elf::SHT_GNU_HASH, a, 4},
      {".gnu.version", elf::SHT_GNU_versym, a, 4},
      {".gnu.version_d", elf::SHT_GNU_verdef, a, 4},
      {".rel.dyn", elf::SHT_REL, a, 5},
      {".rela.dyn", elf::SHT_RELA, a | w, 23},
      {".rela.tls", elf::SHT_RELA, a | w | t, 17},
      {".note", elf::SHT_NOTE, a, 3},
      {".note.w", elf::SHT_NOTE, a | w, 25},
      {".tbss", elf::SHT_NOBITS, a | w | t, 18},
      {".bss", elf::SHT_NOBITS, a | w, 28},
      {".sbss", elf::SHT_NOBITS, a | w, 27, "small"},
      {".lbss", elf::SHT_NOBITS, a | w, 29, "large"},
      {".sdata", elf::SHT_PROGBITS, a | w, 26, "small"},
      {".ldata", elf::SHT_PROGBITS, a | w, 24, "large"},
      {".data.rel.ro", elf::SHT_PROGBITS, a | w, 20, "relro"},
      {".tdata", elf::SHT_PROGBITS, a | w | t, 17},
      // The data rule comes before the executable test.
      {".wx", elf::SHT_PROGBITS, a | w | x, 23},
      {".rodata", elf::SHT_PROGBITS, a, 15},
      {".init_array", elf::SHT_INIT_ARRAY, a | w, 23},
      {".init", elf::SHT_PROGBITS, a | x, 7},
      {".fini", elf::SHT_PROGBITS, a | x, 14},
      {".text", elf::SHT_PROGBITS, a | x, 10},
      {".text.hot", elf::SHT_PROGBITS, a | x, 10},
  };
  auto result = varn_test::run_linked([&] {
    Script_state state;
    Output_layout layout(&state);
    for (const Order_case& c : cases) {
      // The section is built directly and not through the layout, so the flags and type are
      // exactly those of the case and the run needs no target.
      Output_section section(c.name, c.flags);
      section.set_type(c.type);
      // These properties are not part of the ELF type or flags, so they have to be set separately
      // before the order is asked for.
      if (strcmp(c.extra, "relro") == 0) section.set_is_relro(true);
      if (strcmp(c.extra, "small") == 0) section.set_is_small_section();
      if (strcmp(c.extra, "large") == 0) section.set_is_large_section();
      printf("%s %u\n", c.name, layout.default_section_order(&section));
    }
    exit(0);
  });
  // Built from the same table as the run's output, name by name, so a mismatch shows which section
  // moved. A run that ends early also fails here, because its output is too short.
  std::string expected;
  for (const Order_case& c : cases)
    expected += std::string(c.name) + " " + std::to_string(c.expected) + "\n";
  EXPECT_EQ(result.out, expected) << result.err;
}

// With prefixes kept, hot, startup, exit and unlikely text get 9, 11, 12 and 13 instead of sharing
// 10. The match is on the whole name: .text.hot.f stays at 10 with plain .text, and .init keeps 7.
TEST(SectionCreation, DefaultOrderKeepingTextPrefixes) {
  auto result = varn_test::run_linked(
      [](General_options& options) { options.keep_text_section_prefix.value = true; },
      [] {
        Script_state state;
        Output_layout layout(&state);
        for (const char* name : {".text.hot", ".text.startup", ".text.exit", ".text.unlikely",
                                 ".text.hot.f", ".text", ".init"}) {
          Output_section section(name, elf::SHF_ALLOC | elf::SHF_EXECINSTR);
          printf("%u ", layout.default_section_order(&section));
        }
        exit(0);
      });
  EXPECT_EQ(result.out, "9 11 12 13 10 10 7 ") << result.err;
}

// A section without SHF_ALLOC has no default order, and asking for one is an internal error. This
// is why unallocated sections in the creation table print order=0: their order is never asked for.
// The layout can do without a script state here because the flag check ends the run first.
TEST(SectionCreationDeathTest, DefaultOrderNeedsAnAllocatedSection) {
  EXPECT_EXIT(
      {
        Output_layout layout(nullptr);
        Output_section section(".comment", 0);
        layout.default_section_order(&section);
      },
      ::testing::ExitedWithCode(1),
      internal_error("default_section_order", "output/layout.cc", 1862));
}

}  // namespace
}  // namespace varn
