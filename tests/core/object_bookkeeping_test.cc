// The linker-side bookkeeping of an input object: output offsets, local GOT
// entries, the modification time, and the operations it does not support.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/dirsearch.h"
#include "core/elf_patch_helper.h"
#include "core/object.h"
#include "core/parameters.h"
#include "options/options.h"
#include "tool/bund_input.h"

namespace varn {
namespace {

using ::testing::ExitedWithCode;

// Opens a real object; the input record owns it.
struct Opened {
  explicit Opened(const char* fixture)
      : input(varn_test::input_fixture(fixture).c_str()), object(make_object(&input, nullptr)) {}
  // Declared before object because members are initialised in declaration order and make_object
  // needs a finished input.
  Package_input input;
  Sized_relobj_dwo<32, false>* object;
};

TEST(ObjectBookkeeping, OutputOffsetsStartAtZeroAndCanBeUnset) {
  Opened o("gcc.dwo");
  Relobj* object = o.object;
  for (unsigned i = 0; i < object->shnum(); ++i) {
    EXPECT_EQ(object->output_section_offset(i), 0u);
    EXPECT_FALSE(object->section_offset_is_unset(i));
  }
  // All ones marks an offset as unset and must read back as the full 64-bit value. Other offsets
  // have to fit in 32 bits: the misuse test below shows 2^32 being refused.
  object->set_section_offset(2, ~uint64_t{0});
  EXPECT_TRUE(object->section_offset_is_unset(2));
  EXPECT_EQ(object->output_section_offset(2), ~uint64_t{0});
  object->set_section_offset(3, 0x1234);
  EXPECT_EQ(object->output_section_offset(3), 0x1234u);
  EXPECT_FALSE(object->section_offset_is_unset(3));
}

TEST(ObjectBookkeeping, LocalGotEntriesKeepTheirTypesAndAddendsApart) {
  Opened o("gcc.dwo");
  Relobj* object = o.object;
  // Asking about a symbol with no entries is allowed and gives false. Reading a missing entry with
  // local_got_offset is an internal error, so a caller that is not sure must ask first.
  EXPECT_FALSE(object->local_has_got_entry(5, 1, 0));
  // Symbol, type and addend together identify an entry. Mind the argument order: the setter takes
  // the offset before the addend, while the getter ends with the addend.
  object->set_local_got_offset(5, 1, 0x40, 0);
  object->set_local_got_offset(5, 2, 0x48, 0);
  EXPECT_EQ(object->local_got_offset(5, 1, 0), 0x40u);
  EXPECT_EQ(object->local_got_offset(5, 2, 0), 0x48u);
  // Setting an existing entry replaces its offset and must leave the entry of type 2 alone.
  object->set_local_got_offset(5, 1, 0x50, 0);
  EXPECT_EQ(object->local_got_offset(5, 1, 0), 0x50u);
  EXPECT_EQ(object->local_got_offset(5, 2, 0), 0x48u);
  // Same type, another addend: a separate entry.
  object->set_local_got_offset(5, 1, 0x60, 8);
  EXPECT_EQ(object->local_got_offset(5, 1, 8), 0x60u);
  EXPECT_EQ(object->local_got_offset(5, 1, 0), 0x50u);
  EXPECT_TRUE(object->local_has_got_entry(5, 1, 8));
  // Symbol 5 has entries but none of type 3, and symbol 6 has none at all. Both are plain misses.
  EXPECT_FALSE(object->local_has_got_entry(5, 3, 0));
  EXPECT_FALSE(object->local_has_got_entry(6, 1, 0));
  // Many symbols: the table grows.
  for (unsigned s = 100; s < 400; ++s) object->set_local_got_offset(s, 1, s * 4, 0);
  // Reading starts only after all 300 symbols are in, so an entry lost while the table grew would
  // show. The offsets run from 400 to 1596 and no two symbols share one.
  for (unsigned s = 100; s < 400; ++s) EXPECT_EQ(object->local_got_offset(s, 1, 0), s * 4);
}

TEST(ObjectBookkeeping, TheModificationTimeIsTheFiles) {
  Opened o("gcc.dwo");
  struct stat s;
  // The comparisons below read s, which stays unset if stat fails, so the test has to stop here.
  ASSERT_EQ(stat(varn_test::input_fixture("gcc.dwo").c_str(), &s), 0);
  File_time t = o.object->file_modification_time();
  // The expected time is compared in 32 bits, so the wider stat fields are narrowed first.
  EXPECT_EQ(t.seconds, static_cast<int32_t>(s.st_mtim.tv_sec));
  EXPECT_EQ(t.nanoseconds, static_cast<int32_t>(s.st_mtim.tv_nsec));
  EXPECT_FALSE(o.object->is_in_system_directory());
  EXPECT_FALSE(o.object->as_needed());
  EXPECT_EQ(o.object->non_elf_view(), nullptr);
  EXPECT_FALSE(o.object->is_extension_object());
}

TEST(ObjectBookkeepingDeathTest, AFileFoundInASystemLibraryDirectoryIsMarked) {
  std::string path = varn_test::input_fixture("gcc.dwo");
  std::string directory = path.substr(0, path.rfind('/'));
  for (bool system : {true, false}) {
    // Both children open the same file, and only the flag on its directory in the library path
    // differs. The entry is added before make_object runs, so that it can affect the new object.
    // Statuses 10 and 11 cannot be confused with the 1 of an error.
    EXPECT_EXIT(
        {
          General_options& options = varn_test::publish_run();
          options.library_path.value.emplace_back(directory, system);
          Package_input input(path.c_str());
          exit(make_object(&input, nullptr)->is_in_system_directory() ? 10 : 11);
        },
        ExitedWithCode(system ? 10 : 11), "^$");
  }
}

TEST(ObjectBookkeepingDeathTest, UnsupportedAndMisusedOperationsAreInternalErrors) {
  // Most patterns include the exact source position of a check, so moving a check means updating
  // them here. Two rows may share a position: local_symbol_total and visit_local_got_entries both
  // end in do_local_symbol_count, and output_section and output_section_address both end in
  // do_output_section.
  struct Case {
    const char* what;
    // A lambda that captures nothing converts to this pointer type, which also settles what auto
    // means in its parameter.
    void (*operation)(Sized_relobj_dwo<32, false>*);
    std::string pattern;
  } cases[] = {
      {"read_symbols", [](auto* o) { o->read_symbols(nullptr); },
       "internal error in do_read_symbols, at core/object.cc:293\n$"},
      {"layout", [](auto* o) { o->layout(nullptr, nullptr, nullptr); },
       "internal error in do_layout, at core/object.cc:298\n$"},
      {"section_flags", [](auto* o) { o->section_flags(1); },
       "internal error in do_section_flags, at core/object.cc:325\n$"},
      {"section_addralign", [](auto* o) { o->section_addralign(1); },
       "internal error in do_section_addralign, at core/object.cc:350\n$"},
      {"relocate", [](auto* o) { o->relocate(nullptr, nullptr, nullptr); },
       "internal error in do_relocate, at core/object.cc:436\n$"},
      {"local_symbol_total", [](auto* o) { o->local_symbol_total(); },
       "internal error in do_local_symbol_count, at core/object.cc:384\n$"},
      {"visit_local_got_entries", [](auto* o) { o->visit_local_got_entries(nullptr); },
       "internal error in do_local_symbol_count, at core/object.cc:384\n$"},
      {"layout_deferred_sections", [](auto* o) { o->layout_deferred_sections(nullptr); },
       "internal error in do_layout_deferred_sections, at core/object.cc:304\n$"},
      {"get_output_view",
       [](auto* o) {
         uint64_t length;
         o->get_output_view(1, &length);
       },
       "internal error in do_get_output_view, at core/object.cc:1088\n$"},
      {"output_section", [](auto* o) { o->output_section(1); },
       "internal error in do_output_section, at core/object.cc:1504\n$"},
      {"output_section_address", [](auto* o) { o->output_section_address(1); },
       "internal error in do_output_section, at core/object.cc:1504\n$"},
      {"is_section_included", [](auto* o) { o->is_section_included(1); },
       "internal error in is_section_included, at core/object.h:1315\n$"},
      {"output_section_offset", [](auto* o) { o->output_section_offset(1000); },
       "internal error in get_output_section_offset, at core/object.cc:2063\n$"},
      {"set_section_offset index", [](auto* o) { o->set_section_offset(1000, 0); },
       "internal error in do_set_section_offset, at core/object.cc:2103\n$"},
      {"set_section_offset width", [](auto* o) { o->set_section_offset(1, uint64_t{1} << 32); },
       "internal error in convert_types, at core/object.cc:112\n$"},
      {"local_got_offset without a list", [](auto* o) { o->local_got_offset(7, 1, 0); },
       "internal error in do_local_got_offset, at core/object.cc:2132\n$"},
      {"local_got_offset without the entry",
       [](auto* o) {
         // The entry of type 1 gives symbol 7 a list, so the lookup gets past the check that stops
         // the previous row and fails on the absent type 2.
         o->set_local_got_offset(7, 1, 4, 0);
         o->local_got_offset(7, 2, 0);
       },
       "internal error in do_local_got_offset, at core/object.cc:2134\n$"},
      {"incremental reloc base", [](auto* o) { o->get_incremental_reloc_base(0); },
       "internal error in do_get_incremental_reloc_base, at core/object.cc:[0-9]+\n$"},
      {"incremental reloc count", [](auto* o) { o->get_incremental_reloc_count(0); },
       "internal error in do_get_incremental_reloc_count, at core/object.cc:[0-9]+\n$"},
  };
  for (const Case& c : cases) {
    // An internal error ends the process, so each operation gets a child and an object of its own.
    // An operation that returns reaches exit(0), which does not match the expected status of 1.
    EXPECT_EXIT(
        {
          invocation_name = "bund";
          Opened o("gcc.dwo");
          c.operation(o.object);
          exit(0);
        },
        ExitedWithCode(1), c.pattern)
        << c.what;
  }
}

}  // namespace
}  // namespace varn
