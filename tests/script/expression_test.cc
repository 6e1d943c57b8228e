// Expression trees: names, printed forms, ownership and the values of the
// operators.
#include "script/expression.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using namespace varn;

std::string printed(const Expression* e) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&buffer, &size);
  e->print(out);
  fclose(out);
  std::string text(buffer, size);
  free(buffer);
  return text;
}

Expression* integer(uint64_t value) { return new Integer_expression(value); }
Expression* symbol(const char* name) { return make_name_expression(name, strlen(name)); }

// Frees the tree when the test ends.
struct Tree {
  explicit Tree(Expression* e) : e(e) {}
  ~Tree() { Expression::release(e); }
  Expression* e;
};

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
    if (!c.is_dot) {
      EXPECT_EQ(printed(tree.e), std::string(c.name, c.length));
    }
  }
}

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
    Tree tree(c.tree);
    EXPECT_EQ(printed(tree.e), c.text);
  }
}

TEST(ExpressionTree, SharedNodesAndAbsentOperands) {
  // A node used twice (as DATA_SEGMENT_ALIGN uses its operand) lives until
  // its last owner goes; ASan reports a double free otherwise.
  Expression* shared = integer(0x1000);
  Tree tree(new Binary_add(new Align_expression(symbol("."), shared),
                           new Binary_sub(shared->share(), integer(1))));
  EXPECT_EQ(printed(tree.e), "(ALIGN(., 0x1000) + (0x1000 - 0x1))");
  // Partly built trees lack operands.
  Expression::release(new Binary_add(nullptr, integer(1)));
  Expression::release(new Unary_minus(nullptr));
  Expression::release(new Trinary_cond(integer(1), nullptr, nullptr));
}

// Operators on absolute operands need neither symbols nor a layout.
uint64_t value_of(Expression* e, bool* is_valid = nullptr) {
  Tree tree(e);
  bool valid = false;
  uint64_t value = tree.e->eval_maybe_dot(nullptr, nullptr, false, true, 0x400, nullptr, nullptr,
                                          nullptr, nullptr, nullptr, nullptr, &valid);
  if (is_valid != nullptr) *is_valid = valid;
  return value;
}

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
    std::string text = printed(c.tree);
    EXPECT_EQ(value_of(c.tree), c.value) << text;
  }
}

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
    uint64_t alignment = 8;
    bool valid = false;
    tree.e->eval_maybe_dot(nullptr, nullptr, false, true, 0x400, nullptr, nullptr, &alignment,
                           nullptr, nullptr, nullptr, &valid);
    EXPECT_EQ(alignment, c.alignment) << printed(tree.e);
  }
}

}  // namespace
