/*
 * Exercises how the linker's symbol table stores symbols and how script assignments, PROVIDE and
 * version scripts change them. The first tests set fields on a symbol or a test object and read
 * them back, or match the message printed when a precondition fails. The script tests fill a
 * table, often through object_symbol, call define_script_symbol and print describe lines, and the
 * captured text is then compared with exact strings. Those strings depend on the format in
 * describe, the fixed value in object_symbol and the file and line numbers in the error messages.
 * Tables and objects are local to a body, while target_32 is shared between runs.
 */
#include "script/symtab.h"

#include <gtest/gtest.h>

#include <string>

#include "core/elf_constants.h"
#include "script/version_script.h"
#include "support/link_run.h"
#include "support/test_relobj.h"

namespace varn {
namespace {

using ::testing::ExitedWithCode;

// Among non-default visibilities the smaller number wins, and 0 gives way to whatever it meets.
// For example, have 3 merged with 2 gives 2, have 2 merged with 3 stays 2, and have 0 merged with
// 3 becomes 3.
TEST(LinkSymbol, VisibilityMerging) {
  // Rows: the symbol's visibility; columns: the merged one.
  const unsigned char expected[4][4] = {
      {0, 1, 2, 3},  // default takes any non-default visibility
      {1, 1, 1, 1},  // internal beats everything
      {2, 1, 2, 2},  // hidden yields only to internal
      {3, 1, 2, 3},  // protected yields to internal and hidden
  };
  for (unsigned char have = 0; have < 4; ++have)
    for (unsigned char merged = 0; merged < 4; ++merged) {
      Link_symbol symbol;
      // The other bits are set first, so that a visibility setter which overwrote them would show
      // up in the last check of the loop.
      symbol.set_nonvis(0x15);
      symbol.set_visibility(have);
      symbol.override_visibility(merged);
      EXPECT_EQ(symbol.visibility(), expected[have][merged]) << int(have) << " " << int(merged);
      EXPECT_EQ(symbol.nonvis(), 0x15);
    }
}

// The record has three states: nothing recorded, weak and strong. It moves from weak to strong but
// not back, so the order of the calls here matters: the final weak call has to come after the
// global one to show that it is ignored.
TEST(LinkSymbol, UndefinedBindingKeepsFirstStrongRecord) {
  Link_symbol symbol;
  EXPECT_FALSE(symbol.undef_binding_recorded());
  symbol.set_undef_binding(elf::STB_WEAK);
  EXPECT_TRUE(symbol.undef_binding_recorded());
  EXPECT_TRUE(symbol.undef_binding_weak());
  // A weak record may be replaced, a strong one stays.
  symbol.set_undef_binding(elf::STB_GLOBAL);
  EXPECT_FALSE(symbol.undef_binding_weak());
  symbol.set_undef_binding(elf::STB_WEAK);
  EXPECT_FALSE(symbol.undef_binding_weak());
}

TEST(LinkSymbol, InfoAndOtherBytes) {
  Link_symbol symbol;
  symbol.set_type(elf::STT_FUNC);
  symbol.set_binding(elf::STB_GNU_UNIQUE);
  EXPECT_EQ(symbol.type(), elf::STT_FUNC);
  EXPECT_EQ(symbol.binding(), elf::STB_GNU_UNIQUE);
  // ELF keeps type and binding together in one st_info byte, so a change of type must leave the
  // binding as it was.
  symbol.set_type(elf::STT_TLS);
  EXPECT_EQ(symbol.binding(), elf::STB_GNU_UNIQUE);
  // All ones stands for "no offset yet", for the PLT and the GOT alike, because 0 would be a
  // usable offset.
  EXPECT_EQ(symbol.plt_offset(), -1U);
  EXPECT_FALSE(symbol.has_plt_offset());
  EXPECT_EQ(symbol.got_offsets().got_type, -1U);
  // Chained GOT entries belong to the symbol: a leak check sees them freed.
  symbol.got_offsets().next = new Link_symbol::Got_offset{1, 2, 3, new Link_symbol::Got_offset};
}

// A lookup of an unknown name, with or without a version, returns null and must not put the name
// into the pool either, so the pool count stays 0.
TEST(LinkSymbolTable, LookupNeverAdds) {
  Link_symbol_table table(nullptr);
  EXPECT_EQ(table.lookup("never_pooled"), nullptr);
  EXPECT_EQ(table.lookup("never_pooled", "V1"), nullptr);
  EXPECT_EQ(table.name_pool().count(), 0u);
}

TEST(LinkSymbolTable, ForcedLocalOnce) {
  Link_symbol_table table(nullptr);
  Link_symbol constant;
  constant.set_source(Link_symbol::constant);
  Link_symbol undefined;
  // A fresh symbol has no definition, so the request is ignored. The constant below is accepted,
  // and asking twice still lists it once.
  table.mark_forced_local(&undefined);
  EXPECT_FALSE(undefined.forced_local());
  table.mark_forced_local(&constant);
  table.mark_forced_local(&constant);
  EXPECT_TRUE(constant.forced_local());
  EXPECT_EQ(table.forced_local_symbols(), (std::vector<Link_symbol*>{&constant}));
}

// EXPECT_EXIT runs its block in a child process, so setting invocation_name there does not reach
// the other tests. The expected text pins the function name, file and line number that the check
// reports, so a change to any of them in the header has to be repeated here.
TEST(LinkSymbolDeathTest, ObjectAndIndexOnlyForObjectSymbols) {
  EXPECT_EXIT(
      {
        invocation_name = "bund";
        Link_symbol symbol;
        symbol.set_source(Link_symbol::constant);
        (void)symbol.object();
      },
      ExitedWithCode(1), "^bund: internal error in object, at script/symtab.h:130\n$");
  // A new symbol does not come from an object, so it has no section index to give, and asking for
  // one ends the process instead of returning a value.
  EXPECT_EXIT(
      {
        invocation_name = "bund";
        Link_symbol symbol;
        bool is_ordinary;
        (void)symbol.shndx(&is_ordinary);
      },
      ExitedWithCode(1), "^bund: internal error in shndx, at script/symtab.h:165\n$");
}

TEST(TestRelobjDeathTest, AnswersFromItsTable) {
  varn_test::Test_relobj object(
      "crt.o", {{".text", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_EXECINSTR, 0x24, 16, 0, ""},
                {".bss", elf::SHT_NOBITS, elf::SHF_ALLOC | elf::SHF_WRITE, 8, 4, 0, ""}});
  // Two sections are listed but the count is 3, because ELF reserves index 0 for the null section.
  // The list therefore starts at index 1: .text is 1 and .bss is 2.
  EXPECT_EQ(object.shnum(), 3u);
  EXPECT_EQ(object.get_section_name(1), ".text");
  EXPECT_EQ(object.get_section_size(1), 0x24u);
  EXPECT_EQ(object.section_addralign(1), 16u);
  EXPECT_EQ(object.get_section_type(2), elf::SHT_NOBITS);
  EXPECT_EQ(object.section_flags(2), elf::SHF_ALLOC | elf::SHF_WRITE);
  EXPECT_FALSE(object.is_section_included(1));
  // Nothing has placed the section in an output section, which shows as an offset of all ones
  // rather than 0, a valid offset.
  EXPECT_EQ(object.output_section_offset(1), ~uint64_t{0});
  EXPECT_EQ(object.input_file()->input_argument()->just_symbols, 0);

  Link_symbol global;
  object.set_local_symbol_count(3);
  // A null global still takes a slot, so the total is 3 locals + 2 globals = 5. global_symbol
  // counts from the first global, not from the start of the whole symbol table, which makes 0 and
  // 1 the valid arguments and 2 the first one past the end.
  object.add_global_symbol(nullptr);
  object.add_global_symbol(&global);
  EXPECT_EQ(object.local_symbol_total(), 3u);
  EXPECT_EQ(object.symbol_count(), 5u);
  EXPECT_EQ(object.global_symbol(0), nullptr);
  EXPECT_EQ(object.global_symbol(1), &global);
  EXPECT_EXIT(
      {
        invocation_name = "bund";
        object.global_symbol(2);
      },
      ExitedWithCode(1), "^bund: internal error in global_symbol, at core/object.h:2250\n$");
}

// Script symbols: the definition of a script or defsym assignment.

using varn_test::Run_result;
using varn_test::Test_relobj;
using varn_test::Test_section;

varn_test::Info_target target_32(&varn_test::info_target_32);

// A symbol NAME defined (or referenced) by OBJECT.
Link_symbol* object_symbol(Link_symbol_table* table, const char* name, Object* object,
                           unsigned int shndx, unsigned char binding = elf::STB_GLOBAL,
                           const char* version = nullptr) {
  // A non-null version enters the symbol under the pair of name and version; a null one gives the
  // plain, unversioned entry.
  Link_symbol* symbol = table->enter_symbol(name, version);
  symbol->set_source(Link_symbol::from_object);
  symbol->set_object(object, shndx, true);
  symbol->set_binding(binding);
  symbol->set_type(elf::STT_OBJECT);
  // The value 0x40 marks a symbol that no script has touched: describe prints it as val=64, while
  // a script definition prints val=0.
  symbol->set_value(0x40);
  symbol->set_symsize(4);
  // The object's dynamic flag is read here, once, so a test must call set_dynamic on the object
  // before it creates symbols from it.
  if (object->is_dynamic())
    symbol->set_seen_in_dynamic();
  else
    symbol->set_seen_in_regular();
  return symbol;
}

// The single section gets index 1, since 0 is the null section. That is why the tests pass shndx 1
// for a defined symbol and SHN_UNDEF for a mere reference.
std::vector<Test_section> one_data_section() {
  return {{".data", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_WRITE, 8, 4, 0, ""}};
}

// A line describing SYMBOL: source, value, visibility and the flags that
// the definition sets.
std::string describe(const Link_symbol* symbol) {
  // Null is a valid result of define_script_symbol, meaning that PROVIDE defined nothing, so it
  // has its own text.
  if (symbol == nullptr) return "none";
  char text[200];
  // The source prints as a number: 0 for a symbol from an object, 3 for a script constant. An
  // absent version prints as nothing after the @, so "a@" is an unversioned symbol. Flags appear
  // only when set, in this fixed order, and the expected strings rely on it.
  snprintf(text, sizeof text, "%s@%s src=%d val=%u vis=%d bind=%d%s%s%s%s%s", symbol->name(),
           symbol->version() != nullptr ? symbol->version() : "", symbol->source(), symbol->value(),
           symbol->visibility(), symbol->binding(), symbol->seen_in_regular() ? " regular" : "",
           symbol->real_reference() ? " real" : "", symbol->forced_local() ? " local" : "",
           symbol->is_default_version() ? " default" : "",
           symbol->is_forwarder() ? " forwarder" : "");
  return text;
}

// Bodies print what they find, and the caller compares the captured output, error text and status.
// A body that ends in an internal error can thus be tested like the others.
Run_result run_with_target(const std::function<void()>& body,
                           const varn_test::Option_setup& setup = {}) {
  return varn_test::run_linked(setup, body, &target_32);
}

// The second argument of define_script_symbol asks for PROVIDE behaviour and the third for hidden
// visibility. A plain assignment creates the symbol if the table lacks it. The hidden one gets
// vis=2 but is not forced local here, unlike a hidden assignment over an existing global.
TEST(ScriptSymbols, PlainAssignmentMakesAConstant) {
  Run_result result = run_with_target([] {
    Link_symbol_table table(nullptr);
    Link_symbol* a = table.define_script_symbol("a", false, false);
    Link_symbol* h = table.define_script_symbol("h", false, true);
    printf("%s\n%s\n", describe(a).c_str(), describe(h).c_str());
    printf("%d %d\n", table.lookup("a") == a, table.lookup("h") == h);
    printf("%d\n", static_cast<int>(table.forced_local_symbols().size()));
  });
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out,
            "a@ src=3 val=0 vis=0 bind=1 regular real\n"
            "h@ src=3 val=0 vis=2 bind=1 regular real\n"
            "1 1\n"
            "0\n");
}

TEST(ScriptSymbols, ProvideDefinesOnlyWhatIsReferencedAndUndefined) {
  Run_result result = run_with_target([] {
    Link_symbol_table table(nullptr);
    Test_relobj regular("a.o", one_data_section());
    Test_relobj shared("libx.so", one_data_section());
    shared.set_dynamic();
    // Not in the table at all: nothing is defined, nothing is added.
    std::string absent = describe(table.define_script_symbol("absent", true, false));
    printf("%s %d\n", absent.c_str(), table.lookup("absent") == nullptr);
    // Defined by a regular object: left alone.
    Link_symbol* defined = object_symbol(&table, "defined", &regular, 1);
    // The definition runs in its own statement because C++ leaves the order in which function
    // arguments are evaluated open; inside the printf, describe could read the symbol before the
    // call.
    std::string provided_defined = describe(table.define_script_symbol("defined", true, false));
    printf("%s | %s\n", provided_defined.c_str(), describe(defined).c_str());
    // Referenced and undefined: overridden in place.
    Link_symbol* referenced = object_symbol(&table, "referenced", &regular, elf::SHN_UNDEF);
    Link_symbol* provided = table.define_script_symbol("referenced", true, false);
    printf("%d %s\n", provided == referenced, describe(provided).c_str());
    // Defined only by a dynamic object: PROVIDE overrides it; PROVIDE_HIDDEN
    // only when a regular object refers to it.
    Link_symbol* dynamic = object_symbol(&table, "dynamic", &shared, 1);
    // No regular object has mentioned the symbol yet, so this prints "none". The same call after
    // set_seen_in_regular defines it with vis=2 and forces it local.
    printf("%s\n", describe(table.define_script_symbol("dynamic", true, true)).c_str());
    dynamic->set_seen_in_regular();
    printf("%s\n", describe(table.define_script_symbol("dynamic", true, true)).c_str());
    // Without hidden, the definition in a shared object is overridden even though no regular
    // object refers to it. The definition itself adds the regular flag, since object_symbol set
    // only the dynamic one.
    Link_symbol* plain = object_symbol(&table, "plain", &shared, 1);
    bool same = table.define_script_symbol("plain", true, false) == plain;
    printf("%d %s\n", same, describe(plain).c_str());
  });
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out,
            "none 1\n"
            "none | defined@ src=0 val=64 vis=0 bind=1 regular\n"
            "1 referenced@ src=3 val=0 vis=0 bind=1 regular\n"
            "none\n"
            "dynamic@ src=3 val=0 vis=2 bind=1 regular local\n"
            "1 plain@ src=3 val=0 vis=0 bind=1 regular\n");
}

