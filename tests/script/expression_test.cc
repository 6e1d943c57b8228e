// Expression trees: names, printed forms, ownership and the values of the
// operators.
#include "script/expression.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/elf_constants.h"
#include "options/options.h"
#include "script/sections_fixture.h"
#include "support/link_run.h"
#include "support/test_target.h"

namespace {

using namespace varn;
using varn_test::printed;

// The new node belongs to the caller until it is handed to a parent node, which then releases it
// with itself, or to a Tree.
Expression* integer(uint64_t value) { return new Integer_expression(value); }
Expression* symbol(const char* name) { return make_name_expression(name, strlen(name)); }

// Frees the tree when the test ends.
struct Tree {
  // Takes over one ownership of the tree. Giving the same pointer to a second Tree without share()
  // would release it twice.
  explicit Tree(Expression* e) : e(e) {}
  ~Tree() { Expression::release(e); }
  Expression* e;
};

// A name becomes the dot node only when its given length is 1 and that byte is a dot. ".abc" with
// length 1 is therefore the dot, while ".." and ".x" with length 2 are ordinary symbols.
TEST(ExpressionTree, NamesGiveDotOrSymbolNodes) {
  struct Case {
    const char* name;
    size_t length;
    bool is_dot;
  } cases[] = {{".", 1, true},
               {"..", 2, false},
               {".x", 2, false},
               {"x", 1, false},
               // Only LENGTH bytes count; the text need not end there.
               {".abc", 1, true},
               {"abc", 2, false}};
  for (const Case& c : cases) {
    Tree tree(make_name_expression(c.name, c.length));
    EXPECT_EQ(dynamic_cast<Dot_expression*>(tree.e) != nullptr, c.is_dot) << c.name;
    // For symbols the printed form also proves that the length was respected: "abc" with length 2
    // prints as "ab".
    if (!c.is_dot) {
      EXPECT_EQ(printed(tree.e), std::string(c.name, c.length));
    }
  }
}

// Integers print in hexadecimal, and unary, binary and conditional nodes put parentheses around
// themselves, so the text shows the tree's nesting without precedence rules. Named nodes take a
// pointer and a length, which must match the literal. The table's raw pointers are owned by nobody
// until the loop wraps them.
TEST(ExpressionTree, PrintedForms) {
  struct Case {
    Expression* tree;
    const char* text;
  } cases[] = {
      {integer(0), "0x0"},
      {integer(0xdeadbeefcafe), "0xdeadbeefcafe"},
      {symbol("."), "."},
      {new Defined_expression("sym", 3), "DEFINED(sym)"},
      {new Constant_expression(0), "CONSTANT(MAXPAGESIZE)"},
      {new Constant_expression(1), "CONSTANT(COMMONPAGESIZE)"},
      {new Sizeof_headers_expression(), "SIZEOF_HEADERS"},
      {new Addr_expression(".text", 5), "ADDR(.text)"},
      {new Loadaddr_expression(".data", 5), "LOADADDR(.data)"},
      {new Sizeof_expression(".bss", 4), "SIZEOF(.bss)"},
      {new Alignof_expression(".tdata", 6), "ALIGNOF(.tdata)"},
      {new Unary_minus(symbol("a")), "(- a)"},
      {new Unary_logical_not(symbol("a")), "(! a)"},
      {new Unary_bitwise_not(symbol("a")), "(~ a)"},
      {new Binary_add(symbol("a"), new Unary_minus(symbol("b"))), "(a + (- b))"},
      {new Binary_mult(symbol("a"), symbol("b")), "(a * b)"},
      {new Binary_div(symbol("a"), symbol("b")), "(a / b)"},
      {new Binary_mod(symbol("a"), symbol("b")), "(a % b)"},
      {new Binary_sub(symbol("a"), symbol("b")), "(a - b)"},
      {new Binary_lshift(symbol("a"), symbol("b")), "(a << b)"},
      {new Binary_rshift(symbol("a"), symbol("b")), "(a >> b)"},
      {new Binary_eq(symbol("a"), symbol("b")), "(a == b)"},
      {new Binary_ne(symbol("a"), symbol("b")), "(a != b)"},
      {new Binary_le(symbol("a"), symbol("b")), "(a <= b)"},
      {new Binary_ge(symbol("a"), symbol("b")), "(a >= b)"},
      {new Binary_lt(symbol("a"), symbol("b")), "(a < b)"},
      {new Binary_gt(symbol("a"), symbol("b")), "(a > b)"},
      {new Binary_bitwise_and(symbol("a"), symbol("b")), "(a & b)"},
      {new Binary_bitwise_xor(symbol("a"), symbol("b")), "(a ^ b)"},
      {new Binary_bitwise_or(symbol("a"), symbol("b")), "(a | b)"},
      {new Binary_logical_and(symbol("a"), symbol("b")), "(a && b)"},
      {new Binary_logical_or(symbol("a"), symbol("b")), "(a || b)"},
      {new Max_expression(symbol("a"), integer(1)), "MAX(a, 0x1)"},
      {new Min_expression(symbol("a"), integer(1)), "MIN(a, 0x1)"},
      {new Align_expression(symbol("."), integer(8)), "ALIGN(., 0x8)"},
      {new Trinary_cond(symbol("a"), integer(1), integer(2)), "(a ? 0x1 : 0x2)"},
      {new Absolute_expression(symbol(".")), "ABSOLUTE(.)"},
      {new Assert_expression(new Binary_eq(symbol("a"), integer(0)), "text", 4),
       "ASSERT((a == 0x0), text)"},
      {new Segment_start_expression(".text", 5, integer(0x1000)),
       "SEGMENT_START(\".text\", 0x1000)"},
  };
  for (const Case& c : cases) {
    // Releases this row's tree at the end of the iteration, also when the comparison fails.
    Tree tree(c.tree);
    EXPECT_EQ(printed(tree.e), c.text);
  }
}

TEST(ExpressionTree, SharedNodesAndAbsentOperands) {
  // A node used twice (as DATA_SEGMENT_ALIGN uses its operand) lives until
  // its last owner goes; ASan reports a double free otherwise.
  Expression* shared = integer(0x1000);
  // The align node takes the first ownership of the shared integer, and share() adds a second one
  // for the subtraction. Releasing the root then drops both.
  Tree tree(new Binary_add(new Align_expression(symbol("."), shared),
                           new Binary_sub(shared->share(), integer(1))));
  EXPECT_EQ(printed(tree.e), "(ALIGN(., 0x1000) + (0x1000 - 0x1))");
  // Partly built trees lack operands.
  Expression::release(new Binary_add(nullptr, integer(1)));
  // Release has to cope with null operands in unary, binary and conditional nodes alike.
  Expression::release(new Unary_minus(nullptr));
  Expression::release(new Trinary_cond(integer(1), nullptr, nullptr));
}

// Operators on absolute operands need neither symbols nor a layout.
uint64_t value_of(Expression* e, bool* is_valid = nullptr) {
  // Takes ownership, so the caller's pointer is dead once this function returns.
  Tree tree(e);
  bool valid = false;
  // The arguments after the two null tables are: do not check assertions, dot is available, dot is
  // 0x400, and dot has no section. The null results are ones this helper does not ask for; only
  // validity is collected.
  uint64_t value = tree.e->eval_maybe_dot(nullptr, nullptr, false, true, 0x400, nullptr, nullptr,
                                          nullptr, nullptr, nullptr, nullptr, &valid);
  if (is_valid != nullptr) *is_valid = valid;
  return value;
}

// Arithmetic is on unsigned 64-bit values and wraps: ~0 + 2 is 1, and ~0 is greater than 1. Shift
// counts are taken modulo 64, so 1 << 65 is 2 and 0x100 >> 68 shifts by 4 and gives 0x10. Aligning
// rounds up to a multiple, including one that is not a power of two (25 to 24 gives 48), while
// alignment 0 or 1 leaves the value alone. Logical operators yield 0 or 1.
TEST(ExpressionValue, OperatorsOnAbsoluteValues) {
  struct Case {
    Expression* tree;
    uint64_t value;
  } cases[] = {
      {new Binary_mult(integer(6), integer(7)), 42},
      {new Binary_div(integer(7), integer(2)), 3},
      {new Binary_mod(integer(7), integer(4)), 3},
      {new Binary_add(integer(~0ull), integer(2)), 1},
      {new Binary_sub(integer(1), integer(2)), ~0ull},
      {new Binary_lshift(integer(1), integer(4)), 16},
      {new Binary_lshift(integer(1), integer(64)), 1},
      {new Binary_lshift(integer(1), integer(65)), 2},
      {new Binary_rshift(integer(1ull << 63), integer(63)), 1},
      {new Binary_rshift(integer(0x100), integer(68)), 0x10},
      {new Binary_eq(integer(3), integer(3)), 1},
      {new Binary_ne(integer(3), integer(3)), 0},
      {new Binary_le(integer(3), integer(3)), 1},
      {new Binary_ge(integer(2), integer(3)), 0},
      {new Binary_lt(integer(~0ull), integer(1)), 0},
      {new Binary_gt(integer(~0ull), integer(1)), 1},
      {new Binary_bitwise_and(integer(0xff0), integer(0x0ff)), 0x0f0},
      {new Binary_bitwise_xor(integer(0xff0), integer(0x0ff)), 0xf0f},
      {new Binary_bitwise_or(integer(0xf00), integer(0x00f)), 0xf0f},
      {new Binary_logical_and(integer(2), integer(0)), 0},
      {new Binary_logical_and(integer(2), integer(3)), 1},
      {new Binary_logical_or(integer(0), integer(3)), 1},
      {new Binary_logical_or(integer(0), integer(0)), 0},
      {new Unary_minus(integer(1)), ~0ull},
      {new Unary_logical_not(integer(0)), 1},
      {new Unary_logical_not(integer(5)), 0},
      {new Unary_bitwise_not(integer(0)), ~0ull},
      {new Max_expression(integer(3), integer(5)), 5},
      {new Min_expression(integer(3), integer(5)), 3},
      {new Align_expression(integer(0x1001), integer(0x1000)), 0x2000},
      {new Align_expression(integer(0x1000), integer(0x1000)), 0x1000},
      {new Align_expression(integer(0x1001), integer(0)), 0x1001},
      {new Align_expression(integer(0x1001), integer(1)), 0x1001},
      {new Align_expression(integer(25), integer(24)), 48},
      {new Align_expression(symbol("."), integer(0x100)), 0x400},
      {new Trinary_cond(integer(1), integer(10), integer(20)), 10},
      {new Trinary_cond(integer(0), integer(10), integer(20)), 20},
      {new Absolute_expression(symbol(".")), 0x400},
      {new Binary_add(symbol("."), integer(4)), 0x404},
  };
  for (const Case& c : cases) {
    // Printed before the evaluation, because value_of() frees the tree and the text is still
    // needed for a failure message.
    std::string text = printed(c.tree);
    EXPECT_EQ(value_of(c.tree), c.value) << text;
  }
}

// An align node reports an alignment besides its value. One that is not a power of two is lowered
// to the nearest power below, so 24 reports 16. ABSOLUTE and the chosen branch of a conditional
// pass their operand's alignment on.
TEST(ExpressionValue, AlignmentOfTheResult) {
  struct Case {
    Expression* tree;
    uint64_t alignment;
  } cases[] = {
      {new Align_expression(symbol("."), integer(24)), 16},
      {new Align_expression(symbol("."), integer(0x1000)), 0x1000},
      // An alignment is only ever raised.
      {new Align_expression(symbol("."), integer(2)), 8},
      {new Absolute_expression(new Align_expression(symbol("."), integer(32))), 32},
      {new Trinary_cond(integer(1), new Align_expression(symbol("."), integer(64)), integer(0)),
       64},
      // Binary operators keep an operand's alignment only for a section.
      {new Binary_add(new Align_expression(symbol("."), integer(64)), integer(0)), 8},
  };
  for (const Case& c : cases) {
    Tree tree(c.tree);
    // Starts at 8 so that the table can tell a raised alignment from an untouched one: ALIGN(., 2)
    // has to leave the 8 in place.
    uint64_t alignment = 8;
    bool valid = false;
    tree.e->eval_maybe_dot(nullptr, nullptr, false, true, 0x400, nullptr, nullptr, &alignment,
                           nullptr, nullptr, nullptr, &valid);
    EXPECT_EQ(alignment, c.alignment) << printed(tree.e);
  }
}

}  // namespace

