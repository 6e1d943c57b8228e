// Memory regions: attribute matching, explicit and attribute placement,
// overflow, load regions; and the orphan places that statements report.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/elf_constants.h"
#include "script/expression.h"
#include "script/script-sections.h"
#include "script/sections_fixture.h"
#include "support/link_run.h"
#include "support/test_target.h"

namespace {

using namespace varn;
using varn_test::Sections_fixture;

// Tests address assignment through memory regions, then the bookkeeping for orphan places. Regions
// are put into the clause of a Sections_fixture, statements are tied to them explicitly or matched
// by section flags, and the region's offset shows how much has been used. Tests that expect
// messages run in a child through run, so that standard output and errors can be compared as text.
// Regions and placements carry state from one call to the next, so the order of calls inside a
// test is part of what it checks.
varn_test::Test_target target;

varn_test::Run_result run(const std::function<void()>& body) {
  return varn_test::run_linked(body, &target);
}

constexpr uint64_t alloc_exec = elf::SHF_ALLOC | elf::SHF_EXECINSTR;
constexpr uint64_t alloc_write = elf::SHF_ALLOC | elf::SHF_WRITE;

Memory_region* region(Sections_fixture& f, const char* name, int attributes, uint64_t origin,
                      uint64_t length) {
  // The returned pointer is the object the clause holds, so a test can read its offset after the
  // layout has moved it.
  auto* made =
      new Memory_region(name, strlen(name), attributes, f.integer(origin), f.integer(length));
  f.clause().ensure_memory_regions()->push_back(made);
  return made;
}

// Attributes add up as demands: 5 accepts an executable section and 6 a writable one, but 7
// refuses a section that is only writable. The three rows after the first 0x19 row each take away
// one thing it needs: file contents, SHF_ALLOC or SHF_EXECINSTR.
TEST(MemoryRegion, AttributesCompatibleWithSections) {
  struct Case {
    int attributes;
    uint64_t flags;
    uint32_t type;
    bool compatible;
  } cases[] = {
      {0, alloc_exec, elf::SHT_PROGBITS, false},  // no attributes: nothing
      {5, alloc_exec, elf::SHT_PROGBITS, true},   // rx
      {5, alloc_write, elf::SHT_PROGBITS, false},
      {6, alloc_write, elf::SHT_PROGBITS, true},  // w (with r)
      {6, alloc_write, elf::SHT_NOBITS, true},
      {7, alloc_write, elf::SHT_PROGBITS, false},   // x too
      {4, 0, elf::SHT_PROGBITS, true},              // r always holds
      {0x19, alloc_exec, elf::SHT_PROGBITS, true},  // !w: x, a and i
      {0x19, alloc_exec, elf::SHT_NOBITS, false},
      {0x19, elf::SHF_EXECINSTR, elf::SHT_PROGBITS, false},
      {0x19, elf::SHF_ALLOC, elf::SHT_PROGBITS, false},
      {16, alloc_write, elf::SHT_NOBITS, false},
  };
  Sections_fixture f;
  for (const Case& c : cases) {
    Memory_region r("r", 1, c.attributes, f.integer(0), f.integer(0x100));
    EXPECT_EQ(r.attributes_compatible(c.flags, c.type), c.compatible)
        << c.attributes << " " << c.flags << " " << c.type;
  }
}

TEST(MemoryRegion, FindingTheRegionOfAStatement) {
  Sections_fixture f;
  Memory_region* rom = region(f, "rom", 5, 0, 0x1000);
  Memory_region* ram = region(f, "ram", 6, 0x8000, 0x1000);
  Output_section_definition* text = f.statement(".text");
  Output_section_definition* data = f.statement(".data");
  Output_section_definition* bare = f.statement(".bare");
  Output_section_definition* discard = f.statement("/DISCARD/");
  f.section(".text", alloc_exec, elf::SHT_PROGBITS, text);
  f.section(".data", alloc_write, elf::SHT_PROGBITS, data);
  f.section("/DISCARD/", alloc_exec, elf::SHT_PROGBITS, discard);
  data->set_memory_region(rom, false);  // AT> rom

  // Starts as a non-null pointer, so the null check after the first call proves that the call
  // overwrote it. No statement has been recorded in rom at that point.
  Output_section_definition* previous = text;
  // By attributes; the previous statement is the region's last explicit one.
  EXPECT_EQ(f.clause().find_memory_region(text, true, false, &previous), rom);
  EXPECT_EQ(previous, nullptr);
  EXPECT_EQ(f.clause().find_memory_region(text, true, true, &previous), nullptr);
  // The listing of .data in rom counts for load addresses only, so the search for its address
  // falls back to attributes and finds ram.
  EXPECT_EQ(f.clause().find_memory_region(data, true, false, nullptr), ram);
  // Explicitly listed for load addresses: no previous statement.
  EXPECT_EQ(f.clause().find_memory_region(data, false, true, &previous), rom);
  EXPECT_EQ(previous, nullptr);
  // Finding a statement by its explicit listing records it as the region's last one. The next
  // search, which reaches rom by attributes, therefore hands back .data as the previous statement;
  // swapping the two calls would change the result.
  EXPECT_EQ(rom->last_statement(), data);
  EXPECT_EQ(f.clause().find_memory_region(text, false, false, &previous), rom);
  EXPECT_EQ(previous, data);
  // Without a section there is nothing to match attributes against.
  EXPECT_EQ(f.clause().find_memory_region(bare, true, false, &previous), nullptr);
  // The section's flags would fit rom, yet a discarded statement gets no region.
  EXPECT_EQ(f.clause().find_memory_region(discard, true, false, &previous), nullptr);
}

TEST(MemoryRegion, PlacingAtAddresses) {
  varn_test::Run_result result = run([] {
    Sections_fixture f;
    Memory_region* r = region(f, "ram", 7, 0x1000, 0x100);
    // The offset is stored even when the address is refused, so each step is judged against the
    // one before. 0x1100 is refused because the end is exclusive. 0xfff lies one below the origin
    // and wraps to the largest 64-bit value, which makes 0x1080 count as a step backwards; 0x1040
    // is then below the 0x80 just stored.
    for (uint64_t address : {0x10ffull, 0x1100ull, 0xfffull, 0x1080ull, 0x1040ull}) {
      // A marker on the error stream ties each message to the address that caused it.
      fprintf(stderr, "[0x%llx]\n", (unsigned long long)address);
      r->place_at_address(address, &f.symtab, &f.layout);
      printf("0x%llx ", (unsigned long long)r->offset());
    }
    // 0x40 + 0xc0 = 0x100 fills the region exactly, which is no overflow, and adding nothing to a
    // full region is none either.
    r->increment_offset(".x", 0xc0, &f.symtab, &f.layout);
    r->increment_offset(".y", 0, &f.symtab, &f.layout);
    printf("0x%llx 0x%llx", (unsigned long long)r->offset(),
           (unsigned long long)r->current_address(&f.symtab, &f.layout));
  });
  EXPECT_EQ(result.out, "0xff 0x100 0xffffffffffffffff 0x80 0x40 0x100 0x1100");
  EXPECT_EQ(result.err,
            "[0x10ff]\n"
            "[0x1100]\n"
            "bund: error: address 0x1100 is not within region ram\n"
            "[0xfff]\n"
            "bund: error: address 0xfff is not within region ram\n"
            "[0x1080]\n"
            // Below the offset that 0xfff left.
            "bund: error: address 0x1080 moves dot backwards in region ram\n"
            "[0x1040]\n"
            "bund: error: address 0x1040 moves dot backwards in region ram\n");
}

// Statements in regions: explicit ('> ram'), by attributes, explicit
// addresses, load regions ('AT> rom') and overflow.
TEST(MemoryRegion, StatementsInRegions) {
  varn_test::Run_result result = run([] {
    Sections_fixture f;
    Memory_region* rom = region(f, "rom", 5, 0x100, 0x100);
    Memory_region* ram = region(f, "ram", 6, 0x8000, 0x40);
    // Gives a statement a size without input sections by moving dot forward. The size is captured
    // by value because the returned lambda runs after this call has ended.
    auto body = [&f](uint64_t size) {
      return [&f, size](Output_section_definition* d) {
        d->add_element(new Output_section_element_dot_assignment(f.dot_plus(size)));
      };
    };
    Output_section_definition* text =
        f.statement(".text", varn_test::header_at(f.integer(0x180)), body(0x10));
    // No region is set for .rodata. Its section is given executable flags below, so attributes 5
    // of rom match it.
    Output_section_definition* rodata = f.statement(".rodata", {}, body(0x8));
    Output_section_definition* data = f.statement(".data", {}, body(0x20));
    Output_section_definition* more = f.statement(".more", {}, body(0x18));
    Output_section_definition* last = f.statement(".last", {}, body(0x9));
    text->set_memory_region(rom, true);
    data->set_memory_region(ram, true);
    data->set_memory_region(rom, false);
    more->set_memory_region(ram, true);
    last->set_memory_region(ram, true);
    Output_section* sections[] = {
        f.section(".text", alloc_exec, elf::SHT_PROGBITS, text),
        f.section(".rodata", alloc_exec, elf::SHT_PROGBITS, rodata),
        f.section(".data", alloc_write, elf::SHT_PROGBITS, data),
        f.section(".more", alloc_write, elf::SHT_PROGBITS, more),
        f.section(".last", alloc_write, elf::SHT_PROGBITS, last),
    };
    f.set_section_addresses();
    for (Output_section* s : sections)
      printf("%s 0x%llx load %s\n", s->name(), (unsigned long long)s->address(),
             s->has_load_address() ? std::to_string(s->load_address()).c_str() : "-");
    // The .data statement uses room in both regions. For rom that makes 0x80 + 0x10 + 0x8 + 0x20 =
    // 0xb8, for ram 0x20 + 0x18 + 0x9 = 0x41, one byte past its length of 0x40.
    printf("rom 0x%llx ram 0x%llx\n", (unsigned long long)rom->offset(),
           (unsigned long long)ram->offset());
  });
  // Load addresses are printed in decimal: 408 is 0x198, where .rodata ends in rom. The .more
  // statement names no load region and loads at its own address, 32800 or 0x8020, instead of
  // following .data into rom.
  EXPECT_EQ(result.out,
            ".text 0x180 load 384\n"
            // rodata follows text in rom by attributes, also for its load
            // address, as the statement after the one placed there.
            ".rodata 0x190 load 400\n"
            ".data 0x8000 load 408\n"
            ".more 0x8020 load 32800\n"
            ".last 0x8038 load 32824\n"
            "rom 0xb8 ram 0x41\n");
  EXPECT_EQ(result.err, "bund: error: section .last overflows end of region ram\n");
}

TEST(MemoryRegion, OverflowReportedForEveryLaterStatement) {
  varn_test::Run_result result = run([] {
    Sections_fixture f;
    Memory_region* ram = region(f, "ram", 6, 0x8000, 0x20);
    for (const char* name : {".a", ".b", ".c"}) {
      // Each statement takes 0x11 bytes of 0x20, so the offset goes 0x11, 0x22, 0x33. It keeps
      // growing after the first overflow, which is why .c is reported too.
      Output_section_definition* d = f.statement(name, {}, [&f](Output_section_definition* s) {
        s->add_element(new Output_section_element_dot_assignment(f.dot_plus(0x10 + 1)));
      });
      f.section(name, alloc_write, elf::SHT_PROGBITS, d);
      d->set_memory_region(ram, true);
    }
    f.set_section_addresses();
    printf("0x%llx", (unsigned long long)ram->offset());
  });
  EXPECT_EQ(result.out, "0x33");
  EXPECT_EQ(result.err,
            "bund: error: section .b overflows end of region ram\n"
            "bund: error: section .c overflows end of region ram\n");
}

TEST(MemoryRegion, NonStatementsTakeNoRegion) {
  varn_test::Run_result result = run([] {
    Sections_fixture f;
    Memory_region* ram = region(f, "ram", 6, 0x8000, 0x20);
    Sections_element_dot_assignment dot(f.integer(0));
    // The refusal only prints an error and execution goes on, so the empty list can still be
    // checked afterwards.
    dot.set_memory_region(ram, true);
    printf("%zu", ram->address_statements().size());
  });
  EXPECT_EQ(result.out, "0");
  EXPECT_EQ(result.err, "bund: error: Attempt to set a memory region for a non-output section\n");
}

TEST(OrphanPlacement, PlacesFromStatementsInScriptOrder) {
  Sections_fixture f;
  Orphan_placement places;
  places.places[0].name = ".text";
  places.places[5].name = ".bss";
  places.places[6].name = ".data";
  struct Statement {
    const char* name;
    uint64_t flags;
    uint32_t type;
  } statements[] = {
      {".debug_info", 0, elf::SHT_PROGBITS},  // the first call sets no place 9
      {".text", alloc_exec, elf::SHT_PROGBITS},
      {".rel.dyn", elf::SHF_ALLOC, elf::SHT_REL},
      {".rela.plt", elf::SHF_ALLOC, elf::SHT_RELA},
      {".text", alloc_exec, elf::SHT_PROGBITS},  // a place is set once
      {".bss", alloc_write, elf::SHT_NOBITS},
      {".data", alloc_write, elf::SHT_PROGBITS},
      {".comment", 0, elf::SHT_PROGBITS},
      {".stab", 0, elf::SHT_PROGBITS},
  };
  size_t position = 0;
  auto report = [&](const Statement& s) {
    Output_section_definition* d = f.statement(s.name);
    Output_section* section = f.section(s.name, s.flags, s.type, d);
    // The section is attached before this call, because the places depend on its flags and type as
    // well as on the statement's name.
    d->init_orphan_placement(&places, position++);
    (void)section;
  };
  std::string trace;
  auto state = [&] {
    std::string text;
    // Positions stay below ten here, so every place takes one character and each state is five
    // characters long.
    for (int i : {0, 5, 6, 7, 9})
      text += places.places[i].is_set ? std::to_string(places.places[i].position) : "-";
    return text;
  };
  // Place 6 moves with each allocated statement, from 1 up to 6, while places 0 and 7 keep their
  // first positions, 1 and 2. Place 9 takes the position before the statement that sets it:
  // .comment is at 7 and gives 6. The leading .debug_info has no statement before it and so sets
  // nothing.
  for (const Statement& s : statements) {
    report(s);
    trace += state() + " ";
  }
  // Places 0, 5, 6, 7, 9 after each statement.
  EXPECT_EQ(trace, "----- 1-1-- 1-22- 1-32- 1-42- 1552- 1562- 15626 15626 ");
  EXPECT_FALSE(places.first_call);

  // Setting place 5 re-opens place 9.
  Orphan_placement again;
  again.places[5].name = ".bss";
  // These statements have no sections, so names alone decide. Positions go on from 9: .comment at
  // 10 sets place 9 to 9, .bss at 11 clears it, and .line at 12 sets it to 11.
  for (const char* name : {".text", ".comment", ".bss", ".line"}) {
    Output_section_definition* d = f.statement(name);
    d->init_orphan_placement(&again, position++);
  }
  EXPECT_TRUE(again.places[5].is_set);
  EXPECT_TRUE(again.places[9].is_set);
  // The counter has already moved on to 13, so this is 11, the position of .bss. Had the place not
  // been re-opened, it would still hold 9.
  EXPECT_EQ(again.places[9].position, position - 2);
}

}  // namespace