TEST(ScriptSymbols, HiddenAssignmentForcesAGlobalLocal) {
  auto body = [] {
    Link_symbol_table table(nullptr);
    Test_relobj regular("a.o", one_data_section());
    Link_symbol* global = object_symbol(&table, "g", &regular, 1);
    Link_symbol* defined = table.define_script_symbol("g", false, true);
    printf("%d %s %zu\n", defined == global, describe(defined).c_str(),
           table.forced_local_symbols().size());
  };
  Run_result result = run_with_target(body);
  EXPECT_EQ(result.out, "1 g@ src=3 val=0 vis=2 bind=1 regular local 1\n");
  // The second run uses a fresh table with relocatable output. The symbol still becomes hidden,
  // but it is not forced local and the list stays empty.
  Run_result relocatable =
      run_with_target(body, [](General_options& o) { o.relocatable.value = true; });
  EXPECT_EQ(relocatable.out, "1 g@ src=3 val=0 vis=2 bind=1 regular 0\n");
}

// Version trees for the version tests: V1 exports "exported" and "ver*",
// and everything else is local.
void add_version_script(Version_script_info* info) {
  // Passing null starts a new list and passing a list extends it. The appended pattern is reached
  // through globals, so the return value of the second call can be dropped. The numbers are the
  // string lengths and must be changed together with the patterns.
  Version_expression_list* globals =
      info->add_version_expression(nullptr, "exported", 8, Version_script_info::LANGUAGE_C, false);
  info->add_version_expression(globals, "ver*", 4, Version_script_info::LANGUAGE_C, false);
  Version_expression_list* locals =
      info->add_version_expression(nullptr, "*", 1, Version_script_info::LANGUAGE_C, false);
  info->register_version_node("V1", 2, info->new_version_tree(globals, locals), nullptr);
  // finalize comes after the version node is registered and before a table uses the script.
  info->finalize();
}

