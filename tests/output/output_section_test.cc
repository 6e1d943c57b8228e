// Output sections: construction, entries, running and final sizes, the
// placement reset, writing into the image and the postprocessing buffer.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "core/elf_constants.h"
#include "output/output.h"
#include "output/output_support.h"
#include "support/link_run.h"
#include "support/test_relobj.h"
#include "support/test_target.h"

namespace varn {
namespace {

using ::testing::ExitedWithCode;
using varn_test::Image;
using varn_test::internal_error;
using varn_test::Late_piece;
using varn_test::Test_relobj;
using varn_test::Test_section;
using Input_section = Output_section::Input_section;

constexpr uint64_t alloc = elf::SHF_ALLOC;

// An object with a .text of 6 bytes (align 4), a .text.a of 3 (align 1) and
// a .data of 8 (align 8).
std::unique_ptr<Test_relobj> sample_object(const char* name = "a.o") {
  // Sections count from 1, so the tests use 1 for .text, 2 for .text.a and 3 for .data. The object
  // also keeps the offsets that finalizing an output section records for them.
  return std::make_unique<Test_relobj>(
      name, std::vector<Test_section>{
                {".text", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_EXECINSTR, 6, 4, 0, ""},
                {".text.a", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_EXECINSTR, 3, 1, 0, ""},
                {".data", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_WRITE, 8, 8, 0, ""},
            });
}

// The entry of section SHNDX of OBJECT with the object's size and
// alignment, as input-section placement adds it.
Input_section entry_of(Test_relobj* object, unsigned int shndx) {
  return Input_section(object, shndx, object->get_section_size(shndx),
                       object->section_addralign(shndx));
}

TEST(OutputSection, Construction) {
  Output_section data(".data", alloc | elf::SHF_WRITE);
  EXPECT_STREQ(data.name(), ".data");
  EXPECT_EQ(data.type(), elf::SHT_PROGBITS);
  EXPECT_EQ(data.flags(), alloc | elf::SHF_WRITE);
  EXPECT_FALSE(data.is_address_valid());
  EXPECT_FALSE(data.is_data_size_valid());
  EXPECT_EQ(data.addralign(), 0u);
  EXPECT_TRUE(data.is_section());
  EXPECT_TRUE(data.is_section_type(elf::SHT_PROGBITS));
  EXPECT_FALSE(data.is_section_type(elf::SHT_NOBITS));
  // One matching bit of the mask is enough: the section has SHF_WRITE but not SHF_TLS, so the pair
  // answers true and SHF_TLS alone false.
  EXPECT_TRUE(data.is_section_flag_set(elf::SHF_WRITE | elf::SHF_TLS));
  EXPECT_FALSE(data.is_section_flag_set(elf::SHF_TLS));
  EXPECT_EQ(data.output_section(), &data);
  EXPECT_FALSE(data.has_load_address());
  data.set_load_address(0x8000);
  EXPECT_TRUE(data.has_load_address());
  EXPECT_EQ(data.load_address(), 0x8000u);

  // An unallocated section has address 0 from the start.
  Output_section comment(".comment", 0);
  EXPECT_TRUE(comment.is_address_valid());
  EXPECT_EQ(comment.address(), 0u);
}

TEST(OutputSection, OutputIndexAndTlsOffset) {
  Output_section tdata(".tdata", alloc | elf::SHF_WRITE | elf::SHF_TLS);
  tdata.set_out_shndx(3);
  // Repeating the same index is accepted, unlike a second set_address; a different index is an
  // internal error.
  tdata.set_out_shndx(3);
  EXPECT_EQ(tdata.out_shndx(), 3u);
  tdata.set_address(0x1010);
  // The argument is the base address, not the offset: tls_offset returns 0x1010 - 0x1000 = 0x10,
  // so it needs the section's address as well.
  tdata.set_tls_offset(0x1000);
  EXPECT_EQ(tdata.tls_offset(), 0x10u);
}

TEST(OutputSection, PlacementIsClear) {
  Output_section comment(".comment", 0);
  EXPECT_TRUE(comment.placement_is_clear());
  comment.set_file_offset(0x40);
  EXPECT_FALSE(comment.placement_is_clear());
  comment.reset_placement();
  // The reset gives the unallocated section its address 0 again.
  EXPECT_TRUE(comment.is_address_valid());
  EXPECT_TRUE(comment.placement_is_clear());

  Output_section noload(".bss", 0);
  // A noload section gets no address 0 back from the reset, although its flags lack SHF_ALLOC.
  // placement_is_clear looks for that address in an unallocated section, so it answers false even
  // right after a reset.
  noload.set_is_noload();
  noload.reset_placement();
  EXPECT_FALSE(noload.is_address_valid());
  EXPECT_FALSE(noload.placement_is_clear());

  Output_section text(".text", alloc);
  EXPECT_TRUE(text.placement_is_clear());
  text.set_address(0x1000);
  EXPECT_FALSE(text.placement_is_clear());
  text.reset_placement();
  EXPECT_TRUE(text.placement_is_clear());
}

TEST(OutputSection, EntryQueries) {
  auto object = sample_object();
  Input_section input = entry_of(object.get(), 1);
  EXPECT_TRUE(input.is_input_section());
  EXPECT_FALSE(input.is_piece());
  EXPECT_EQ(input.relobj(), object.get());
  EXPECT_EQ(input.shndx(), 1u);
  EXPECT_EQ(input.addralign(), 4u);
  // The exponent is stored one higher than the power of two, which leaves 0 for no alignment: 4 is
  // 2 to the 2nd and gives 3, 32 gives 6.
  EXPECT_EQ(input.addralign_exponent(), 3u);
  EXPECT_EQ(input.data_size(), 6u);
  input.set_addralign(0);
  EXPECT_EQ(input.addralign(), 0u);
  input.set_addralign(32);
  EXPECT_EQ(input.addralign_exponent(), 6u);

  varn_test::Relaxed_piece relaxed(object.get(), 3, 8);
  relaxed.set_data_size(8);
  Input_section relaxed_entry(&relaxed);
  EXPECT_TRUE(relaxed_entry.is_relaxed_input_section());
  EXPECT_EQ(relaxed_entry.relobj(), object.get());
  EXPECT_EQ(relaxed_entry.shndx(), 3u);
  EXPECT_EQ(relaxed_entry.relaxed_input_section(), &relaxed);
  // Without a stored exponent a piece's own alignment counts.
  EXPECT_EQ(relaxed_entry.addralign(), 8u);
  EXPECT_EQ(relaxed_entry.data_size(), 8u);

  varn_test::Merge_piece merge(4, 4);
  // The entry of a merged piece has no object of its own: relobj and shndx report the section
  // recorded here, and without a record both are internal errors.
  merge.record_input_section(object.get(), 2);
  Input_section merge_entry(&merge, Input_section::merge_string_section_code, 4);
  EXPECT_TRUE(merge_entry.is_merge_section());
  EXPECT_EQ(merge_entry.relobj(), object.get());
  EXPECT_EQ(merge_entry.shndx(), 2u);

  Output_data_zero_fill zero(5);
  Input_section data_entry(&zero);
  EXPECT_TRUE(data_entry.is_output_section_data());
  EXPECT_EQ(data_entry.output_section_data(), &zero);
  EXPECT_EQ(data_entry.addralign(), 0u);
  EXPECT_EQ(data_entry.data_size(), 5u);
}

TEST(OutputSectionDeathTest, EveryBrokenRuleNamesItsCheck) {
  const char* header = "output/output.h";
  const char* source = "output/output.cc";
  // Each row gives a label, the body, and the function, file and line of the check it must hit. A
  // body has to satisfy the checks before that one, which is why some first set an offset or a
  // size. The line numbers follow output.h and output.cc and must change with them.
  varn_test::expect_internal_errors({
      {"address of an unallocated section set again",
       [] { Output_section(".comment", 0).set_address(0); }, "set_address", header, 322},
      {"index unset", [] { (void)Output_section(".a", alloc).out_shndx(); }, "do_out_shndx", source,
       4135},
      {"index changed",
       [] {
         Output_section section(".a", alloc);
         section.set_out_shndx(2);
         section.set_out_shndx(3);
       },
       "do_set_out_shndx", source, 4143},
      {"load address unset", [] { (void)Output_section(".a", alloc).load_address(); },
       "do_load_address", source, 4191},
      {"object of a data piece",
       [] {
         Output_data_zero_fill zero(1);
         (void)Input_section(&zero).relobj();
       },
       "relobj", source, 2172},
      {"index of a data piece",
       [] {
         Output_data_zero_fill zero(1);
         (void)Input_section(&zero).shndx();
       },
       "shndx", source, 2190},
      {"object of a merged piece without a record",
       [] {
         varn_test::Merge_piece merge(1, 1);
         (void)Input_section(&merge, Input_section::merge_data_section_code, 1).relobj();
       },
       "relobj", source, 2166},
      {"index of a merged piece without a record",
       [] {
         varn_test::Merge_piece merge(1, 1);
         (void)Input_section(&merge, Input_section::merge_data_section_code, 1).shndx();
       },
       "shndx", source, 2184},
      {"alignment not a power of two", [] { Input_section(nullptr, 1, 4, 4).set_addralign(12); },
       "set_addralign", header, 3779},
      {"relaxed section of an input section",
       [] { (void)Input_section(nullptr, 1, 4, 4).relaxed_input_section(); },
       "relaxed_input_section", header, 3864},
      {"size of a piece not yet sized",
       [] {
         Late_piece piece(1, 1);
         (void)Input_section(&piece).data_size();
       },
       "data_size", header, 207},
      {"running size of a sized section",
       [] {
         Output_section section(".a", 0);
         section.set_file_offset(0);
         // The section gets a final size of 0 first. After that the running size is closed, so
         // attaching even a 1-byte piece fails.
         section.finalize_data_size();
         section.attach_section_data(new Output_data_zero_fill(1));
       },
       "set_current_data_size_for_child", header, 561},
      {"write of a section waiting for postprocessing",
       [] {
         Output_section section(".a", 0);
         // The contents have to pass through the postprocessing buffer, so a direct write into the
         // image is refused.
         section.set_requires_postprocessing();
         section.write(Image(4).file());
       },
       "do_write", source, 3694},
      {"code fills at write with a fill list",
       [] {
         Output_section section(".a", 0);
         section.set_generate_code_fills_at_write();
         // Gaps are either found at write or listed beforehand. A section set up for both could
         // fill the same space twice, so the write stops.
         section.fills().push_back({0, 4});
         section.write(Image(4).file());
       },
       "do_write", source, 3697},
      {"write without a file offset", [] { Output_section(".a", 0).write(Image(4).file()); },
       "offset", header, 227},
      {"buffer copy without postprocessing",
       [] { Output_section(".a", 0).write_to_postprocessing_buffer(); },
       "write_to_postprocessing_buffer", source, 3783},
      {"buffer copy of code fills with a fill list",
       [] {
         Output_section section(".a", 0);
         section.set_requires_postprocessing();
         section.set_generate_code_fills_at_write();
         section.fills().push_back({0, 4});
         section.write_to_postprocessing_buffer();
       },
       "write_to_postprocessing_buffer", source, 3786},
      {"buffer copy without a buffer",
       [] {
         Output_section section(".a", 0);
         // Marking the section is not enough: create_postprocessing_buffer has to run before the
         // copy.
         section.set_requires_postprocessing();
         section.write_to_postprocessing_buffer();
       },
       "postprocessing_buffer", header, 3608},
      {"final size without a file offset",
       [] {
         Output_section section(".a", 0);
         section.attach_section_data(new Output_data_zero_fill(1));
         // With flags 0 the address is already 0, so the file offset is the one missing value, and
         // the piece's own offset is derived from it.
         section.finalize_data_size();
       },
       "offset", header, 227},
      {"rename of an allocated section", [] { Output_section(".a", alloc).set_name(".b"); },
       "set_name", header, 3628},
      {"rename of a sized section",
       [] {
         Output_section section(".a", 0);
         section.set_file_offset(0);
         section.finalize_data_size();
         section.set_name(".b");
       },
       "set_name", header, 3629},
      {"saved state shorter than the list",
       [] {
         // Three entries against a recorded count of 2 is an error; the opposite case, a count
         // above the list's length, is accepted in SavedStateCopiesTheList.
         Output_section::Input_section_list list(3, Input_section(nullptr, 1, 1, 1));
         Output_section_saved_state(2, &list).save_input_sections();
       },
       "save_input_sections", source, 4321},
      {"relaxed section added twice",
       [] {
         auto object = sample_object();
         auto* relaxed = new varn_test::Relaxed_piece(object.get(), 1, 4);
         relaxed->set_data_size(6);
         Output_section section(".text", alloc);
         section.add_script_input_section(Input_section(relaxed));
         section.add_script_input_section(Input_section(relaxed));
       },
       "add_relaxed_input_section", source, 3822},
  });
}

TEST(OutputSection, AttachingAPieceRaisesAlignmentAndRunningSize) {
  Output_section section(".data", alloc | elf::SHF_WRITE);
  // These 5 bytes stand for content ahead of the first entry. first_input_offset takes the running
  // size when the first entry arrives and keeps it when more follow.
  section.set_current_data_size_for_child(5);
  Late_piece late(4, 2);
  section.attach_section_data(&late);
  EXPECT_EQ(section.first_input_offset(), 5u);
  EXPECT_EQ(late.attached_calls, 1);
  // A piece without a final size does not move the running size.
  EXPECT_EQ(section.current_data_size_for_child(), 5u);

  Output_data_const eight(std::string(3, 'x'));
  Output_section other(".rodata", alloc);
  other.set_current_data_size_for_child(5);
  Late_piece aligned(3, 8);
  aligned.set_data_size(3);
  // The running size of 5 is rounded up to 8 before the 3 bytes are added, so it becomes 11.
  other.attach_section_data(&aligned);
  EXPECT_EQ(other.current_data_size_for_child(), 8u + 3u);
  EXPECT_EQ(other.addralign(), 8u);
  EXPECT_FALSE(aligned.is_address_valid());
  // A smaller alignment never lowers the section's.
  other.attach_section_data(&eight);
  // The constant piece has alignment 0, so it goes directly behind at 11 and brings the size to
  // 14.
  EXPECT_EQ(other.addralign(), 8u);
  EXPECT_EQ(other.current_data_size_for_child(), 14u);
  EXPECT_EQ(other.first_input_offset(), 5u);
}

TEST(OutputSection, ScriptEntriesAndSizes) {
  auto object = sample_object();
  Output_section text(".text", alloc | elf::SHF_EXECINSTR);
  // .text (6, align 4), then a 2-byte fill, .text.a (3, align 1), a late
  // piece (align 16, provisionally 4, finally 5) and .data (8, align 8).
  text.add_script_input_section(entry_of(object.get(), 1));
  EXPECT_EQ(text.current_data_size_for_child(), 6u);
  EXPECT_EQ(text.addralign(), 4u);
  auto* fill = new Output_data_const(std::string("\x01\x02", 2));
  text.attach_section_data(fill);
  text.add_script_input_section(entry_of(object.get(), 2));
  // The arguments are the final size 5, the alignment 16, the byte it writes and the provisional
  // size 4. Until the piece is finalized, the plain running size leaves it out.
  auto* late = new Late_piece(5, 16, 'p', 4);
  text.attach_section_data(late);
  text.add_script_input_section(entry_of(object.get(), 3));
  EXPECT_EQ(text.addralign(), 16u);
  EXPECT_EQ(text.input_sections().size(), 5u);

  // This walk starts over from the first entry and takes the provisional size where a final one is
  // missing. The late piece ends at 20, and .data is rounded up to 24.
  text.compute_provisional_size();
  // 0 .text, 6 fill, 8 .text.a, 16 late (4), 24 .data, 32.
  EXPECT_EQ(text.current_data_size_for_child(), 32u);

  text.set_address(0x1000);
  // Both have to be set before finalize_data_size, which passes address and file offset on to the
  // pieces. The provisional size is not binding: with 5 bytes the late piece ends at 21, and .data
  // still starts at 24.
  text.set_file_offset(0x200);
  text.finalize_data_size();
  // For an input section the object records an offset within the output section, while a piece
  // gets absolute values: 0x1000 + 6 as address and 0x200 + 6 in the file.
  EXPECT_EQ(object->output_section_offset(1), 0u);
  EXPECT_EQ(fill->address(), 0x1006u);
  EXPECT_EQ(fill->offset(), 0x206);
  EXPECT_EQ(object->output_section_offset(2), 8u);
  EXPECT_EQ(late->address(), 0x1010u);
  EXPECT_EQ(late->offset(), 0x210);
  EXPECT_EQ(late->data_size(), 5u);
  EXPECT_EQ(object->output_section_offset(3), 24u);
  EXPECT_EQ(text.data_size(), 32u);

  // The pieces write themselves; input sections are their objects' job.
  Image image(0x230);
  text.write(image.file());
  // The places of .text, .text.a and .data, and the padding, keep the image's 0xee: 6 + 2 + 8 + 5
  // + 11 = 32.
  EXPECT_EQ(image.bytes(0x200, 0x20), std::string(6, '\xee') + "\x01\x02" + std::string(8, '\xee') +
                                          std::string(5, 'p') + std::string(11, '\xee'));
  delete fill;
  delete late;
}

TEST(OutputSection, InputSectionWithoutAlignmentIsNeverAligned) {
  auto object = sample_object();
  Output_section data(".data", alloc | elf::SHF_WRITE);
  data.add_script_input_section(entry_of(object.get(), 2));  // 3 bytes
  // The object lists .data with alignment 8, but the entry is given 0 and the entry decides: it
  // starts at 3 and ends at 11. With 8 it would run from 8 to 16.
  data.add_script_input_section(Input_section(object.get(), 3, 8, 0));
  data.set_addralign(64);
  data.compute_provisional_size();
  EXPECT_EQ(data.current_data_size_for_child(), 11u);
  data.set_address(0);
  data.set_file_offset(0);
  data.finalize_data_size();
  EXPECT_EQ(object->output_section_offset(3), 3u);
}

TEST(OutputSection, RelaxedSectionsAndInvalidMaps) {
  auto object = sample_object();
  varn_test::Relaxed_piece relaxed(object.get(), 1, 4);
  relaxed.set_data_size(6);
  Output_section text(".text", alloc);
  // This has to come first: with valid maps the second add of the same piece is an internal error.
  text.invalidate_lookup_maps();
  // Without valid maps nothing is recorded, so a second entry is accepted.
  text.add_script_input_section(Input_section(&relaxed));
  text.add_script_input_section(Input_section(&relaxed));
  EXPECT_EQ(text.current_data_size_for_child(), 8u + 6u);
}

TEST(OutputSection, ResetClearsPiecesAndKeepsFixedSizes) {
  Output_section section(".comment", 0);
  auto* fixed = new Output_data_const("abc");
  auto* late = new Late_piece(2, 1);
  section.attach_section_data(fixed);
  section.attach_section_data(late);
  section.set_file_offset(0x10);
  section.finalize_data_size();
  EXPECT_TRUE(late->is_data_size_valid());
  // The reset reaches the pieces too. Both lose address and offset; the constant keeps its fixed
  // size of 3, while the late piece has to be finalized again.
  section.reset_placement();
  EXPECT_TRUE(section.is_address_valid());
  EXPECT_FALSE(section.is_data_size_valid());
  EXPECT_FALSE(fixed->is_address_valid());
  EXPECT_FALSE(fixed->is_offset_valid());
  EXPECT_TRUE(fixed->is_data_size_valid());
  EXPECT_FALSE(late->is_data_size_valid());
  // A second pass places everything again.
  section.set_file_offset(0x20);
  section.finalize_data_size();
  EXPECT_EQ(fixed->offset(), 0x20);
  EXPECT_EQ(late->offset(), 0x23);
  delete fixed;
  delete late;
}

TEST(OutputSection, SavedStateCopiesTheList) {
  auto object = sample_object();
  Output_section::Input_section_list list = {entry_of(object.get(), 1), entry_of(object.get(), 2)};
  // The state only notes the list and its count; nothing is copied until save_input_sections.
  Output_section_saved_state state(2, &list);
  EXPECT_FALSE(state.input_sections_saved());
  state.save_input_sections();
  EXPECT_TRUE(state.input_sections_saved());
  EXPECT_EQ(state.saved_input_sections()[1].shndx(), 2u);
  // A larger recorded count keeps what there is.
  Output_section_saved_state larger(3, &list);
  larger.save_input_sections();
  EXPECT_EQ(larger.saved_input_sections().size(), 2u);
}

TEST(OutputSection, WritesFillsAndCodeFillsWithTheTarget) {
  varn_test::Test_target target;
  // The body runs in a process of its own and ends with exit. Codes 3 to 6 tell which comparison
  // failed, and 0 means that all steps passed.
  auto result = varn_test::run_linked(
      [] {
        // Only the fills of a section without entries.
        Output_section empty(".init", alloc | elf::SHF_EXECINSTR);
        // A fill is an offset and a length within the section: with file offset 4 this one covers
        // bytes 6 to 8 of the image. The 0x90 bytes come from the target.
        empty.fills().push_back({2, 3});
        empty.set_file_offset(4);
        Image first(12);
        empty.write(first.file());
        if (first.all() != std::string(6, '\xee') + std::string(3, '\x90') + std::string(3, '\xee'))
          exit(3);

        // Gaps before aligned entries take the code fill at write.
        Output_section text(".text", alloc | elf::SHF_EXECINSTR);
        // The gaps are found while writing, so the fill list has to stay empty; having both is an
        // internal error.
        text.set_generate_code_fills_at_write();
        auto* a = new Output_data_const("A");
        auto* b = new Late_piece(2, 4, 'B');
        b->set_data_size(2);
        text.attach_section_data(a);
        text.attach_section_data(b);
        text.set_address(0x100);
        text.set_file_offset(4);
        text.finalize_data_size();
        Image second(12);
        text.write(second.file());
        // a at 4, the gap 5..7, b at 8.
        if (second.all() != std::string(4, '\xee') +
                                "A\x90\x90\x90"
                                "BB\xee\xee")
          exit(4);

        // The same into the postprocessing buffer.
        Output_section debug(".debug_x", 0);
        debug.set_requires_postprocessing();
        debug.set_generate_code_fills_at_write();
        auto* c = new Output_data_const("C");
        auto* d = new Late_piece(1, 4, 'D');
        // No finalize_data_size follows for this section, so the size must be set before the
        // attach: the buffer is sized from the running size, 1 rounded up to 4 plus 1, which is 5.
        d->set_data_size(1);
        debug.attach_section_data(c);
        debug.attach_section_data(d);
        // The buffer has to exist before the copy but be made after the last attach, since it
        // takes its size here.
        debug.create_postprocessing_buffer();
        if (debug.postprocessing_buffer_size() != 5) exit(5);
        debug.write_to_postprocessing_buffer();
        if (std::string(reinterpret_cast<char*>(debug.postprocessing_buffer()), 5) !=
            "C\x90\x90\x90"
            "D")
          exit(6);
        exit(0);
      },
      &target);
  EXPECT_EQ(result.status, 0) << result.err;
}

TEST(OutputSection, WithoutATargetCodeFillsAreAnInternalError) {
  auto result = varn_test::run_linked([] {
    Output_section text(".text", alloc);
    // A listed fill makes the write ask for the target's code fill, and this run was given no
    // target.
    text.fills().push_back({0, 1});
    text.set_file_offset(0);
    text.write(Image(4).file());
  });
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "bund: " + internal_error("target", "core/parameters.h", 105));
}

TEST(OutputSection, PatchSpaceInFullIncrementalMode) {
  varn_test::Test_target target;
  auto result = varn_test::run_linked(
      [](General_options& options) {
        options.incremental_mode = 2;
        // This debug option makes the linker report patch space and hole fills, which is where the
        // error text checked at the end comes from.
        options.debug.parse_argument("--debug", "incremental", nullptr, &options);
      },
      [] {
        Output_section text(".text", alloc);
        text.set_current_data_size_for_child(1000);
        text.set_addralign(16);
        text.set_has_patch_space();
        text.set_address(0);
        text.set_file_offset(0);
        // A tenth of 1000 is 100, and 1100 rounded up to the alignment of 16 is 1104, so 104 bytes
        // are patch space.
        text.finalize_data_size();
        if (text.data_size() != 1104 || text.patch_space() != 104) exit(3);
        // The reset takes the patch space off again.
        text.reset_placement();
        if (text.current_data_size_for_child() != 1000 || text.patch_space() != 0) exit(4);

        // A filler's smallest hole is the least patch space; the filler
        // writes it, and the free list's holes, when the section is written.
        Output_section info(".debug_info", 0);
        info.set_current_data_size_for_child(20);
        info.set_has_patch_space();
        info.set_hole_filler(std::make_unique<Output_fill_debug_info>(false, false));
        info.free_list().init(20, false);
        // The single hole runs from 2 to 13; the second number is an end and not a length, so the
        // hole has 11 bytes.
        info.free_list().holes().front() = {2, 13};
        info.set_file_offset(0);
        info.finalize_data_size();
        // A tenth of 20 would be 2 bytes, too few for the filler, so the patch space grows to its
        // smallest hole: 20 + 11 = 31.
        if (info.data_size() != 31 || info.patch_space() != 11) exit(5);
        Image image(31);
        info.write(image.file());
        const std::string hole("\x07\x00\x00\x00\x04\x00\x00\x00\x00\x00\x04", 11);
        // Both holes are filled alike: bytes 2 to 12 from the free list and 20 to 30 from the
        // patch space. Bytes 0, 1 and 13 to 19 keep 0xee.
        if (image.all() != "\xee\xee" + hole + std::string(7, '\xee') + hole) exit(6);
        exit(0);
      },
      &target);
  EXPECT_EQ(result.status, 0) << result.err;
  // The numbers are in hex: 3e8 + 68 is 1000 + 104, and 14 + b is 20 + 11. The fills are reported
  // at write time, the free list's hole first and the patch space after it.
  EXPECT_EQ(result.err,
            "bund: set_final_data_size: 000003e8 + 00000068: section .text\n"
            "bund: set_final_data_size: 00000014 + 0000000b: section .debug_info\n"
            "bund: fill_debug_info(00000002, 0000000b)\n"
            "bund: fill_debug_info(00000014, 0000000b)\n");
}

TEST(OutputSection, NoPatchSpaceOutsideFullIncrementalMode) {
  auto result = varn_test::run_linked([] {
    Output_section text(".text", alloc);
    text.set_current_data_size_for_child(1000);
    // The request alone adds nothing: without the incremental mode the final size stays at 1000.
    text.set_has_patch_space();
    text.set_address(0);
    text.set_file_offset(0);
    text.finalize_data_size();
    exit(text.data_size() == 1000 && text.patch_space() == 0 ? 0 : 3);
  });
  EXPECT_EQ(result.status, 0) << result.err;
}

}  // namespace
}  // namespace varn
