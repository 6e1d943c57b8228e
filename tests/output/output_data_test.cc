// The output-data family: set-once placement, the default virtual slots,
// the constant and zero-fill pieces and the image's view checks.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/elf_constants.h"
#include "output/mapfile.h"
#include "output/output.h"
#include "output/output_support.h"
#include "support/link_run.h"
#include "support/test_target.h"

namespace varn {
namespace {

using ::testing::ExitedWithCode;
using varn_test::Image;
using varn_test::internal_error;
using varn_test::Late_piece;

// Exercises output-data pieces through their public calls. The first test hands a table of
// forbidden calls to expect_internal_errors, with the function and source position expected in the
// message. The others build pieces, give them addresses, offsets and sizes, and compare the
// resulting state, image bytes or map text. Late_piece stands for a size that stays open until
// finalizing, while the constant and zero-fill pieces know theirs from construction. Address,
// offset and size are set-once, so the tests place a piece before writing it and reset it before
// placing it again.
varn_test::Plain_piece* plain_piece() { return new varn_test::Plain_piece; }

// The last field of a row is where the check stands in the named source, so an edit to output.h or
// output.cc that moves a check must update its row here. The lambdas discard results with a void
// cast because the call itself is expected to stop.
TEST(OutputDataDeathTest, EveryBrokenRuleNamesItsCheck) {
  const char* header = "output/output.h";
  const char* source = "output/output.cc";
  varn_test::expect_internal_errors({
      {"address unset", [] { (void)plain_piece()->address(); }, "address", header, 197},
      {"size unset", [] { (void)plain_piece()->data_size(); }, "data_size", header, 207},
      {"offset unset", [] { (void)plain_piece()->offset(); }, "offset", header, 227},
      {"address twice",
       [] {
         auto* piece = plain_piece();
         // Both calls pass the same value: the check is on setting twice, not on a changed
         // address.
         piece->set_address(1);
         piece->set_address(1);
       },
       "set_address", header, 322},
      {"offset twice",
       [] {
         auto* piece = plain_piece();
         // Zero counts as a set offset, so the second call stops even though nothing would change.
         piece->set_file_offset(0);
         piece->set_file_offset(0);
       },
       "set_file_offset", header, 331},
      {"final size never set", [] { Late_piece(~uint64_t{0}, 1).finalize_data_size(); },
       "finalize_data_size", header, 355},
      {"size of a fixed piece", [] { Output_data_const("ab").set_data_size(2); }, "set_data_size",
       header, 535},
      {"size set twice",
       [] {
         // The size is still open after construction, so the first set_data_size succeeds and the
         // second, though equal, stops.
         Late_piece piece(3, 1);
         piece.set_data_size(3);
         piece.set_data_size(3);
       },
       "set_data_size", header, 535},
      {"fixing an open size", [] { plain_piece()->fix_data_size(); }, "fix_data_size", header, 546},
      {"running size after the final one",
       [] { Output_data_zero_fill(4).set_current_data_size_for_child(8); },
       "set_current_data_size_for_child", header, 561},
      {"load address", [] { (void)plain_piece()->load_address(); }, "do_load_address", header, 436},
      {"output index", [] { plain_piece()->set_out_shndx(3); }, "do_set_out_shndx", header, 472},
      {"no final size of its own", [] { plain_piece()->finalize_data_size(); },
       "set_final_data_size", header, 490},
      {"TLS offset set", [] { plain_piece()->set_tls_offset(0); }, "do_set_tls_offset", header,
       508},
      {"TLS offset read", [] { (void)plain_piece()->tls_offset(); }, "do_tls_offset", header, 514},
      {"map line", [] { plain_piece()->print_to_mapfile(nullptr); }, "do_print_to_mapfile", header,
       520},
      {"input section", [] { plain_piece()->add_input_section(nullptr, 1); },
       "do_add_input_section", header, 828},
      {"a piece without a buffer write", [] { plain_piece()->write_to_buffer(nullptr); },
       "do_write_to_buffer", header, 841},
      {"merge statistics", [] { plain_piece()->print_merge_stats(".data"); },
       "do_print_merge_stats", header, 846},
      {"attached twice",
       [] {
         Output_section first(".a", 0);
         Output_section second(".b", 0);
         auto* piece = new Output_data_zero_fill(1);
         // The first attach succeeds and records the section; the second one fails because a piece
         // belongs to one section for good.
         first.attach_section_data(piece);
         second.attach_section_data(piece);
       },
       "set_output_section", source, 673},
      {"index of a loose piece", [] { (void)plain_piece()->out_shndx(); }, "do_out_shndx", source,
       683},
      {"view at a negative offset", [] { Image(8).file()->get_output_view(-1, 1); },
       "get_output_view", header, 110},
      {"view one byte past the end", [] { Image(8).file()->get_output_view(5, 4); },
       "get_output_view", header, 110},
      {"view past a huge length", [] { Image(8).file()->get_output_view(1, ~uint64_t{0}); },
       "get_output_view", header, 110},
  });
}

TEST(OutputData, ConstructionStates) {
  // The size comes from the string, 3 bytes, and is fixed at once, while address and offset remain
  // unset until placement.
  Output_data_const fill("xyz");
  EXPECT_TRUE(fill.is_data_size_valid());
  EXPECT_TRUE(fill.is_data_size_fixed());
  EXPECT_EQ(fill.data_size(), 3u);
  EXPECT_FALSE(fill.is_address_valid());
  EXPECT_FALSE(fill.is_offset_valid());
  EXPECT_EQ(fill.addralign(), 0u);
  EXPECT_EQ(fill.output_section(), nullptr);
  EXPECT_FALSE(fill.is_section());
  EXPECT_FALSE(fill.has_load_address());
  EXPECT_FALSE(fill.is_section_type(elf::SHT_PROGBITS));
  EXPECT_FALSE(fill.is_section_flag_set(elf::SHF_ALLOC));
  EXPECT_TRUE(fill.placement_is_clear());

  Late_piece late(5, 16);
  EXPECT_FALSE(late.is_data_size_valid());
  EXPECT_EQ(late.addralign(), 16u);
  // Finalizing calls the piece's own set_final_data_size, which sets 5. That makes the size valid
  // but not fixed, so a reset would still drop it.
  late.finalize_data_size();
  EXPECT_EQ(late.data_size(), 5u);
  EXPECT_FALSE(late.is_data_size_fixed());
}

TEST(OutputData, ResetKeepsOnlyAFixedSize) {
  Output_data_zero_fill fixed(8);
  fixed.set_address(0x100);
  fixed.set_file_offset(0x40);
  EXPECT_FALSE(fixed.placement_is_clear());
  // Drops the address and offset but keeps the 8 bytes, which were fixed at construction. Without
  // the reset, the set_address that follows would stop as a second setting.
  fixed.reset_placement();
  EXPECT_TRUE(fixed.placement_is_clear());
  EXPECT_TRUE(fixed.is_data_size_valid());
  EXPECT_EQ(fixed.data_size(), 8u);
  // Placement may be set again after the reset.
  fixed.set_address(0x200);
  fixed.set_file_offset(0x80);
  EXPECT_EQ(fixed.address(), 0x200u);
  EXPECT_EQ(fixed.offset(), 0x80);

  Late_piece late(3, 1);
  late.set_data_size(3);
  late.reset_placement();
  // The size 3 was set but not fixed, so the reset opens it again and a different size, 4, is
  // accepted.
  EXPECT_FALSE(late.is_data_size_valid());
  late.set_data_size(4);
  EXPECT_EQ(late.data_size(), 4u);
  // A size fixed after the fact survives resets too.
  late.fix_data_size();
  late.reset_placement();
  EXPECT_EQ(late.data_size(), 4u);
}

TEST(OutputData, ConstantAndZeroFillWrites) {
  Image image(8);
  // The explicit length keeps the zero byte in the middle; built from the bare literal, the string
  // would end after its first byte.
  Output_data_const fill(std::string("\x01\x00\x02", 3));
  fill.set_file_offset(5);
  fill.write(image.file());
  Output_data_zero_fill zero(4);
  zero.set_file_offset(0);
  zero.write(image.file());
  // The three constant bytes land at offsets 5 to 7. Offsets 0 to 3 still hold 0xee although the
  // zero fill was written there: its image write stores nothing, unlike its buffer write below.
  EXPECT_EQ(image.all(), std::string("\xee\xee\xee\xee\xee\x01\x00\x02", 8));

  // The value 9 is a tab character, which is why untouched bytes show as \t in the expected
  // strings.
  unsigned char buffer[4] = {9, 9, 9, 9};
  const unsigned char bytes[] = {'a', 'b'};
  Output_data_const from_bytes(bytes, 2);
  // Writing from buffer + 1 leaves a guard byte on each side, so a write that is one byte too long
  // or starts too early shows.
  from_bytes.write_to_buffer(buffer + 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "\tab\t");
  // A buffer may hold anything: the zero fill writes its zeros there.
  unsigned char reused[6] = {9, 9, 9, 9, 9, 9};
  Output_data_zero_fill(4).write_to_buffer(reused + 1);
  // Offsets 1 to 4 become zero, and 0 and 5 keep their tabs. The length 6 is needed to compare
  // past the embedded zeros.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(reused), 6), std::string("\t\0\0\0\0\t", 6));
}

// Three bytes at offset 2 would end at 5 in an image of 4, so write stops in get_output_view
// before copying.
TEST(OutputDataDeathTest, ConstantWriteStaysInsideTheImage) {
  EXPECT_EXIT(
      {
        Image image(4);
        Output_data_const fill("abc");
        fill.set_file_offset(2);
        fill.write(image.file());
      },
      ExitedWithCode(1), internal_error("get_output_view", "output/output.h", 110));
}

TEST(OutputData, ViewBounds) {
  Image image(8);
  // A view may end exactly at the image's end: 4 + 4 is 8. The failing neighbours are in the death
  // table: 5 + 4 is 9, and 1 plus an all-ones length wraps to 0 in 64 bits, so comparing the bare
  // sum with the size would miss it.
  EXPECT_EQ(image.file()->get_output_view(4, 4), image.file()->base() + 4);
  // An empty view at the very end is allowed too.
  EXPECT_EQ(image.file()->get_output_view(8, 0), image.file()->base() + 8);
}

TEST(OutputData, AttachedPieceAnswersForItsSection) {
  Output_section section(".data", elf::SHF_ALLOC | elf::SHF_WRITE);
  auto* piece = new Output_data_zero_fill(2);
  section.attach_section_data(piece);
  // The index is set after attaching, yet the piece reports it, so it asks its section rather than
  // keeping a copy.
  section.set_out_shndx(7);
  EXPECT_EQ(piece->out_shndx(), 7u);
  EXPECT_EQ(piece->output_section(), &section);
  // The test frees the piece itself, while the section is still in scope.
  delete piece;
}

// Pieces and sections print their map lines through the map file's writer.
TEST(OutputData, MapLines) {
  varn_test::Test_target target;
  auto result = varn_test::run_linked(
      [] {
        Output_section data(".data", elf::SHF_ALLOC | elf::SHF_WRITE);
        auto* fill = new Output_data_const("abc");
        auto* zeros = new Output_data_zero_fill(6);
        // Attachment order sets the layout: the constant takes 0x1000 to 0x1002 and the zero fill
        // starts at 0x1003, for 9 bytes in total.
        data.attach_section_data(fill);
        data.attach_section_data(zeros);
        // Only the section is placed by hand; the pieces' addresses in the map derive from this
        // one.
        data.set_address(0x1000);
        data.set_file_offset(0);
        data.finalize_data_size();
        Map_file_writer writer(stdout);
        data.print_to_mapfile(&writer);
        fill->print_to_mapfile(&writer);
        // Ends the run with status 0 and flushes stdout, so the map text reaches result.out.
        exit(0);
      },
      &target);
  EXPECT_EQ(result.status, 0) << result.err;
  // Printing the section also lists its pieces, so the constant appears again when printed alone.
  // The heading comes once for both calls.
  EXPECT_EQ(result.out,
            "\nMemory map\n\n"
            "\n.data           0x00001000        0x9\n"
            " ** fill        0x00001000        0x3\n"
            " ** zero fill   0x00001003        0x6\n"
            " ** fill        0x00001000        0x3\n");
}

}  // namespace
}  // namespace varn