TEST(ScriptSymbols, VersionScriptGivesVersionsAndLocals) {
  Run_result result = run_with_target([] {
    Version_script_info info;
    add_version_script(&info);
    Link_symbol_table table(&info);
    Link_symbol* exported = table.define_script_symbol("exported", false, false);
    printf("%s\n", describe(exported).c_str());
    // V1 is the default version, so the versioned and the bare name lead to the same record.
    printf("%d %d\n", table.lookup("exported", "V1") == exported,
           table.lookup("exported") == exported);
    // The name matches only the local "*" pattern, so the symbol gets no version and is forced
    // local. Its visibility stays 0: a version script hides it through the local flag, not through
    // STV_HIDDEN.
    Link_symbol* hidden = table.define_script_symbol("internal", false, false);
    printf("%s\n", describe(hidden).c_str());
    // Forcing it again does not list it twice.
    table.mark_forced_local(hidden);
    printf("%zu\n", table.forced_local_symbols().size());
  });
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out,
            "exported@V1 src=3 val=0 vis=0 bind=1 regular real default\n"
            "1 1\n"
            "internal@ src=3 val=0 vis=0 bind=1 regular real local\n"
            "1\n");
}

TEST(ScriptSymbols, DefaultVersionOverAnUnversionedSymbol) {
  Run_result result = run_with_target([] {
    Version_script_info info;
    add_version_script(&info);
    Link_symbol_table table(&info);
    Test_relobj regular("a.o", one_data_section());
    // An unversioned reference is replaced in place: the new record takes
    // the versioned entry, the reference becomes the same constant.
    Link_symbol* reference = object_symbol(&table, "ver_ref", &regular, elf::SHN_UNDEF);
    Link_symbol* defined = table.define_script_symbol("ver_ref", false, false);
    // Two separate records remain: V1 leads to the new one and the bare name still leads to the
    // old reference. Both now print as the same V1 constant, and neither carries the default flag
    // that a name new to the table received in the test before.
    printf("%d %d %d\n", defined != reference, table.lookup("ver_ref", "V1") == defined,
           table.lookup("ver_ref") == reference);
    printf("%s\n%s\n", describe(defined).c_str(), describe(reference).c_str());
  });
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out,
            "1 1 1\n"
            "ver_ref@V1 src=3 val=0 vis=0 bind=1 regular real\n"
            "ver_ref@V1 src=3 val=0 vis=0 bind=1 regular\n");
}