// Evaluation with the run's records published, one child per case.
namespace {
namespace eval {

using varn_test::Sections_fixture;

// Short builders that keep the case tables below readable. They return new nodes, and a builder
// that takes nodes hands them to the node it makes.
Expression* I(uint64_t value) { return new Integer_expression(value); }
Expression* dot() { return make_name_expression(".", 1); }
Expression* sym(const char* name) { return make_name_expression(name, strlen(name)); }
Expression* add(Expression* a, Expression* b) { return new Binary_add(a, b); }
Expression* sub(Expression* a, Expression* b) { return new Binary_sub(a, b); }
Expression* align(Expression* a, Expression* b) { return new Align_expression(a, b); }
Expression* addr(const char* name) { return new Addr_expression(name, strlen(name)); }

// Its page sizes supply the defaults checked below: 0x1000 for both the maximum and the common
// page size.
varn_test::Test_target target;

// What a case can vary about its evaluation. Relocatable output is the default because the
// warnings about section relative operands appear only there.
struct Options {
  bool relocatable = true;
  bool check_assertions = true;
  // When false, evaluate() also withholds the section of dot.
  bool dot_available = true;
  // Runs after the relocatable option was stored, so it may override that as well.
  varn_test::Option_setup setup;
};

// Evaluates the tree MAKE builds at dot 0x1010 in .text (address 0x1000);
// standard output gets "value section alignment valid".
varn_test::Run_result evaluate(const std::function<Expression*(Sections_fixture&)>& make,
                               const Options& options = Options()) {
  return varn_test::run_linked(
      [&](General_options& record) {
        record.relocatable.value = options.relocatable;
        if (options.setup) options.setup(record);
      },
      [&] {
        // Created inside the run, where the options and the target are already in force.
        Sections_fixture f;
        Output_section* text = f.section(".text", elf::SHF_ALLOC | elf::SHF_EXECINSTR);
        text->set_address(0x1000);
        // The builder gets the fixture first, so it can add statements, symbols or PHDRS entries
        // that the expression refers to before the evaluation below.
        Expression* e = f.keep(make(f));
        // These starting values are what gets printed when the evaluation leaves a result alone:
        // "-" for no section, 0x0 for no alignment and 0 for not valid.
        Output_section* section = nullptr;
        uint64_t alignment = 0;
        bool valid = false;
        uint64_t value =
            e->eval_maybe_dot(&f.symtab, &f.layout, options.check_assertions, options.dot_available,
                              0x1010, options.dot_available ? text : nullptr, &section, &alignment,
                              nullptr, nullptr, nullptr, &valid);
        printf("0x%llx %s 0x%llx %d", static_cast<unsigned long long>(value),
               section != nullptr ? section->name() : "-",
               static_cast<unsigned long long>(alignment), valid ? 1 : 0);
      },
      &target);
}

// Both helpers produce the complete line with program name and newline, because the tables compare
// the whole error output. A case with several messages joins them in the order they appear.
std::string warning(const char* text) { return std::string("bund: warning: ") + text + "\n"; }
std::string error(const char* text) { return std::string("bund: error: ") + text + "\n"; }

// One row: a label for failure messages, the builder for the tree, and the exact standard output
// and error text expected.
struct Case {
  const char* label;
  std::function<Expression*(Sections_fixture&)> make;
  const char* out;
  std::string err;
};

// Status 0 is required even for rows that expect an error message. An error in an expression is
// reported, the evaluation goes on with some value, usually 0, and the run still reaches its
// printf.
void check_cases(const std::vector<Case>& cases, const Options& options = Options()) {
  for (const Case& c : cases) {
    varn_test::Run_result result = evaluate(c.make, options);
    EXPECT_EQ(result.status, 0) << c.label << "\n" << result.err;
    EXPECT_EQ(result.out, c.out) << c.label;
    EXPECT_EQ(result.err, c.err) << c.label;
  }
}

// Dot is 0x1010 here, that is offset 0x10 in .text. Adding or subtracting an absolute number keeps
// the section, so dot - 0x10 is 0x1000 in .text. The difference of two values in one section is a
// plain number without a warning, and so is their comparison with ==. Most other mixes drop the
// section and warn: dot + dot gives 0x2020 with no section.
TEST(ExpressionEval, SectionRelativeOperands) {
  // Some rows are less obvious. MAX and MIN keep the section if both operands share it, and take
  // the alignment of the winner; on a tie the larger alignment wins, 16 over 8. Division and
  // modulo by zero report an error and give 0. ALIGN(., dot) aligns to 0x1010 but reports 0x1000,
  // the power of two below it. A failed ASSERT prints its text unchanged, "%s" included, and every
  // ASSERT row returns the value of its condition.
  check_cases({
      {"dot", [](auto&) { return dot(); }, "0x1010 .text 0x0 1", ""},
      {"dot + 4", [](auto&) { return add(dot(), I(4)); }, "0x1014 .text 0x0 1", ""},
      {"4 + dot", [](auto&) { return add(I(4), dot()); }, "0x1014 .text 0x0 1", ""},
      {"dot + dot", [](auto&) { return add(dot(), dot()); }, "0x2020 - 0x0 1",
       warning("binary add applied to section relative value")},
      {"dot - dot", [](auto&) { return sub(dot(), dot()); }, "0x0 - 0x0 1", ""},
      {"dot - 0x10", [](auto&) { return sub(dot(), I(0x10)); }, "0x1000 .text 0x0 1", ""},
      {"0x2000 - dot", [](auto&) { return sub(I(0x2000), dot()); }, "0xff0 - 0x0 1",
       warning("binary sub applied to section relative value")},
      {"dot * 2", [](auto&) { return new Binary_mult(dot(), I(2)); }, "0x2020 - 0x0 1",
       warning("binary mult applied to section relative value")},
      {"dot / 0", [](auto&) { return new Binary_div(dot(), I(0)); }, "0x0 - 0x0 1",
       warning("binary div applied to section relative value") + error("div by zero")},
      {"5 / 0", [](auto&) { return new Binary_div(I(5), I(0)); }, "0x0 - 0x0 1",
       error("div by zero")},
      {"5 % 0", [](auto&) { return new Binary_mod(I(5), I(0)); }, "0x0 - 0x0 1",
       error("mod by zero")},
      {"dot % 16", [](auto&) { return new Binary_mod(dot(), I(16)); }, "0x0 - 0x0 1",
       warning("binary mod applied to section relative value")},
      {"dot << 1", [](auto&) { return new Binary_lshift(dot(), I(1)); }, "0x2020 - 0x0 1",
       warning("binary lshift applied to section relative value")},
      {"dot >> 4", [](auto&) { return new Binary_rshift(dot(), I(4)); }, "0x101 - 0x0 1",
       warning("binary rshift applied to section relative value")},
      {"dot == 0x1010", [](auto&) { return new Binary_eq(dot(), I(0x1010)); }, "0x1 - 0x0 1",
       warning("binary eq applied to section relative value")},
      {"dot == dot", [](auto&) { return new Binary_eq(dot(), dot()); }, "0x1 - 0x0 1", ""},
      {"dot != 0", [](auto&) { return new Binary_ne(dot(), I(0)); }, "0x1 - 0x0 1",
       warning("binary ne applied to section relative value")},
      {"0 <= dot", [](auto&) { return new Binary_le(I(0), dot()); }, "0x1 - 0x0 1",
       warning("binary le applied to section relative value")},
      {"0 >= dot", [](auto&) { return new Binary_ge(I(0), dot()); }, "0x0 - 0x0 1",
       warning("binary ge applied to section relative value")},
      {"dot < 0", [](auto&) { return new Binary_lt(dot(), I(0)); }, "0x0 - 0x0 1",
       warning("binary lt applied to section relative value")},
      {"dot > 0", [](auto&) { return new Binary_gt(dot(), I(0)); }, "0x1 - 0x0 1",
       warning("binary gt applied to section relative value")},
      {"dot & ~0xf", [](auto&) { return new Binary_bitwise_and(dot(), I(~0xfull)); },
       "0x1010 .text 0x0 1", ""},
      {"dot & dot", [](auto&) { return new Binary_bitwise_and(dot(), dot()); }, "0x1010 - 0x0 1",
       warning("binary bitwise_and applied to section relative value")},
      {"1 ^ dot", [](auto&) { return new Binary_bitwise_xor(I(1), dot()); }, "0x1011 .text 0x0 1",
       ""},
      {"dot | dot", [](auto&) { return new Binary_bitwise_or(dot(), dot()); }, "0x1010 - 0x0 1",
       warning("binary bitwise_or applied to section relative value")},
      {"dot && 1", [](auto&) { return new Binary_logical_and(dot(), I(1)); }, "0x1 - 0x0 1",
       warning("binary logical_and applied to section relative value")},
      {"0 || dot", [](auto&) { return new Binary_logical_or(I(0), dot()); }, "0x1 - 0x0 1",
       warning("binary logical_or applied to section relative value")},
      {"-dot", [](auto&) { return new Unary_minus(dot()); }, "0xffffffffffffeff0 - 0x0 1",
       warning("unary minus applied to section relative value")},
      {"!dot", [](auto&) { return new Unary_logical_not(dot()); }, "0x0 - 0x0 1",
       warning("unary logical_not applied to section relative value")},
      {"~dot", [](auto&) { return new Unary_bitwise_not(dot()); }, "0xffffffffffffefef - 0x0 1",
       warning("unary bitwise_not applied to section relative value")},
      {"ABSOLUTE(dot)", [](auto&) { return new Absolute_expression(dot()); }, "0x1010 - 0x0 1", ""},
      {"MAX(dot, 0x1000)", [](auto&) { return new Max_expression(dot(), I(0x1000)); },
       "0x1010 - 0x0 1", warning("max applied to section relative value")},
      {"MIN(dot, 0x1000)", [](auto&) { return new Min_expression(dot(), I(0x1000)); },
       "0x1000 - 0x0 1", warning("min applied to section relative value")},
      {"MIN(dot, dot + 1)", [](auto&) { return new Min_expression(dot(), add(dot(), I(1))); },
       "0x1010 .text 0x0 1", ""},
      {"MAX(ALIGN(., 16), ALIGN(., 32))",
       [](auto&) { return new Max_expression(align(dot(), I(16)), align(dot(), I(32))); },
       "0x1020 .text 0x20 1", ""},
      {"MIN(ALIGN(., 16), ALIGN(., 32))",
       [](auto&) { return new Min_expression(align(dot(), I(16)), align(dot(), I(32))); },
       "0x1010 .text 0x10 1", ""},
      {"MAX(ALIGN(., 16), ALIGN(., 8)) equal",
       [](auto&) { return new Max_expression(align(dot(), I(16)), align(dot(), I(8))); },
       "0x1010 .text 0x10 1", ""},
      {"ALIGN(., 16) + 4", [](auto&) { return add(align(dot(), I(16)), I(4)); },
       "0x1014 .text 0x10 1", ""},
      {"ALIGN(., 0x100)", [](auto&) { return align(dot(), I(0x100)); }, "0x1100 .text 0x100 1", ""},
      {"ALIGN(., dot)", [](auto&) { return align(dot(), dot()); }, "0x1010 .text 0x1000 1",
       warning("aligning to section relative value")},
      {"ALIGN(0x1001, 24)", [](auto&) { return align(I(0x1001), I(24)); }, "0x1008 - 0x10 1", ""},
      {"1 ? dot : 5", [](auto&) { return new Trinary_cond(I(1), dot(), I(5)); },
       "0x1010 .text 0x0 1", ""},
      {"dot ? 5 : dot", [](auto&) { return new Trinary_cond(dot(), I(5), dot()); }, "0x5 - 0x0 1",
       ""},
      {"SEGMENT_START(.text, dot)",
       [](auto&) { return new Segment_start_expression(".text", 5, dot()); }, "0x1010 - 0x0 1", ""},
      {"ASSERT(dot, ok)", [](auto&) { return new Assert_expression(dot(), "ok", 2); },
       "0x1010 .text 0x0 1", ""},
      {"ASSERT(dot - dot, message)",
       [](auto&) { return new Assert_expression(sub(dot(), dot()), "must not be %s", 14); },
       "0x0 - 0x0 1", error("must not be %s")},
      {"DEFINED(x)", [](auto&) { return new Defined_expression("x", 1); }, "0x0 - 0x0 1", ""},
      {"x", [](auto&) { return sym("x"); }, "0x0 - 0x0 1",
       error("undefined symbol 'x' referenced in expression")},
      {"ADDR(.none)", [](auto&) { return addr(".none"); }, "0x0 - 0x0 1",
       error("ADDR called on nonexistent output section '.none'")},
  });
}

// The same operands as above give the same values in a final link but without the section
// warnings. The division by zero is still an error, so only the warnings depend on the kind of
// output.
TEST(ExpressionEval, WarningsOnlyForRelocatableOutput) {
  Options options;
  options.relocatable = false;
  check_cases(
      {
          {"dot + dot", [](auto&) { return add(dot(), dot()); }, "0x2020 - 0x0 1", ""},
          {"MAX(dot, 0)", [](auto&) { return new Max_expression(dot(), I(0)); }, "0x1010 - 0x0 1",
           ""},
          {"-dot", [](auto&) { return new Unary_minus(dot()); }, "0xffffffffffffeff0 - 0x0 1", ""},
          {"dot / 0", [](auto&) { return new Binary_div(dot(), I(0)); }, "0x0 - 0x0 1",
           error("div by zero")},
      },
      options);
}

// With assertions off, ASSERT(0) yields its operand silently. A dot that is not available is an
// error and counts as 0, yet the result is still marked valid.
TEST(ExpressionEval, AssertionsAndDotOnRequest) {
  Options options;
  options.check_assertions = false;
  options.dot_available = false;
  check_cases(
      {
          {"ASSERT(0, no)", [](auto&) { return new Assert_expression(I(0), "no", 2); },
           "0x0 - 0x0 1", ""},
          {"dot", [](auto&) { return dot(); }, "0x0 - 0x0 1",
           error("invalid reference to dot symbol outside of SECTIONS clause")},
      },
      options);
}

TEST(ExpressionEval, OptionsAndTarget) {
  // SEGMENT_START takes the address from the matching option only when that option was given.
  // Ttext was, so .text gets 0x8000 rather than the 0x1000 in the expression; .data and .bss fall
  // back to their own second operand.
  Options text_start;
  text_start.setup = [](General_options& record) {
    record.Ttext.value = 0x8000;
    record.Ttext.was_given = true;
    record.Tdata.value = 0x9000;  // not given: its default stands
  };
  check_cases(
      {
          {"SEGMENT_START(.text)",
           [](auto&) { return new Segment_start_expression(".text", 5, I(0x1000)); },
           "0x8000 - 0x0 1", ""},
          {"SEGMENT_START(.data)",
           [](auto&) { return new Segment_start_expression(".data", 5, I(0x2000)); },
           "0x2000 - 0x0 1", ""},
          {"SEGMENT_START(.bss)",
           [](auto&) { return new Segment_start_expression(".bss", 4, I(0x3000)); },
           "0x3000 - 0x0 1", ""},
          {"MAXPAGESIZE", [](auto&) { return new Constant_expression(0); }, "0x1000 - 0x0 1", ""},
      },
      text_start);

  // A maximum page size from the options replaces the target's 0x1000, and the common page size is
  // not affected by it.
  Options pages;
  pages.setup = [](General_options& record) { record.max_page_size.value = 0x200000; };
  check_cases(
      {
          {"MAXPAGESIZE", [](auto&) { return new Constant_expression(0); }, "0x200000 - 0x0 1", ""},
          {"COMMONPAGESIZE", [](auto&) { return new Constant_expression(1); }, "0x1000 - 0x0 1",
           ""},
      },
      pages);
  // A common page size of 0x10000 exceeds the maximum of 0x1000, and the constant comes out as
  // 0x1000.
  Options large_common;
  large_common.setup = [](General_options& record) { record.common_page_size.value = 0x10000; };
  check_cases({{"COMMONPAGESIZE above MAXPAGESIZE",
                [](auto&) { return new Constant_expression(1); }, "0x1000 - 0x0 1", ""}},
              large_common);
}

// The size is needed before the segments exist, so their number is predicted. With this 32-bit
// target the file header takes 52 bytes (0x34) and each program header 32.
TEST(ExpressionEval, SizeofHeadersCountsTheSegmentsToCome) {
  // Without a script clause nothing is added to the 0x34. A SECTIONS clause without PHDRS counts
  // two load segments: 52 + 2 x 32 = 116, or 0x74. Three PHDRS entries count as three whatever the
  // sections are: 52 + 96 = 148, or 0x94.
  check_cases({
      {"no SECTIONS clause", [](auto&) { return new Sizeof_headers_expression(); }, "0x34 - 0x0 1",
       ""},
      {"SECTIONS without PHDRS",
       [](Sections_fixture& f) {
         f.clause().start_sections();
         return new Sizeof_headers_expression();
       },
       "0x74 - 0x0 1", ""},
      {"three PHDRS entries",
       [](Sections_fixture& f) {
         f.clause().start_sections();
         for (const char* name : {"text", "data", "note"})
           f.clause().ensure_phdrs_elements()->push_back(
               new Phdrs_element(name, strlen(name), elf::PT_LOAD, Phdr_info{}));
         return new Sizeof_headers_expression();
       },
       "0x94 - 0x0 1", ""},
      {"segments already made",
       [](Sections_fixture& f) {
         f.clause().start_sections();
         // From here on the actual segments are counted instead of a prediction. None was made, so
         // only the file header remains.
         f.clause().set_segments_created();
         return new Sizeof_headers_expression();
       },
       "0x34 - 0x0 1", ""},
  });
}

TEST(ExpressionEval, PlannedSectionsAnswerForSectionNodes) {
  // A statement without an output section still records where it went.
  auto plan = [](Sections_fixture& f) {
    // The initializer gives the address 0x3004, no load address and an alignment of 0x100.
    // Placement rounds 0x3004 up to 0x3100, and without a load address LOADADDR answers the same.
    Section_header_info header{f.integer(0x3004), 0, nullptr, f.integer(0x100), nullptr, 0};
    f.statement(".plan", header);
    // create_output_sections() is deliberately not called before this, so the statement is placed
    // without a section. That is why the results below are absolute, with "-" as their section.
    f.set_section_addresses();
  };
  // The builders call plan() before they return the node, because the expression is evaluated as
  // soon as the builder is done. A name that no statement has is an error with value 0, as the
  // last row shows.
  check_cases({
      {"ADDR",
       [&](Sections_fixture& f) {
         plan(f);
         return addr(".plan");
       },
       "0x3100 - 0x0 1", ""},
      {"LOADADDR",
       [&](Sections_fixture& f) {
         plan(f);
         return new Loadaddr_expression(".plan", 5);
       },
       "0x3100 - 0x0 1", ""},
      {"ALIGNOF",
       [&](Sections_fixture& f) {
         plan(f);
         return new Alignof_expression(".plan", 5);
       },
       "0x100 - 0x0 1", ""},
      {"SIZEOF",
       [&](Sections_fixture& f) {
         plan(f);
         return new Sizeof_expression(".plan", 5);
       },
       "0x0 - 0x0 1", ""},
      {"LOADADDR of another",
       [&](Sections_fixture& f) {
         plan(f);
         return new Loadaddr_expression(".other", 6);
       },
       "0x0 - 0x0 1", error("LOADADDR called on nonexistent output section '.other'")},
  });
}

// Statements .code at 0x2000 (0x20 bytes), .vars ALIGN(16) AT(0x8000)
// (0x10 bytes) with their sections placed, and .late whose section has no
// address yet.
void plan_sections(Sections_fixture& f) {
  // Makes a statement body that advances dot by size bytes, which gives the section that size. The
  // inner function runs after this one has returned, so it copies size, while f outlives both.
  auto body = [&f](uint64_t size) {
    return [&f, size](Output_section_definition* d) {
      d->add_element(new Output_section_element_dot_assignment(f.dot_plus(size)));
    };
  };
  // .code covers 0x2000 up to 0x2020. That end is already a multiple of 16, so .vars starts right
  // there at 0x2020; its load address is the separate 0x8000.
  f.statement(".code", varn_test::header_at(f.integer(0x2000)), body(0x20));
  f.statement(".vars", {nullptr, 0, f.integer(0x8000), f.integer(16), nullptr, 0}, body(0x10));
  // Sections first, addresses second: placing assigns the addresses to the sections made here.
  f.create_output_sections();
  f.set_section_addresses();
  // Added after the addresses were set. The second call below gives .late a section, but no
  // placement follows, so its address stays unknown for the tests of validity.
  f.statement(".late", {}, body(4));
  f.create_output_sections();
}

// Turns a builder without arguments into one for evaluate(), with plan_sections() run first. The
// builder is copied because the returned function is called later, inside the run.
template <typename Make>
std::function<Expression*(Sections_fixture&)> planned(Make make) {
  return [make](Sections_fixture& f) {
    plan_sections(f);
    return make();
  };
}

Expression* addr_plus(const char* a, const char* b) { return add(addr(a), addr(b)); }

// ADDR of a placed section is relative to that section: the difference of .code with itself is
// silent, while .vars - .code gives 0x20 with a warning. LOADADDR keeps the section if no AT was
// given and is absolute otherwise, as for .vars at 0x8000.
TEST(ExpressionEval, ExistingSections) {
  // The .late rows end in 0, for not valid. The unknown address counts as 0 meanwhile, so the
  // conditional picks 2 and MAX picks 0x2000, but neither result may be relied on. ABSOLUTE drops
  // the section and not the doubt.
  check_cases({
      {"ADDR(.code)", planned([] { return addr(".code"); }), "0x2000 .code 0x0 1", ""},
      {"ADDR(.code) - ADDR(.code)", planned([] { return sub(addr(".code"), addr(".code")); }),
       "0x0 - 0x0 1", ""},
      {"ADDR(.code) + ADDR(.code)", planned([] { return addr_plus(".code", ".code"); }),
       "0x4000 - 0x0 1", warning("binary add applied to section relative value")},
      {"ADDR(.vars) - ADDR(.code)", planned([] { return sub(addr(".vars"), addr(".code")); }),
       "0x20 - 0x0 1", warning("binary sub applied to section relative value")},
      {"MAX(ADDR(.code), 0x1000)",
       planned([] { return new Max_expression(addr(".code"), I(0x1000)); }), "0x2000 - 0x0 1",
       warning("max applied to section relative value")},
      {"LOADADDR(.code)", planned([] { return new Loadaddr_expression(".code", 5); }),
       "0x2000 .code 0x0 1", ""},
      {"LOADADDR(.vars)", planned([] { return new Loadaddr_expression(".vars", 5); }),
       "0x8000 - 0x0 1", ""},
      {"SIZEOF(.code)", planned([] { return new Sizeof_expression(".code", 5); }), "0x20 - 0x0 1",
       ""},
      {"ALIGNOF(.vars)", planned([] { return new Alignof_expression(".vars", 5); }), "0x10 - 0x0 1",
       ""},
      // A value is valid only when every operand it used is, in whatever
      // place and under whatever operator the unknown one stands.
      {"ADDR(.late)", planned([] { return addr(".late"); }), "0x0 .late 0x0 0", ""},
      {"ADDR(.late) + 1", planned([] { return add(addr(".late"), I(1)); }), "0x1 .late 0x0 0", ""},
      {"1 + ADDR(.late)", planned([] { return add(I(1), addr(".late")); }), "0x1 .late 0x0 0", ""},
      {"ABSOLUTE(ADDR(.late)) + 0x2000",
       planned([] { return add(new Absolute_expression(addr(".late")), I(0x2000)); }),
       "0x2000 - 0x0 0", ""},
      {"ADDR(.late) ? 1 : 2", planned([] { return new Trinary_cond(addr(".late"), I(1), I(2)); }),
       "0x2 - 0x0 0", ""},
      {"MAX(ADDR(.code), ADDR(.late))",
       planned([] { return new Max_expression(addr(".code"), addr(".late")); }), "0x2000 - 0x0 0",
       warning("max applied to section relative value")},
      {"LOADADDR(.late)", planned([] { return new Loadaddr_expression(".late", 5); }),
       "0x0 .late 0x0 0", ""},
      {"ADDR(.code) + ADDR(.vars)", planned([] { return addr_plus(".code", ".vars"); }),
       "0x4020 - 0x0 1", warning("binary add applied to section relative value")},
  });
}

// Without a section and before placement, address and alignment are unknown: the value is computed
// from 0 and marked not valid, with no error message. Compare
// PlannedSectionsAnswerForSectionNodes, where the same kind of statement has been placed and the
// answers are valid.
TEST(ExpressionEval, PlannedSectionsNotYetPlacedAreNotKnown) {
  // .plan has no section and set_section_addresses has not reached it.
  auto plan = [](Sections_fixture& f) {
    f.statement(".plan", varn_test::header_at(f.integer(0x3000)));
  };
  check_cases({
      {"ADDR",
       [&](Sections_fixture& f) {
         plan(f);
         return add(addr(".plan"), I(4));
       },
       "0x4 - 0x0 0", ""},
      {"ALIGNOF",
       [&](Sections_fixture& f) {
         plan(f);
         return new Alignof_expression(".plan", 5);
       },
       "0x0 - 0x0 0", ""},
      // Nothing is in a statement without a section, placed or not.
      {"SIZEOF",
       [&](Sections_fixture& f) {
         plan(f);
         return new Sizeof_expression(".plan", 5);
       },
       "0x0 - 0x0 1", ""},
  });
}

TEST(ExpressionEval, SymbolReferences) {
  // Defines abs as the plain number 0x44 outside any section, and rel inside .code after 8 bytes,
  // so that rel is 0x2008 and belongs to .code.
  auto define = [](Sections_fixture& f) {
    Sections_element_assignment* a =
        new Sections_element_assignment("abs", 3, f.integer(0x44), false, false);
    f.add_element(a);
    Output_section_definition* code =
        f.statement(".code", varn_test::header_at(f.integer(0x2000)), [&f](auto* d) {
          // Has to precede the assignment to rel, since elements are evaluated in order and rel
          // takes the value of dot at its place.
          d->add_element(new Output_section_element_dot_assignment(f.dot_plus(8)));
          d->add_element(
              new Output_section_element_assignment("rel", 3, f.dot_plus(0), false, false));
        });
    // The order of these calls matters: the sections exist before symbols refer to them, and the
    // symbols are in the table before placement computes their values.
    f.create_output_sections();
    f.add_symbols();
    f.set_section_addresses();
    // The lookup works only after add_symbols() has entered the name.
    f.symtab.lookup("abs")->set_type(elf::STT_OBJECT);
    (void)code;
  };
  // A symbol from a section statement stays section relative, and subtracting an absolute one
  // keeps that: 0x2008 - 0x44 is 0x1fc4 in .code. DEFINED gives 1 here, whereas an unknown name
  // gives 0 in SectionRelativeOperands.
  check_cases({
      {"abs",
       [&](Sections_fixture& f) {
         define(f);
         return sym("abs");
       },
       "0x44 - 0x0 1", ""},
      {"rel",
       [&](Sections_fixture& f) {
         define(f);
         return sym("rel");
       },
       "0x2008 .code 0x0 1", ""},
      {"rel - abs",
       [&](Sections_fixture& f) {
         define(f);
         return sub(sym("rel"), sym("abs"));
       },
       "0x1fc4 .code 0x0 1", ""},
      {"DEFINED(rel)",
       [&](Sections_fixture& f) {
         define(f);
         return new Defined_expression("rel", 3);
       },
       "0x1 - 0x0 1", ""},
  });
}

// A bare reference such as "x = y" can hand on the type and visibility of y; an expression around
// the symbol cannot.
TEST(ExpressionEval, TypeAndVisibilityOfPlainReferences) {
  varn_test::Run_result result = varn_test::run_linked(
      [] {
        Sections_fixture f;
        f.add_element(new Sections_element_assignment("y", 1, f.integer(0x10), false, false));
        f.add_symbols();
        f.set_section_addresses();
        Link_symbol* y = f.symtab.lookup("y");
        // Three distinct values, so that a mix-up between the results would show: STT_FUNC is 2,
        // STV_PROTECTED is 3, and the remaining bits are 5.
        y->set_type(elf::STT_FUNC);
        y->set_visibility(elf::STV_PROTECTED);
        y->set_nonvis(5);
        // The same symbol twice, first as a bare name and then inside ABSOLUTE.
        for (Expression* e : {f.name("y"), f.keep(new Absolute_expression(sym("y")))}) {
          // 9 marks a result the evaluation did not write. It must survive in all three places for
          // the wrapped reference.
          unsigned char type = 9, vis = 9, nonvis = 9;
          // Section, alignment and validity are passed as null, which means that the caller does
          // not want them.
          e->eval_maybe_dot(&f.symtab, &f.layout, true, false, 0, nullptr, nullptr, nullptr, &type,
                            &vis, &nonvis, nullptr);
          printf("%d %d %d\n", type, vis, nonvis);
        }
      },
      &target);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, "2 3 5\n9 9 9\n");
}

TEST(ExpressionEval, SizeofHeadersCountsSpecialSections) {
  // Creates one section of 1 byte per name and then overwrites types and flags by position. The
  // first kind therefore belongs to the first name, and there must not be more kinds than
  // sections.
  auto sections = [](Sections_fixture& f, std::vector<std::pair<uint32_t, uint64_t>> kinds,
                     std::vector<const char*> names) {
    for (const char* name : names)
      f.statement(name, {}, [&f](auto* d) {
        d->add_element(new Output_section_element_dot_assignment(f.dot_plus(1)));
      });
    // The loop below indexes the sections made here, so it cannot come earlier.
    f.create_output_sections();
    for (size_t i = 0; i < kinds.size(); ++i) {
      f.layout.sections()[i]->set_type(kinds[i].first);
      f.layout.sections()[i]->set_flags(kinds[i].second);
    }
    return new Sizeof_headers_expression();
  };
  constexpr uint64_t tls = elf::SHF_ALLOC | elf::SHF_TLS;
  // The first row expects two load segments plus one each for notes, TLS and .interp: 52 + 5 x 32
  // = 212, or 0xd4. The two adjacent notes share a segment. The second row has two load segments
  // and one note segment: 52 + 3 x 32 = 148, or 0x94.
  check_cases({
      // note, TLS and .interp: each class once.
      {"note tls interp",
       [&](Sections_fixture& f) {
         return sections(f,
                         {{elf::SHT_NOTE, elf::SHF_ALLOC},
                          {elf::SHT_NOTE, elf::SHF_ALLOC},
                          {elf::SHT_PROGBITS, tls},
                          {elf::SHT_PROGBITS, elf::SHF_ALLOC}},
                         {".note.a", ".note.b", ".tdata", ".interp"});
       },
       "0xd4 - 0x0 1", ""},
      // A TLS note counts as a note; unallocated sections count nothing.
      {"tls note, unallocated interp",
       [&](Sections_fixture& f) {
         return sections(f, {{elf::SHT_NOTE, tls}, {elf::SHT_PROGBITS, 0}},
                         {".note.tls", ".interp"});
       },
       "0x94 - 0x0 1", ""},
  });
}

// .later already has a section when .early refers to it, but no address yet. The assignment to dot
// is then reported and skipped, because a dot computed from an unknown address would misplace
// everything after it.
TEST(ExpressionEval, ForwardReferenceAtDotIsReportedAndLeavesTheDot) {
  varn_test::Run_result result = evaluate([](Sections_fixture& f) {
    f.statement(".early", {}, [&f](auto* d) {
      // Would set dot to 8 if the unknown address were simply taken as 0; the expected final dot
      // of 4 rules that out.
      d->add_element(new Output_section_element_dot_assignment(f.keep(add(addr(".later"), I(8)))));
    });
    f.statement(".later", {}, [&f](auto* d) {
      d->add_element(new Output_section_element_dot_assignment(f.dot_plus(4)));
    });
    // Both sections are made before any is placed, which is what makes this a reference to an
    // unplaced section and not to a nonexistent one.
    f.create_output_sections();
    f.set_section_addresses();
    // .early stays empty at 0, .later follows it.
    return I(f.final_dot);
  });
  EXPECT_EQ(result.status, 0);
  // The 4 is the size of .later alone, starting from 0.
  EXPECT_EQ(result.out, "0x4 - 0x0 1");
  EXPECT_EQ(result.err, error("section '.later' referenced in expression before it is placed"));
}

// A 64-bit big-endian target, for the branches of other target shapes.
const Target_info wide_target_info = {64, true, 62, 8, false, 0x200000, 0x1000, 0xff02, 0xff03};

// The template arguments say 32-bit little-endian, but the record passed to the base says 64-bit
// big-endian. The tests with this target therefore reach code that asks the record at run time and
// does not go by the class type.
class Wide_target : public Sized_target<32, false> {
 public:
  Wide_target() : Sized_target<32, false>(&wide_target_info) {}

