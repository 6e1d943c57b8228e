/*
 * Builds small section layouts inside linked runs and compares the program segments they produce
 * with literal text. A test body fills a Segment_test with sections, and run() then prints the
 * layout, so what comes back is the captured output, the error text and the exit status. Sections
 * reach a segment through the layout's own attachment, except where a test calls a segment
 * directly to trigger an internal error. Anything attachment looks at, such as relro state,
 * section order or a script's SECTIONS clause, has to be set before the section is attached.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/elf_constants.h"
#include "output/layout.h"
#include "output/output.h"
#include "script/script.h"
#include "support/link_run.h"
#include "support/test_target.h"

namespace varn {
namespace {

using varn_test::Run_result;

// Shared by the runs that go through run(). The last test leaves it out and gets the internal
// error for a missing target instead.
varn_test::Test_target test_target;

// The layout of one test with the sections it made (owned here: the layout
// deletes only the sections it creates itself).
struct Segment_test {
  // Declared before the layout, which is constructed with its address; members are built in
  // declaration order.
  Script_state script;
  Output_layout layout{&script};
  std::vector<std::unique_ptr<Output_section>> sections;

  // Makes a section without attaching it, for tests that must still change its relro state or
  // order first.
  Output_section* section(const char* name, uint64_t flags, uint32_t type = elf::SHT_PROGBITS,
                          uint64_t align = 4) {
    sections.push_back(std::make_unique<Output_section>(name, flags));
    Output_section* s = sections.back().get();
    s->set_type(type);
    s->set_addralign(align);
    // The order picks the segment list a section lands in, for example 10 for .text and 23 for
    // .data. Unallocated sections join no load segment, so they get none.
    if ((flags & elf::SHF_ALLOC) != 0) s->set_order(layout.default_section_order(s));
    return s;
  }
  Output_section* attach(const char* name, uint64_t flags, uint32_t type = elf::SHT_PROGBITS,
                         uint64_t align = 4) {
    Output_section* s = section(name, flags, type, align);
    layout.attach_section_to_segment(s);
    return s;
  }

  // One line per segment: type, flags, address when set, alignment, then the
  // members of each non-empty list.
  void print() const {
    for (const Output_program_segment* segment : layout.segments()) {
      // The type is in hexadecimal and the flags in decimal, where read is 4, write 2 and execute
      // 1. A readable, executable PT_LOAD therefore starts with "1 5", and PT_GNU_RELRO shows as
      // 6474e552.
      printf("%x %u", segment->type(), segment->flags());
      if (segment->are_addresses_set())
        printf(" @%llx", static_cast<unsigned long long>(segment->vaddr()));
      if (segment->addralign() != 0)
        printf(" align=%llu", static_cast<unsigned long long>(segment->addralign()));
      for (int order = 0; order < Output_program_segment::order_count; ++order) {
        if (segment->output_list(order).empty()) continue;
        printf(" [%d", order);
        // The cast is unchecked. It holds because the tests put nothing but Output_section objects
        // into segments.
        for (const Output_data* data : segment->output_list(order))
          printf(" %s", static_cast<const Output_section*>(data)->name());
        printf("]");
      }
      printf("\n");
    }
    for (const Output_section* s : layout.unattached_sections())
      printf("unattached %s\n", s->name());
  }
};

constexpr uint64_t A = elf::SHF_ALLOC;
constexpr uint64_t W = elf::SHF_WRITE;
constexpr uint64_t X = elf::SHF_EXECINSTR;

Run_result run(const std::function<void(Segment_test&)>& body,
               const varn_test::Option_setup& setup = {}) {
  return varn_test::run_linked(
      setup,
      [&] {
        // Built inside the run, so that both construction and attachment see the options chosen by
        // setup. If the body ends in an internal error, print() is not reached.
        Segment_test test;
        body(test);
        test.print();
      },
      &test_target);
}

// By default read-only data shares the executable segment (flags 5) and writable data gets its own
// (flags 6). With omagic all three sections share one segment, whose flags add up to 7; with
// rosegment .rodata moves to a segment with flags 4.
TEST(Segments, LoadSegmentsByPermissions) {
  auto body = [](Segment_test& t) {
    t.attach(".text", A | X);
    t.attach(".rodata", A);
    t.attach(".data", A | W);
    t.attach(".comment", 0);
  };
  Run_result result = run(body);
  EXPECT_EQ(result.err, "");
  // List numbers are the sections' default orders.
  EXPECT_EQ(result.out,
            "1 5 [10 .text] [15 .rodata]\n"
            "1 6 [23 .data]\n"
            "unattached .comment\n");
  Run_result omagic = run(body, [](General_options& o) { o.omagic.value = true; });
  EXPECT_EQ(omagic.out,
            "1 7 [10 .text] [15 .rodata] [23 .data]\n"
            "unattached .comment\n");
  Run_result rosegment = run(body, [](General_options& o) { o.rosegment.value = true; });
  EXPECT_EQ(rosegment.out,
            "1 5 [10 .text]\n"
            "1 4 [15 .rodata]\n"
            "1 6 [23 .data]\n"
            "unattached .comment\n");
}

// In both setups .text appears nowhere, neither in a segment nor among the unattached sections,
// while the unallocated .debug_info is still listed as unattached.
TEST(Segments, NothingUnderRelocatableOrAScript) {
  auto body = [](Segment_test& t) {
    t.attach(".text", A | X);
    t.attach(".debug_info", 0);
  };
  EXPECT_EQ(run(body, [](General_options& o) { o.relocatable.value = true; }).out,
            "unattached .debug_info\n");
  Run_result scripted = run([&](Segment_test& t) {
    // Must come before the body attaches anything, since attachment depends on it.
    t.script.sections_clause().set_saw_sections_clause();
    body(t);
  });
  EXPECT_EQ(scripted.out, "unattached .debug_info\n");
}

// .init gives the existing segment address 0x8000 and goes to list 0, ahead of .text. .fini has
// its own address and opens a second segment. .plain has none, so it joins the first segment with
// matching flags, even though that address is now set.
TEST(Segments, StartAddresses) {
  Run_result result = run(
      [](Segment_test& t) {
        t.attach(".text", A | X);
        // Joins the first segment whose address is not set, at the front.
        t.attach(".init", A | X);
        // That segment has its address now: a new one.
        t.attach(".fini", A | X);
        t.attach(".plain", A | X);
      },
      [](General_options& o) {
        o.section_starts[".init"] = 0x8000;
        o.section_starts[".fini"] = 0x9000;
      });
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out,
            "1 5 @8000 [0 .init] [10 .text .plain]\n"
            "1 5 @9000 [14 .fini]\n");
}

// Notes share a PT_NOTE segment when both flags and alignment agree: .note.a and .note.b do,
// .note.c differs in alignment and .note.w in flags. Sections in these special segments also stay
// in their load segment. Three .interp sections give two warnings, one for each after the first.
TEST(Segments, NotesThreadLocalsRelroAndInterpreter) {
  Run_result result = run([](Segment_test& t) {
    t.attach(".note.a", A, elf::SHT_NOTE, 4);
    t.attach(".note.b", A, elf::SHT_NOTE, 4);
    t.attach(".note.c", A, elf::SHT_NOTE, 8);
    t.attach(".note.w", A | W, elf::SHT_NOTE, 4);
    t.attach(".tdata", A | W | elf::SHF_TLS);
    t.attach(".tbss", A | W | elf::SHF_TLS, elf::SHT_NOBITS);
    // Made with section() because the relro mark has to be in place when the section is attached.
    Output_section* relro = t.section(".data.rel.ro", A | W);
    relro->set_is_relro(true);
    t.layout.attach_section_to_segment(relro);
    t.attach(".interp", A);
    t.attach(".interp", A);
    t.attach(".interp", A);
  });
  EXPECT_EQ(result.err,
            "bund: warning: multiple '.interp' sections in input files may cause confusing "
            "PT_INTERP segment\n"
            "bund: warning: multiple '.interp' sections in input files may cause confusing "
            "PT_INTERP segment\n");
  EXPECT_EQ(result.out,
            "1 4 [3 .note.a .note.b .note.c] [15 .interp .interp .interp]\n"
            "4 4 align=4 [0 .note.a .note.b]\n"
            "4 4 align=8 [0 .note.c]\n"
            "1 6 [17 .tdata] [18 .tbss] [23 .data.rel.ro] [25 .note.w]\n"
            "4 6 align=4 [0 .note.w]\n"
            "7 4 [0 .tdata .tbss]\n"
            "6474e552 6 [0 .data.rel.ro]\n"
            "3 4 [0 .interp .interp .interp]\n");
  // Without relro nothing goes to a relro segment.
  Run_result norelro = run(
      [](Segment_test& t) {
        Output_section* relro = t.section(".data.rel.ro", A | W);
        relro->set_is_relro(true);
        t.layout.attach_section_to_segment(relro);
      },
      [](General_options& o) { o.relro.value = false; });
  EXPECT_EQ(norelro.out, "1 6 [23 .data.rel.ro]\n");
}

// The sections all have the same flags, yet the NOBITS ones move to a second segment once Tbss is
// given. .data2 still returns to the first segment although .bss was attached in between.
TEST(Segments, BssApartWhenTbssIsGiven) {
  Run_result result = run(
      [](Segment_test& t) {
        t.attach(".data", A | W);
        t.attach(".bss", A | W, elf::SHT_NOBITS);
        t.attach(".data2", A | W);
        t.attach(".bss2", A | W, elf::SHT_NOBITS);
      },
      [](General_options& o) { o.Tbss.was_given = true; });
  EXPECT_EQ(result.out,
            "1 6 [23 .data .data2]\n"
            "1 6 [28 .bss .bss2]\n");
}

// The TLS segment is requested with flags 6 but reads back 4, and adding execute permission leaves
// it at 4. The relro segment does take the new bit: 6 | 1 is 7.
TEST(Segments, MadeSegments) {
  Run_result result = run([](Segment_test& t) {
    Output_program_segment* tls = t.layout.make_output_segment(elf::PT_TLS, 6);
    Output_program_segment* relro = t.layout.make_output_segment(elf::PT_GNU_RELRO, 6);
    Output_program_segment* interp = t.layout.make_output_segment(elf::PT_INTERP, 4);
    printf("%d %d %d %u\n", t.layout.tls_segment() == tls, t.layout.relro_segment() == relro,
           t.layout.interp_segment() == interp, tls->flags());
    tls->update_flags_for_output_section(1);
    relro->update_flags_for_output_section(1);
    printf("%u %u\n", tls->flags(), relro->flags());
  });
  EXPECT_EQ(result.out, "1 1 1 4\n4 7\n7 4\n6474e552 7\n3 4\n");
}

// Each body breaks one precondition of attaching sections or making segments. The expected text
// includes function, file and line, so a different line number fails the case too.
TEST(Segments, InternalErrors) {
  struct Case {
    std::function<void(Segment_test&)> body;
    varn_test::Option_setup setup;
    const char* message;
  } cases[] = {
      {[](Segment_test& t) {
         Output_section* s = t.section(".text", A | X);
         // Order 0 is refused for this section, which has no start address.
         s->set_order(0);
         t.layout.attach_section_to_segment(s);
       },
       {},
       "add_output_section_to_load, at output/output.cc:4108"},
      {[](Segment_test& t) {
         Output_program_segment* note = t.layout.make_output_segment(elf::PT_NOTE, 4);
         note->add_output_section_to_load(&t.layout, t.section(".text", A | X), 5);
       },
       {},
       "add_output_section_to_load, at output/output.cc:4095"},
      {[](Segment_test& t) {
         Output_program_segment* load = t.layout.make_output_segment(elf::PT_LOAD, 4);
         load->add_output_section_to_load(&t.layout, t.section(".comment", 0), 4);
       },
       {},
       "add_output_section_to_load, at output/output.cc:4096"},
      {[](Segment_test& t) {
         Output_program_segment* load = t.layout.make_output_segment(elf::PT_LOAD, 4);
         load->add_output_section_to_nonload(t.section(".text", A | X), 5);
       },
       {},
       "add_output_section_to_nonload, at output/output.cc:4119"},
      {[](Segment_test& t) {
         Output_program_segment* note = t.layout.make_output_segment(elf::PT_NOTE, 4);
         note->add_output_section_to_nonload(t.section(".comment", 0), 4);
       },
       {},
       "add_output_section_to_nonload, at output/output.cc:4120"},
      {[](Segment_test& t) {
         // A relro section must not be executable; X is what makes this one fail.
         Output_section* s = t.section(".data.rel.ro", A | W | X);
         s->set_is_relro(true);
         t.layout.attach_section_to_segment(s);
       },
       {},
       "attach_allocated_section_to_segment, at output/layout.cc:2104"},
      {[](Segment_test& t) { t.layout.make_output_segment(elf::PT_LOAD, 4); },
       [](General_options& o) { o.relocatable.value = true; },
       "make_output_segment, at output/layout.cc:5734"},
  };
  for (const Case& c : cases) {
    Run_result result = run(c.body, c.setup);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, std::string("bund: internal error in ") + c.message + "\n");
  }
}

TEST(Segments, TheTargetDecides) {
  Run_result result = varn_test::run_linked([] {
    Script_state script;
    Output_layout layout(&script);
    Output_section text(".text", A | X);
    // Set by hand, since this test does not go through Segment_test::section().
    text.set_order(5);
    layout.attach_section_to_segment(&text);
  });
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "bund: internal error in target, at core/parameters.h:105\n");
}

}  // namespace
}  // namespace varn