TEST(ScriptSymbols, DefaultVersionResolvesTheUnversionedDefinition) {
  Run_result result = run_with_target([] {
    Version_script_info info;
    add_version_script(&info);
    Link_symbol_table table(&info);
    Test_relobj first("a.o", one_data_section());
    Test_relobj second("b.o", one_data_section());
    // The versioned symbol is referenced, the unversioned one defined.
    Link_symbol* versioned =
        object_symbol(&table, "ver_x", &first, elf::SHN_UNDEF, elf::STB_GLOBAL, "V1");
    Link_symbol* unversioned = object_symbol(&table, "ver_x", &second, 1);
    unversioned->set_seen_in_dynamic();
    Link_symbol* defined = table.define_script_symbol("ver_x", false, false);
    // Here both entries existed beforehand, so the versioned record takes the definition and the
    // unversioned one becomes a forwarder to it. A lookup of the bare name returns the versioned
    // record. The forwarder keeps its old source and value, src=0 and val=64, so code that holds a
    // pointer to it has to go through forwarder_target.
    printf("%d %d %d\n", defined == versioned, table.lookup("ver_x") == versioned,
           table.forwarder_target(unversioned) == versioned);
    printf("%s\n%s\n", describe(versioned).c_str(), describe(unversioned).c_str());
  });
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out,
            "1 1 1\n"
            "ver_x@V1 src=3 val=0 vis=0 bind=1 regular real default\n"
            "ver_x@ src=0 val=64 vis=0 bind=1 regular forwarder\n");
}