 protected:
  // Fills with as many zero bytes as asked for.
  std::string do_code_fill(size_t length) const override { return std::string(length, '\0'); }
  Output_section* do_make_output_section(const char* name, uint32_t type, uint64_t flags) override {
    auto* section = new Output_section(name, flags);
    section->set_type(type);
    return section;
  }
  // A 64-bit ELF relocation keeps the symbol index in the upper half of r_info: 0x0000000500000001
  // refers to symbol 5.
  unsigned int do_reloc_symbol_index(uint64_t r_info, unsigned int) const override {
    return static_cast<unsigned int>(r_info >> 32);
  }
};

Wide_target wide_target;

// Repeats header size, data output and symbol assignment where address size and byte order differ
// from the target used so far.
TEST(ExpressionEval, OtherTargetShapes) {
  varn_test::Run_result headers = varn_test::run_linked(
      [] {
        Sections_fixture f;
        // Makes the header count include the two load segments that a SECTIONS clause without
        // PHDRS is expected to need.
        f.clause().start_sections();
        Expression* e = f.keep(new Sizeof_headers_expression());
        printf("0x%llx", (unsigned long long)e->eval_without_dot(&f.symtab, &f.layout, true));
      },
      &wide_target);
  EXPECT_EQ(headers.out, "0xb0");  // 64 + 56 x 2

  varn_test::Run_result data = varn_test::run_linked(
      [] {
        Sections_fixture f;
        Output_section_definition* d =
            f.statement(".data", varn_test::header_at(f.integer(0x1000)), [&f](auto*) {
              // The data goes through the clause and not the body's argument, so it lands in the
              // statement that is open while this body runs.
              f.clause().add_data(2, true, f.integer(0x1122));
              f.clause().add_data(4, true, f.integer(0x11223344));
              f.clause().add_data(8, false, f.keep(new Unary_minus(I(2))));
              // Bit 31 is set here. The expected upper half is zero, so a 64-bit target must not
              // extend the sign of a 32-bit value.
              f.clause().add_data(8, true, f.integer(0x80000000));
            });
        // Passing the definition ties the section to the statement, which lets the placement below
        // fill it with the statement's data.
        Output_section* section = f.section(".data", elf::SHF_ALLOC, elf::SHT_PROGBITS, d);
        f.set_section_addresses();
        std::string image = Sections_fixture::image_of(section);
        // The loop variable is unsigned because a negative char would be widened and print as more
        // than two digits.
        for (unsigned char c : image) printf("%02x", c);
      },
      &wide_target);
  // The full 64-bit value, most significant byte first.
  EXPECT_EQ(data.out,
            "1122"
            "11223344"
            "fffffffffffffffe"
            "0000000080000000");

  varn_test::Run_result symbol = varn_test::run_linked(
      [] {
        Sections_fixture f;
        Script_assignment assignment("x", 1, false, f.integer(1), false, false);
        // Called directly on an assignment that was not added to the clause. On this target it
        // ends in an internal error, so the run stops with status 1.
        assignment.finalize_maybe_dot(&f.symtab, &f.layout, true, 0, nullptr);
      },
      &wide_target);
  EXPECT_EQ(symbol.status, 1);
  EXPECT_EQ(symbol.err,
            "bund: internal error in finalize_maybe_dot, at script/script-sections.cc:205\n");
}

// Only kinds 0 and 1 have a meaning. Another number is accepted by the constructor and caught when
// the node is used, separately for printing and for evaluation, hence two runs: the first error
// already ends its child.
TEST(ExpressionTree, ConstantOfAnUnknownKind) {
  varn_test::Run_result print = varn_test::run_linked([] {
    Constant_expression constant(7);
    constant.print(stdout);
  });
  EXPECT_EQ(print.status, 1);
  EXPECT_EQ(print.err, "bund: internal error in print, at script/expression.cc:290\n");
  varn_test::Run_result value = varn_test::run_linked([] {
    Tree tree(new Constant_expression(7));
    tree.e->eval_without_dot(nullptr, nullptr, false);
  });
  EXPECT_EQ(value.status, 1);
  EXPECT_EQ(value.err, "bund: internal error in value, at script/expression.cc:275\n");
}
}  // namespace eval
}  // namespace
