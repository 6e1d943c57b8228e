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
      symbol.set_nonvis(0x15);
      symbol.set_visibility(have);
      symbol.override_visibility(merged);
      EXPECT_EQ(symbol.visibility(), expected[have][merged]) << int(have) << " " << int(merged);
      EXPECT_EQ(symbol.nonvis(), 0x15);
    }
}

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
  symbol.set_type(elf::STT_TLS);
  EXPECT_EQ(symbol.binding(), elf::STB_GNU_UNIQUE);
  EXPECT_EQ(symbol.plt_offset(), -1U);
  EXPECT_FALSE(symbol.has_plt_offset());
  EXPECT_EQ(symbol.got_offsets().got_type, -1U);
  // Chained GOT entries belong to the symbol (the sanitizer build checks
  // that they are freed).
  symbol.got_offsets().next = new Link_symbol::Got_offset{1, 2, 3, new Link_symbol::Got_offset};
}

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
  table.mark_forced_local(&undefined);
  EXPECT_FALSE(undefined.forced_local());
  table.mark_forced_local(&constant);
  table.mark_forced_local(&constant);
  EXPECT_TRUE(constant.forced_local());
  EXPECT_EQ(table.forced_local_symbols(), (std::vector<Link_symbol*>{&constant}));
}

TEST(LinkSymbolDeathTest, ObjectAndIndexOnlyForObjectSymbols) {
  EXPECT_EXIT(
      {
        invocation_name = "bund";
        Link_symbol symbol;
        symbol.set_source(Link_symbol::constant);
        (void)symbol.object();
      },
      ExitedWithCode(1), "^bund: internal error in object, at script/symtab.h:130\n$");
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
  EXPECT_EQ(object.shnum(), 3u);
  EXPECT_EQ(object.get_section_name(1), ".text");
  EXPECT_EQ(object.get_section_size(1), 0x24u);
  EXPECT_EQ(object.section_addralign(1), 16u);
  EXPECT_EQ(object.get_section_type(2), elf::SHT_NOBITS);
  EXPECT_EQ(object.section_flags(2), elf::SHF_ALLOC | elf::SHF_WRITE);
  EXPECT_FALSE(object.is_section_included(1));
  EXPECT_EQ(object.output_section_offset(1), ~uint64_t{0});
  EXPECT_EQ(object.input_file()->input_argument()->just_symbols, 0);

  Link_symbol global;
  object.set_local_symbol_count(3);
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

}  // namespace
}  // namespace varn