TEST(ScriptSymbols, GarbageCollectionMarksWhatDynamicObjectsSee) {
  auto body = [](bool with_collector) {
    Version_script_info info;
    add_version_script(&info);
    Link_symbol_table table(&info);
    Garbage_collection gc;
    if (with_collector) table.set_garbage_collection(&gc);
    Test_relobj first("a.o", one_data_section());
    Test_relobj second("b.o", one_data_section());
    object_symbol(&table, "ver_y", &first, 1, elf::STB_WEAK, "V1");
    object_symbol(&table, "ver_y", &second, 1)->set_seen_in_dynamic();
    table.define_script_symbol("ver_y", false, false);
    for (const auto& id : gc.worklist()) printf("%s %u\n", id.first->name().c_str(), id.second);
  };
  // The option alone does not install a collector. With the option on and no collector set on the
  // table, marking ends in an internal error, which the second run expects.
  auto gc_on = [](General_options& o) { o.gc_sections.value = true; };
  EXPECT_EQ(run_with_target([&] { body(true); }, gc_on).out, "b.o 1\n");
  Run_result no_collector = run_with_target([&] { body(false); }, gc_on);
  EXPECT_EQ(no_collector.status, 1);
  EXPECT_EQ(no_collector.err, "bund: internal error in gc_mark_symbol, at script/symtab.cc:661\n");
}

