/*
 * Checks what becomes of a symbol when a second definition of its name arrives. The existing
 * symbol and the incoming definition are both built from small state numbers, by symbol_in_state
 * and definition_in_state. A test then either asks should_override for the bare decision or lets
 * resolve_definition or override change the symbol. The bodies run through run_with_target and
 * print what they see, and the text and the diagnostics are compared after the run. The symbols
 * point to the objects of the test, so Objects is declared before the table and outlives it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "core/elf_constants.h"
#include "script/symtab.h"
#include "support/link_run.h"
#include "support/test_relobj.h"

namespace varn {
namespace {

using varn_test::Run_result;
using varn_test::Test_relobj;
using varn_test::Test_section;

// run_with_target passes the address of this one target to each run, so it lives at namespace
// scope and not inside a test.
varn_test::Info_target target_32(&varn_test::info_target_32);

// The body comes first here, the reverse of run_linked, so that a test without special options can
// leave the setup out.
Run_result run_with_target(const std::function<void()>& body,
                           const varn_test::Option_setup& setup = {}) {
  return varn_test::run_linked(setup, body, &target_32);
}

// Every test object gets the same pair: a writable data section and a thread-local one that takes
// no space in the file.
std::vector<Test_section> sections() {
  return {{".data", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_WRITE, 8, 4, 0, ""},
          {".tbss", elf::SHT_NOBITS, elf::SHF_ALLOC | elf::SHF_WRITE | elf::SHF_TLS, 8, 4, 0, ""}};
}

// The objects of one test: two regular ones and two shared libraries.
struct Objects {
  // The tests print the name of the object that a symbol ends up with, so the names must differ to
  // show which side won.
  Test_relobj a{"a.o", sections()};
  Test_relobj b{"b.o", sections()};
  Test_relobj liba{"liba.so", sections()};
  Test_relobj libb{"libb.so", sections()};
  // Apart from their names the four objects are built alike; set_dynamic is what makes the last
  // two count as shared libraries.
  Objects() {
    liba.set_dynamic();
    libb.set_dynamic();
  }
};

// Bit 1 alone decides the binding, so state 5, a weak reference, gives STB_WEAK and state 4 gives
// STB_GLOBAL.
unsigned char binding_of(unsigned int state) {
  return (state & 1) != 0 ? elf::STB_WEAK : elf::STB_GLOBAL;
}
// The undefined bit is tested before the common bit. State 6 gives SHN_UNDEF, state 10 gives
// SHN_COMMON, and a plain definition such as state 2 is placed in section 1.
unsigned int shndx_of(unsigned int state) {
  if ((state & 4) != 0) return elf::SHN_UNDEF;
  return (state & 8) != 0 ? elf::SHN_COMMON : 1;
}

// A symbol of the table in STATE (weak 1, dynamic 2, undefined 4, common 8)
// from REGULAR or DYNAMIC.
Link_symbol* symbol_in_state(Link_symbol_table* table, const char* name, unsigned int state,
                             Object* regular, Object* dynamic, uint32_t value = 0x10,
                             uint32_t size = 4) {
  Link_symbol* symbol = table->enter_symbol(name, nullptr);
  symbol->set_source(Link_symbol::from_object);
  // SHN_COMMON is a reserved index and not a real section, so commons are marked as not ordinary.
  // An undefined symbol still counts as ordinary.
  symbol->set_object((state & 2) != 0 ? dynamic : regular, shndx_of(state), (state & 8) == 0);
  symbol->set_binding(binding_of(state));
  symbol->set_type(elf::STT_OBJECT);
  // The default value here is 0x10 and that of definition_in_state is 0x20, so a printed 16 or 32
  // tells the old definition from the new one.
  symbol->set_value(value);
  symbol->set_symsize(size);
  return symbol;
}

// The definition in STATE from REGULAR or DYNAMIC.
Link_symbol_definition definition_in_state(unsigned int state, Object* regular, Object* dynamic,
                                           uint32_t value = 0x20, uint32_t size = 4) {
  Link_symbol_definition d;
  d.value = value;
  d.size = size;
  // As in an ELF symbol entry, the binding takes the high four bits and the type the low four. A
  // weak object gives 2 << 4 | 1, which is 0x21.
  d.info = static_cast<unsigned char>(binding_of(state) << 4 | elf::STT_OBJECT);
  d.shndx = shndx_of(state);
  d.is_ordinary = (state & 8) == 0;
  d.input_shndx = d.shndx;
  d.object = (state & 2) != 0 ? dynamic : regular;
  return d;
}

// The decision table over (existing state, new state), written out from
// the rules: K keep, R replace, MD two definitions (kept, reported), CW
// common after a definition (kept), DC and DD definition after a common
// (replaced), KC/RC with the common size adjusted, KB/RB with the undefined
// binding recorded, AN/SO decided by the library flags (kept here).
const char* const expected_table[12] = {
    // DEF WDEF DDEF DWDEF UNDEF WUND DUND DWUND COM WCOM DCOM DWCOM
    "MD K K K K K K K CW K K K",       // DEF
    "R K K K K K K K R K K K",         // WEAK_DEF
    "R R SO AN KB KB K K R K K K",     // DYN_DEF
    "R R SO AN KB KB K K R K K K",     // DYN_WEAK_DEF
    "R R R RB K K K K R R R R",        // UNDEF
    "R R RB RB R K K K R R R R",       // WEAK_UNDEF
    "R R R R R K K K R R R R",         // DYN_UNDEF
    "R R R R R R K K R R R R",         // DYN_WEAK_UNDEF
    "DC K K K K K K K KC K KC KC",     // COMMON
    "DC K K K K K K K R K KC KC",      // WEAK_COMMON
    "DC DD AN AN K K K K RC K KC KC",  // DYN_COMMON
    "DC DD AN AN K K K K RC K KC KC",  // DYN_WEAK_COMMON
};

// What should_override answers for a code with quiet options and no
// library flags.
std::string outcome_of(const std::string& code) {
  // These four rules differ in what they report or consult, but here all of them keep the existing
  // symbol. MD stays silent because the test turns muldefs on.
  if (code == "MD" || code == "CW" || code == "AN" || code == "SO") return "K";
  if (code == "DC" || code == "DD") return "R";
  // K, R and the forms with C or B are already spelled the way the test prints them.
  return code;
}

// Runs all 144 pairs of existing and incoming state through should_override and compares the
// twelve printed rows with expected_table.
TEST(SymbolResolution, DecisionTable) {
  Run_result result = run_with_target(
      [] {
        Objects o;
        for (unsigned int existing = 0; existing < 12; ++existing) {
          std::string row;
          for (unsigned int incoming = 0; incoming < 12; ++incoming) {
            // A new table for each pair, so that "s" starts in the existing state and not in
            // whatever the previous pair left behind.
            Link_symbol_table table(nullptr);
            Link_symbol* symbol = symbol_in_state(&table, "s", existing, &o.a, &o.liba);
            // Both flags start as true, so should_override has to clear them itself. If it left
            // one untouched, a stray C or B would show up in the row.
            bool adjust_common = true;
            bool adjust_binding = true;
            // The incoming side comes from b.o or libb.so, never from the object that holds the
            // existing symbol, so no cell tests a library against itself.
            bool replace = Link_symbol_table::should_override(
                symbol, incoming, elf::STT_OBJECT, 0, (incoming & 2) != 0 ? &o.libb : &o.b,
                &adjust_common, &adjust_binding, false);
            std::string code = replace ? "R" : "K";
            // C is added before B, which fixes the spelling of the codes in expected_table.
            if (adjust_common) code += "C";
            if (adjust_binding) code += "B";
            row += (incoming == 0 ? "" : " ") + code;
          }
          printf("%s\n", row.c_str());
        }
      },
      [](General_options& options) { options.muldefs.value = true; });
  std::string expected;
  for (const char* row : expected_table) {
    std::string line;
    std::string text = row;
    size_t start = 0;
    // Splits the row at single spaces. At the last code find returns npos, end becomes the length
    // of the text, and start then passes it and ends the loop. The DEF row, with its MD and CW,
    // turns into twelve K codes.
    while (start < text.size()) {
      size_t end = text.find(' ', start);
      if (end == std::string::npos) end = text.size();
      line += (line.empty() ? "" : " ") + outcome_of(text.substr(start, end - start));
      start = end + 1;
    }
    expected += line + "\n";
  }
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, expected);
}

TEST(SymbolResolution, StatesThatCannotArise) {
  Run_result result = run_with_target([] {
    Objects o;
    Link_symbol_table table(nullptr);
    Link_symbol* symbol = symbol_in_state(&table, "s", 0, &o.a, &o.liba);
    bool c, b;
    // 12 sets the undefined and the common bit together. A symbol cannot be both, so the decision
    // has no row or column for it.
    Link_symbol_table::should_override(symbol, 12, elf::STT_OBJECT, 0, &o.b, &c, &b, false);
  });
  EXPECT_EQ(result.status, 1);
  // The expected text holds the position of the check in script/resolve.cc, so moving that check
  // means changing this line too.
  EXPECT_EQ(result.err, "bund: internal error in should_override, at script/resolve.cc:590\n");
}

// The results add up the same bits that symbol_in_state takes: a weak undefined symbol from a
// library gives 1 + 2 + 4 = 7.
TEST(SymbolResolution, StateBits) {
  Run_result result = run_with_target([] {
    struct Case {
      unsigned char binding;
      bool is_dynamic;
      unsigned int shndx;
      bool is_ordinary;
    } cases[] = {
        {elf::STB_GLOBAL, false, 1, true},
        {elf::STB_GNU_UNIQUE, true, 1, true},
        {elf::STB_WEAK, true, 0, true},
        {elf::STB_WEAK, false, 0, false},
        {elf::STB_GLOBAL, false, elf::SHN_COMMON, false},
        {elf::STB_GLOBAL, false, 0xff03, false},
        {elf::STB_GLOBAL, false, 0xff03, true},
        {elf::STB_GLOBAL, false, elf::SHN_ABS, false},
        {elf::STB_LOCAL, false, 1, true},
        {3, true, 1, true},
    };
    for (const Case& c : cases)
      printf("%u ", Link_symbol_table::resolve_state_bits(c.binding, c.is_dynamic, c.shndx,
                                                          c.is_ordinary));
    printf("\n");
  });
  // Index 0xff03 gives 8 when it is not ordinary and 0 when it is, so the flag decides and not the
  // number alone. SHN_ABS is not ordinary either, yet it counts as a definition, and index 0 is
  // undefined whatever the flag says.
  EXPECT_EQ(result.out, "0 2 7 5 8 8 0 0 0 2 \n");
  // A bad binding is reported but does not end the run. It counts as strong and the other bits are
  // still worked out, so binding 3 from a library gives 2.
  EXPECT_EQ(result.err,
            "bund: error: invalid STB_LOCAL symbol in external symbols\n"
            "bund: error: unsupported symbol binding 3\n");
}

TEST(SymbolResolution, MultipleDefinitions) {
  // The inner lambda captures by value because it runs after the outer call has returned and its
  // parameter is gone.
  auto body = [](bool b_just_symbols) {
    return [=] {
      Objects o;
      Test_relobj symbols_only("syms.o", sections(), true);
      Link_symbol_table table(nullptr);
      Link_symbol* symbol = symbol_in_state(&table, "_ZN2ns5countE", 0, &o.a, &o.liba);
      // State 0 against state 0 is the MD cell of the table: two strong definitions from regular
      // objects.
      table.resolve_definition(
          symbol, definition_in_state(0, b_just_symbols ? &symbols_only : &o.b, &o.libb));
      printf("%s %u\n", symbol->object()->name().c_str(), symbol->value());
    };
  };
  Run_result result = run_with_target(body(false));
  // The first definition stands even when the conflict is an error: 16 is the 0x10 of a.o, while
  // b.o brought 0x20.
  EXPECT_EQ(result.out, "a.o 16\n");
  EXPECT_EQ(result.err,
            "bund: error: b.o: multiple definition of '_ZN2ns5countE'\n"
            "bund: a.o: previous definition here\n");
  // The conflict is the same, but the message now shows the readable form of the name. The symbol
  // itself keeps its mangled one.
  Run_result demangled =
      run_with_target(body(false), [](General_options& options) { options.demangle_enabled = 1; });
  EXPECT_EQ(demangled.err,
            "bund: error: b.o: multiple definition of 'ns::count'\n"
            "bund: a.o: previous definition here\n");
  Run_result muldefs =
      run_with_target(body(false), [](General_options& options) { options.muldefs.value = true; });
  // muldefs silences the report and leaves the result as it was.
  EXPECT_EQ(muldefs.out, "a.o 16\n");
  EXPECT_EQ(muldefs.err, "");
  // With the object built as symbols only in the place of b.o, the second definition is no
  // conflict and nothing is reported.
  EXPECT_EQ(run_with_target(body(true)).err, "");
}

TEST(SymbolResolution, ConflictCulprits) {
  Run_result result = run_with_target([] {
    Objects o;
    Link_symbol_table table(nullptr);
    Link_symbol* from_object = symbol_in_state(&table, "x", 0, &o.a, &o.liba);
    // This symbol has no object, so the line about the previous definition has to name its source,
    // which prints as "command line".
    Link_symbol* constant = table.enter_symbol("y", nullptr);
    constant->set_source(Link_symbol::constant);
    Link_symbol_table::report_resolve_conflict(true, "first '%s'", from_object, 4, nullptr);
    Link_symbol_table::report_resolve_conflict(false, "second '%s'", constant, 2, nullptr);
    Link_symbol_table::report_resolve_conflict(false, "third '%s'", constant, 1, &o.b);
  });
  // The first argument chooses between error and warning. The new side is named by its object when
  // one is given, as with b.o, and otherwise by its source: 4 prints as "linker script" and 2 as
  // "command line".
  EXPECT_EQ(result.err,
            "bund: error: linker script: first 'x'\n"
            "bund: a.o: previous definition here\n"
            "bund: warning: command line: second 'y'\n"
            "bund: command line: previous definition here\n"
            "bund: warning: b.o: third 'y'\n"
            "bund: command line: previous definition here\n");
}

// For a common symbol the ELF value holds the alignment, so size and value are both carried over
// when two commons meet.
TEST(SymbolResolution, CommonSymbols) {
  auto body = [](unsigned int first_state, uint32_t first_size, unsigned int second_state,
                 uint32_t second_size) {
    return [=] {
      Objects o;
      Link_symbol_table table(nullptr);
      // Each size is also passed as the value, so one printed line shows whether both were
      // adjusted.
      Link_symbol* symbol =
          symbol_in_state(&table, "c", first_state, &o.a, &o.liba, first_size, first_size);
      table.resolve_definition(
          symbol, definition_in_state(second_state, &o.b, &o.libb, second_size, second_size));
      bool is_ordinary;
      printf("%s %u %u %u\n", symbol->object()->name().c_str(), symbol->shndx(&is_ordinary),
             symbol->symsize(), symbol->value());
    };
  };
  auto warn = [](General_options& options) { options.warn_common.value = true; };
  // Two commons: the larger size and value stand, whichever definition does.
  Run_result smaller_first = run_with_target(body(8, 4, 8, 16), warn);
  // 65522 is 0xfff2, SHN_COMMON. The symbol stays with a.o and stays common, but its size and
  // value grow from 4 to 16.
  EXPECT_EQ(smaller_first.out, "a.o 65522 16 16\n");
  EXPECT_EQ(smaller_first.err,
            "bund: warning: b.o: common of 'c' overidden by larger common\n"
            "bund: a.o: previous definition here\n");
  Run_result larger_first = run_with_target(body(8, 16, 8, 4), warn);
  EXPECT_EQ(larger_first.out, "a.o 65522 16 16\n");
  EXPECT_EQ(larger_first.err,
            "bund: warning: b.o: common of 'c' overriding smaller common\n"
            "bund: a.o: previous definition here\n");
  // Equal sizes leave nothing to adjust, yet warn_common still reports the pair, in words of its
  // own.
  Run_result equal = run_with_target(body(8, 4, 8, 4), warn);
  EXPECT_EQ(equal.err,
            "bund: warning: b.o: multiple common of 'c'\n"
            "bund: a.o: previous definition here\n");
  // A dynamic common replaced by a regular one (RC).
  Run_result dynamic_common = run_with_target(body(10, 32, 8, 4));
  // The regular common from b.o takes over the symbol, but the 32 of the library is kept because
  // it is larger than 4.
  EXPECT_EQ(dynamic_common.out, "b.o 65522 32 32\n");
  EXPECT_EQ(dynamic_common.err, "");
  // A definition replaces a common, with a warning under warn_common.
  Run_result definition = run_with_target(body(8, 4, 0, 2), warn);
  // A real definition brings its own section, size and value. The size drops from 4 to 2, since
  // the larger size is kept between commons and not here.
  EXPECT_EQ(definition.out, "b.o 1 2 2\n");
  EXPECT_EQ(definition.err,
            "bund: warning: b.o: definition of 'c' overriding common\n"
            "bund: a.o: previous definition here\n");
  // The same replacement without warn_common is silent.
  EXPECT_EQ(run_with_target(body(8, 4, 0, 2)).err, "");
  // In the opposite order the definition is already there, so the common is dropped and its larger
  // size is ignored.
  Run_result after_definition = run_with_target(body(0, 2, 8, 4), warn);
  EXPECT_EQ(after_definition.out, "a.o 1 2 2\n");
  EXPECT_EQ(after_definition.err,
            "bund: warning: b.o: common 'c' overridden by previous definition\n"
            "bund: a.o: previous definition here\n");
  // State 10 is a common from a library and state 1 a weak definition, the DD cell: even a weak
  // regular definition replaces a dynamic common.
  Run_result dynamic = run_with_target(body(10, 4, 1, 2), warn);
  EXPECT_EQ(dynamic.out, "b.o 1 2 2\n");
  EXPECT_EQ(dynamic.err,
            "bund: warning: b.o: definition of 'c' overriding dynamic common definition\n"
            "bund: liba.so: previous definition here\n");
}

TEST(SymbolResolution, WeakReferenceThenDynamicDefinition) {
  Run_result result = run_with_target([] {
    Objects o;
    Link_symbol_table table(nullptr);
    Link_symbol* symbol = symbol_in_state(&table, "w", 5, &o.a, &o.liba);
    // symbol_in_state does not mark the symbol as seen in a regular object, so the test does it to
    // make this a reference from a.o.
    symbol->set_seen_in_regular();
    // Once the symbol belongs to libb.so its own binding no longer tells how a.o referred to it,
    // so the weak binding of the reference is recorded separately.
    table.resolve_definition(symbol, definition_in_state(2, &o.b, &o.libb));
    printf("%s %d %d %d %d\n", symbol->object()->name().c_str(), symbol->undef_binding_recorded(),
           symbol->undef_binding_weak(), symbol->seen_in_dynamic(), o.libb.is_needed());
    // A strong reference makes the library needed.
    Link_symbol* strong = symbol_in_state(&table, "s", 4, &o.a, &o.liba);
    strong->set_seen_in_regular();
    // This definition comes from liba.so and not from libb.so, so the needed flag of each library
    // reflects one of the two cases.
    table.resolve_definition(strong, definition_in_state(2, &o.b, &o.liba));
    printf("%s %d %d\n", strong->object()->name().c_str(), strong->undef_binding_weak(),
           o.liba.is_needed());
  });
  EXPECT_EQ(result.err, "");
  // The weak reference is satisfied by libb.so without making that library needed. The strong one
  // makes liba.so needed.
  EXPECT_EQ(result.out, "libb.so 1 1 1 0\nliba.so 0 1\n");
}

TEST(SymbolResolution, ThreadLocalMismatchResolvesOn) {
  Run_result result = run_with_target([] {
    Objects o;
    Link_symbol_table table(nullptr);
    Link_symbol* symbol = symbol_in_state(&table, "t", 4, &o.a, &o.liba);
    // The reference is thread-local while the definition built below has the type STT_OBJECT, so
    // the two sides disagree.
    symbol->set_type(elf::STT_TLS);
    Link_symbol_definition definition = definition_in_state(0, &o.b, &o.libb);
    table.resolve_definition(symbol, definition);
    printf("%s %d\n", symbol->object()->name().c_str(), symbol->type());
  });
  // The mismatch is reported, but the definition still replaces the reference: the symbol now
  // belongs to b.o and has type 1, STT_OBJECT.
  EXPECT_EQ(result.out, "b.o 1\n");
  EXPECT_EQ(result.err,
            "bund: error: b.o: symbol 't' used as both __thread and non-__thread\n"
            "bund: a.o: previous definition here\n");
}

TEST(SymbolResolution, DefinitionsThatChangeNothing) {
  Run_result result = run_with_target([] {
    Objects o;
    Link_symbol_table table(nullptr);
    // The same definition again.
    Link_symbol* same = symbol_in_state(&table, "same", 0, &o.a, &o.liba);
    // The value must be passed as 0x10 to match the existing symbol in object, section and value.
    // The default 0x20 would make it a second definition.
    table.resolve_definition(same, definition_in_state(0, &o.a, &o.libb, 0x10));
    // Two equal absolute values.
    Link_symbol* absolute = symbol_in_state(&table, "abs", 0, &o.a, &o.liba);
    // Replaces the section 1 set by symbol_in_state, so that the symbol has an absolute value and
    // no section.
    absolute->set_object(&o.a, elf::SHN_ABS, false);
    Link_symbol_definition abs_definition = definition_in_state(0, &o.b, &o.libb, 0x10);
    abs_definition.shndx = elf::SHN_ABS;
    abs_definition.is_ordinary = false;
    // The two definitions come from different objects, but both are absolute with the value 0x10,
    // so there is nothing to choose between and no error.
    table.resolve_definition(absolute, abs_definition);
    // A dynamic reference to a hidden symbol.
    Link_symbol* hidden = symbol_in_state(&table, "hidden", 0, &o.a, &o.liba);
    hidden->set_visibility(elf::STV_HIDDEN);
    // State 6 is an undefined symbol from a library. A hidden symbol is not visible to other
    // modules, so the reference must leave it unmarked.
    table.resolve_definition(hidden, definition_in_state(6, &o.b, &o.libb));
    printf("%d%d%d %d\n", same->seen_in_regular(), absolute->seen_in_regular(),
           hidden->seen_in_dynamic(), same->real_reference());
    // An STT_COMMON definition outside a common section.
    Link_symbol* common = symbol_in_state(&table, "odd", 4, &o.a, &o.liba);
    Link_symbol_definition odd = definition_in_state(0, &o.b, &o.libb);
    // The section index is still 1, an ordinary section, which contradicts the type STT_COMMON.
    odd.info = elf::STB_GLOBAL << 4 | elf::STT_COMMON;
    table.resolve_definition(common, odd);
    printf("%s\n", common->object()->name().c_str());
  });
  // The zeros show that these definitions are dropped before the symbol is marked as seen. The odd
  // definition is dropped as well, after a warning, and the symbol stays with a.o.
  EXPECT_EQ(result.out, "000 0\na.o\n");
  EXPECT_EQ(result.err,
            "bund: warning: STT_COMMON symbol 'odd' in a.o is not in a common section\n");
}

TEST(SymbolResolution, LibraryFlagsDecideBetweenLibraries) {
  Run_result result = run_with_target([] {
    Objects o;
    Link_symbol_table table(nullptr);
    // AN: an as-needed library that nothing needs yields its weakly
    // referenced definition.
    o.liba.set_as_needed();
    Link_symbol* symbol = symbol_in_state(&table, "an", 2, &o.a, &o.liba);
    bool c, b;
    // The library is as-needed, but no regular object has referred to the symbol yet, so the
    // existing definition is kept and 0 is printed.
    printf("%d ", Link_symbol_table::should_override(symbol, 3, elf::STT_OBJECT, 0, &o.libb, &c, &b,
                                                     false));
    // The next answer depends on both marks: the symbol is seen in a regular object, and that
    // reference is weak. The answer changes to 1.
    symbol->set_seen_in_regular();
    symbol->set_undef_binding(elf::STB_WEAK);
    printf("%d ", Link_symbol_table::should_override(symbol, 3, elf::STT_OBJECT, 0, &o.libb, &c, &b,
                                                     false));
    // Once something needs the library its definition is as good as any other, so the answer goes
    // back to 0. The three calls share one symbol and must stay in this order.
    o.liba.set_is_needed();
    printf("%d | ", Link_symbol_table::should_override(symbol, 3, elf::STT_OBJECT, 0, &o.libb, &c,
                                                       &b, false));
    // SO: the same library's default version replaces its unversioned
    // definition.
    Link_symbol* so = symbol_in_state(&table, "so", 2, &o.a, &o.libb);
    // The existing and the incoming definition both belong to libb.so. The calls differ in the
    // last argument alone, which says whether the new one is the default version.
    printf("%d %d\n",
           Link_symbol_table::should_override(so, 2, elf::STT_OBJECT, 0, &o.libb, &c, &b, true),
           Link_symbol_table::should_override(so, 2, elf::STT_OBJECT, 0, &o.libb, &c, &b, false));
  });
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, "0 1 0 | 1 0\n");
}

TEST(SymbolResolution, OneDefinitionRuleCandidates) {
  Run_result result = run_with_target(
      [] {
        Objects o;
        Link_symbol_table table(nullptr);
        Link_symbol* symbol = symbol_in_state(&table, "_Z1fv", 1, &o.a, &o.liba, 0x10, 4);
        // symbol_in_state makes data objects, so the type is set to a function by hand before the
        // second definition arrives.
        symbol->set_type(elf::STT_FUNC);
        // Two weak definitions are normal for inline functions. This one differs from the first in
        // size, 8 against 4, which makes the pair worth checking later.
        table.resolve_definition(symbol, definition_in_state(1, &o.b, &o.libb, 0x30, 8));
        // This pair has the same sizes and values but a plain name and the type of a data object,
        // and it must leave no candidates.
        Link_symbol* plain = symbol_in_state(&table, "f", 1, &o.a, &o.liba, 0x10, 4);
        table.resolve_definition(plain, definition_in_state(1, &o.b, &o.libb, 0x30, 8));
        for (const auto& entry : table.odr_candidates())
          for (const auto& location : entry.second)
            printf("%s %s %u %llu\n", entry.first.c_str(), std::get<0>(location)->name().c_str(),
                   std::get<1>(location), static_cast<unsigned long long>(std::get<2>(location)));
      },
      [](General_options& options) { options.detect_odr_violations.value = true; });
  EXPECT_EQ(result.err, "");
  // Sorted by object address; both locations are there.
  EXPECT_NE(result.out.find("_Z1fv a.o 1 16\n"), std::string::npos) << result.out;
  // The values are printed in decimal: 0x10 of a.o is 16 and 0x30 of b.o is 48.
  EXPECT_NE(result.out.find("_Z1fv b.o 1 48\n"), std::string::npos) << result.out;
  // The two searches would accept extra lines, so the length is compared as well to rule out
  // entries for "f".
  EXPECT_EQ(result.out.size(), std::string("_Z1fv a.o 1 16\n_Z1fv b.o 1 48\n").size());
}

TEST(SymbolResolution, OverrideKeepsTheRing) {
  Run_result result = run_with_target([] {
    Objects o;
    Link_symbol_table table(nullptr);
    Link_symbol* x = symbol_in_state(&table, "x", 4, &o.a, &o.liba);
    Link_symbol* y = symbol_in_state(&table, "y", 5, &o.a, &o.liba);
    // The two calls close a ring, x to y and back to x, so an override can start at either symbol
    // and reach the other.
    table.set_weak_alias_next(x, y);
    table.set_weak_alias_next(y, x);
    Link_symbol_definition definition = definition_in_state(0, &o.b, &o.libb, 0x44, 12);
    // The low two bits of other hold the visibility and the rest the remaining flags: 4 << 2 | 3
    // is 19, which reads back as visibility 3 and nonvis 4.
    definition.other = 0x4 << 2 | elf::STV_PROTECTED;
    table.override(x, definition);
    for (Link_symbol* s : {x, y})
      printf("%s %s %u %u %d %d\n", s->name(), s->object()->name().c_str(), s->value(),
             s->symsize(), s->visibility(), s->nonvis());
  });
  EXPECT_EQ(result.err, "");
  // Only x was passed to override, yet y shows the same object, value 0x44 = 68 and size 12,
  // although it began as a weak reference.
  EXPECT_EQ(result.out, "x b.o 68 12 3 4\ny b.o 68 12 3 4\n");
}

TEST(SymbolResolution, InconsistentOverridesAreInternalErrors) {
  // Each case breaks one rule that the override functions check, and the message names the
  // function that must notice it.
  struct Case {
    std::function<void(Link_symbol_table*, Objects*)> body;
    const char* message;
  } cases[] = {
      {[](Link_symbol_table* table, Objects* o) {
         Link_symbol* constant = table->enter_symbol("k", nullptr);
         constant->set_source(Link_symbol::constant);
         // The source of the symbol is a constant and not an object, and override_base accepts no
         // such symbol.
         Link_symbol_table::override_base(constant, definition_in_state(0, &o->b, &o->libb));
       },
       "override_base, at script/resolve.cc:42"},
      {[](Link_symbol_table* table, Objects* o) {
         Link_symbol* symbol = symbol_in_state(table, "v", 0, &o->a, &o->liba);
         // A symbol that already has a version cannot take a definition with a different one.
         symbol->set_version("V1");
         Link_symbol_definition definition = definition_in_state(0, &o->b, &o->libb);
         definition.version = "V2";
         Link_symbol_table::override_base(symbol, definition);
       },
       "override_version, at script/resolve.cc:28"},
      {[](Link_symbol_table* table, Objects* o) {
         Link_symbol* x = symbol_in_state(table, "x", 4, &o->a, &o->liba);
         // The symbol claims to have weak aliases, but no ring was set up for override to follow.
         x->set_has_weak_alias();
         table->override(x, definition_in_state(0, &o->b, &o->libb));
       },
       "override, at script/resolve.cc:102"},
      {[](Link_symbol_table* table, Objects* o) {
         Link_symbol* x = symbol_in_state(table, "x", 4, &o->a, &o->liba);
         Link_symbol special;
         // A special symbol can replace only a symbol of the same name.
         special.set_name("other");
         Link_symbol_table::override_base_with_special(x, &special);
       },
       "override_base_with_special, at script/resolve.cc:934"},
      {[](Link_symbol_table* table, Objects* o) {
         Link_symbol* x = symbol_in_state(table, "x", 4, &o->a, &o->liba);
         Link_symbol special;
         special.set_name("x");
         special.set_source(Link_symbol::constant);
         // A special symbol must not come with a PLT offset of its own; its name and source are
         // valid here, so this is what fails.
         special.set_plt_offset(8);
         Link_symbol_table::override_base_with_special(x, &special);
       },
       "override_base_with_special, at script/resolve.cc:990"},
  };
  for (const Case& c : cases) {
    // An internal error ends the run with status 1, so each case gets a run with its own objects
    // and table.
    Run_result result = run_with_target([&] {
      Objects o;
      Link_symbol_table table(nullptr);
      c.body(&table, &o);
    });
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, std::string("bund: internal error in ") + c.message + "\n");
  }
}

TEST(SymbolResolution, OverrideWithSpecial) {
  Run_result result = run_with_target([] {
    Objects o;
    Link_symbol_table table(nullptr);
    Link_symbol* x = symbol_in_state(&table, "x", 5, &o.a, &o.liba);
    // The existing symbol is protected and the special one below is hidden, so the result shows
    // which visibility wins.
    x->set_visibility(elf::STV_PROTECTED);
    Link_symbol special;
    // The name is taken from x because override_base_with_special stops with an internal error
    // when the names differ.
    special.set_name(x->name());
    special.set_version("V9");
    special.set_source(Link_symbol::constant);
    special.set_binding(elf::STB_GLOBAL);
    special.set_type(elf::STT_FUNC);
    special.set_visibility(elf::STV_HIDDEN);
    special.set_nonvis(1);
    special.set_needs_dynamic_value();
    special.set_predefined();
    Link_symbol_table::override_base_with_special(x, &special);
    printf("%d %s %d %d %d %d %d%d%d%d%d\n", x->source(), x->version(), x->type(), x->binding(),
           x->visibility(), x->nonvis(), x->seen_in_regular(), x->needs_dynamic_value(),
           x->predefined(), x->undef_binding_recorded(), x->undef_binding_weak());
  });
  EXPECT_EQ(result.err, "");
  // The source is now 3, a constant, and the hidden visibility, 2, replaces the protected one as
  // the stricter of the two. The last five ones show that x is marked as seen in a regular object,
  // that both marks of the special symbol were taken over, and that the weak binding of the old
  // reference was recorded.
  EXPECT_EQ(result.out, "3 V9 2 1 2 1 11111\n");
}

}  // namespace
}  // namespace varn