TEST(ScriptSymbols, WeakAliasesReceiveTheDefinition) {
  Run_result result = run_with_target([] {
    Link_symbol_table table(nullptr);
    Test_relobj regular("a.o", one_data_section());
    Link_symbol* x = object_symbol(&table, "x", &regular, elf::SHN_UNDEF);
    Link_symbol* y = object_symbol(&table, "y", &regular, elf::SHN_UNDEF, elf::STB_WEAK);
    // The two aliases form a ring, x to y and back to x, so starting from either one reaches the
    // other. Only x is defined by name below, and y receives the same constant through the ring.
    table.set_weak_alias_next(x, y);
    table.set_weak_alias_next(y, x);
    table.define_script_symbol("x", true, false);
    printf("%s\n%s\n", describe(x).c_str(), describe(y).c_str());
    // Both symbols print bind=1 after the definition, so the weakness of the original reference to
    // y survives only in the undefined-binding record: 0 for x, 1 for y.
    printf("%d %d\n", x->undef_binding_weak(), y->undef_binding_weak());
  });
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out,
            "x@ src=3 val=0 vis=0 bind=1 regular\n"
            "y@ src=3 val=0 vis=0 bind=1 regular\n"
            "0 1\n");
}

// The first two target values are the word size and the big-endian flag. The size is checked
// first, in define_as_constant, and the byte order one step later, in do_define_as_constant, so
// the two targets fail in different functions.
TEST(ScriptSymbols, OnlyTheThirtyTwoBitLittleEndianForm) {
  static const Target_info info64 = {64, false, 62, 8, false, 0x1000, 0x1000, 0, 0};
  static const Target_info info_big = {32, true, 20, 4, false, 0x1000, 0x1000, 0, 0};
  static varn_test::Info_target target64(&info64);
  static varn_test::Info_target target_big(&info_big);
  auto body = [] {
    Link_symbol_table table(nullptr);
    table.define_script_symbol("x", false, false);
  };
  Run_result wide = varn_test::run_linked(body, &target64);
  EXPECT_EQ(wide.status, 1);
  EXPECT_EQ(wide.err, "bund: internal error in define_as_constant, at script/symtab.cc:2063\n");
  Run_result big = varn_test::run_linked(body, &target_big);
  EXPECT_EQ(big.status, 1);
  EXPECT_EQ(big.err, "bund: internal error in do_define_as_constant, at script/symtab.cc:2108\n");
  // get_sized_symbol makes its own size check, reached here directly with a bare symbol and no
  // table.
  Run_result sized = varn_test::run_linked(
      [] {
        Link_symbol symbol;
        Link_symbol_table::get_sized_symbol(&symbol);
      },
      &target64);
  EXPECT_EQ(sized.err, "bund: internal error in get_sized_symbol, at script/symtab.cc:2090\n");
}

TEST(ScriptSymbols, DefinedAndCommonIndexes) {
  Run_result result = run_with_target([] {
    Test_relobj regular("a.o", one_data_section());
    struct Case {
      unsigned int shndx;
      bool is_ordinary;
    } cases[] = {{0, true},
                 {1, true},
                 {0, false},
                 {elf::SHN_ABS, false},
                 {elf::SHN_COMMON, false},
                 {0xff02, false},
                 {0xff03, false},
                 {0xff02, true}};
    // The digits come out as 01110001. Ordinary index 0 is undefined, while a non-ordinary 0 and
    // SHN_ABS count as defined. The three common indexes do not. The last case repeats 0xff02 as
    // an ordinary index, where it names a real section and so counts as defined.
    for (const Case& c : cases) {
      Link_symbol symbol;
      symbol.set_source(Link_symbol::from_object);
      symbol.set_object(&regular, c.shndx, c.is_ordinary);
      printf("%d", symbol.is_defined());
    }
    Link_symbol undefined;
    Link_symbol segment;
    segment.set_source(Link_symbol::in_output_segment);
    printf(" %d%d\n", undefined.is_defined(), segment.is_defined());
    // This prints 1110: SHN_COMMON, 0xff02 and 0xff03 are common indexes for this target, and
    // SHN_ABS is not.
    printf("%d%d%d%d\n", Link_symbol_table::is_common_section_index(elf::SHN_COMMON),
           Link_symbol_table::is_common_section_index(0xff02),
           Link_symbol_table::is_common_section_index(0xff03),
           Link_symbol_table::is_common_section_index(elf::SHN_ABS));
  });
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, "01110001 01\n1110\n");
}

// With demangling on, a mangled C++ name is spelled out and a name that is not mangled passes
// through unchanged. The second run leaves the option at its default and gets the raw name back.
TEST(ScriptSymbols, PrintableNames) {
  Run_result result =
      varn_test::run_linked([](General_options& o) { o.demangle_enabled = 1; },
                            [] {
                              printf("%s|%s\n", printable_symbol_name("_ZN2ns1fEPKc").c_str(),
                                     printable_symbol_name("plain").c_str());
                            });
  EXPECT_EQ(result.out, "ns::f(char const*)|plain\n");
  Run_result off =
      varn_test::run_linked([] { printf("%s\n", printable_symbol_name("_ZN2ns1fEPKc").c_str()); });
  EXPECT_EQ(off.out, "_ZN2ns1fEPKc\n");
}

}  // namespace
}  // namespace varn
