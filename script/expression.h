// Script expressions: a tree of nodes that the grammar builds bottom-up and
// that layout evaluates, often several times, to a 64-bit value relative to
// an output section (or absolute), with whether the value is final yet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "core/varn.h"

namespace varn {

class Link_symbol_table;
class Output_layout;
class Output_section;

// What kept an evaluation from being valid: the first section or symbol
// whose value was not known yet where the expression was evaluated.
struct Eval_unknown {
  enum Kind { none = 0, section = 1, symbol = 2 };
  Kind kind = none;
  std::string name;

  // Records the first unknown only: that is where the value went missing.
  void note(Kind what, const std::string& what_name) {
    if (kind != none) return;
    kind = what;
    name = what_name;
  }
};

// Reports, as an error naming the section or symbol, why an evaluation that
// had to be final was not.
void report_unknown_value(const Eval_unknown& unknown);

// The record of one evaluation, built on the stack by the entries below.
struct Eval_context {
  const Link_symbol_table* symtab;
  const Output_layout* layout;
  bool check_assertions;
  bool is_dot_available;
  uint64_t dot_value;
  // The section the dot value is relative to; null: absolute.
  Output_section* dot_section;
  // Out: the section the result is relative to (null: absolute); may be null.
  Output_section** result_section_pointer;
  // In/out: raised to the alignment a section-relative result keeps; may be null.
  uint64_t* result_alignment_pointer;
  // Out, for a plain symbol reference: the symbol's type, visibility and the
  // other bits of its st_other; each may be null.
  unsigned char* type_pointer;
  unsigned char* vis_pointer;
  unsigned char* nonvis_pointer;
  // Out: false when a value needed is not known yet; never null inside value.
  bool* is_valid_pointer;
  // Out: what was not known; never null inside value.
  Eval_unknown* unknown;
};

// The deepest tree a script may build, in operators from the root to the
// deepest leaf.  Every walk over a tree (evaluation, printing, marking
// symbols, destruction) recurses once per level, so the reader refuses a
// deeper tree while it builds it; a walk of the deepest tree then takes
// under 1 MiB of stack, even in a sanitizer build.  Scripts people write
// nest tens of levels.
constexpr int max_expression_depth = 1000;

// The most nodes a walk over one tree may visit.  A tree that does not
// share has no more nodes than its text has terms, but a node that two
// trees share (the origin or length of a region) is walked once per use,
// so regions built each from the one before twice over would double the
// walk with every line; the reader refuses such a tree too.
constexpr uint64_t max_expression_nodes = 10000000;

// The root of every node.  A node owns its operands.  A node that two trees
// use (the origin of a memory region, an operand used twice) is shared
// through share() and freed by the last release(); never delete a node
// directly.
class Expression {
 protected:
  virtual ~Expression() = default;

 public:
  Expression() = default;
  Expression(const Expression&) = delete;
  Expression& operator=(const Expression&) = delete;

  // Adds an owner; returns the node.
  Expression* share() {
    ++references_;
    return this;
  }
  // Drops one owner of E (which may be null); the last one frees the tree.
  static void release(Expression* e) {
    if (e != nullptr && --e->references_ == 0) delete e;
  }

  // Operators from this node to its deepest leaf (0 for a leaf), and the
  // nodes a walk over it visits (shared ones once per use), fixed when the
  // node is made.
  int depth() const { return depth_; }
  uint64_t walk_size() const { return walk_size_; }

  // Writes the node in script syntax, without a newline.
  virtual void print(FILE* out) const = 0;
  // The node's value; reached only through the entries below.
  virtual uint64_t value(const Eval_context* context) = 0;
  // Marks every symbol the tree names as really referenced.
  virtual void flag_named_symbols(Link_symbol_table*) const {}

  // Evaluates the tree.  Every out pointer may be null except as noted.
  // The value is valid only when every operand it used was; UNKNOWN, when
  // given, receives what was not known yet.
  uint64_t eval_maybe_dot(const Link_symbol_table* symtab, const Output_layout* layout,
                          bool check_assertions, bool is_dot_available, uint64_t dot_value,
                          Output_section* dot_section, Output_section** result_section,
                          uint64_t* result_alignment, unsigned char* type, unsigned char* vis,
                          unsigned char* nonvis, bool* is_valid, Eval_unknown* unknown = nullptr);
  // With the dot available, where the value must be final: one that is not
  // is reported naming what was not known, and *IS_VALID (when given) is
  // cleared so that the caller keeps what it had.  With
  // IS_SECTION_DOT_ASSIGNMENT an absolute result is made relative to
  // DOT_SECTION.
  uint64_t eval_at_dot(const Link_symbol_table* symtab, const Output_layout* layout,
                       bool check_assertions, uint64_t dot_value, Output_section* dot_section,
                       Output_section** result_section, uint64_t* result_alignment,
                       bool is_section_dot_assignment, bool* is_valid = nullptr);
  // Without the dot (memory-region origins and lengths); a value that is not
  // final is reported like eval_at_dot's.
  uint64_t eval_without_dot(const Link_symbol_table* symtab, const Output_layout* layout,
                            bool check_assertions, bool* is_valid = nullptr);

 protected:
  // For the operator nodes: one level above their deepest operand, and
  // one node more than their operands' walks (absent operands of a partly
  // built tree count as leaves).  The size stops growing past the bound,
  // so that it cannot wrap.
  void set_depth_above(std::initializer_list<const Expression*> operands) {
    int deepest = 0;
    uint64_t size = 1;
    for (const Expression* operand : operands) {
      if (operand == nullptr) continue;
      if (operand->depth_ > deepest) deepest = operand->depth_;
      size += operand->walk_size_;
    }
    depth_ = deepest + 1;
    walk_size_ = size > max_expression_nodes ? max_expression_nodes + 1 : size;
  }

 private:
  int references_ = 1;
  int depth_ = 0;
  uint64_t walk_size_ = 1;
};

// A node named by an expression: "." gives the location counter, anything
// else a symbol reference holding exactly LENGTH bytes of NAME.
Expression* make_name_expression(const char* name, size_t length);

class Unary_expression : public Expression {
 protected:
  // Out of line: the parser's clean-up of partly built trees uses it too.
  ~Unary_expression() override;

 public:
  explicit Unary_expression(Expression* arg) : arg_(arg) { set_depth_above({arg}); }
  void flag_named_symbols(Link_symbol_table* symtab) const override;

 protected:
  Expression* arg() const { return arg_; }

 private:
  Expression* arg_;
};

class Binary_expression : public Expression {
 protected:
  ~Binary_expression() override {
    Expression::release(left_);
    Expression::release(right_);
  }

 public:
  Binary_expression(Expression* left, Expression* right) : left_(left), right_(right) {
    set_depth_above({left, right});
  }
  void flag_named_symbols(Link_symbol_table* symtab) const override;

  // Both operands evaluated, left first, each with its own result section
  // and alignment.
  struct Operands {
    uint64_t left = 0;
    uint64_t right = 0;
    Output_section* left_section = nullptr;
    Output_section* right_section = nullptr;
    uint64_t left_alignment = 0;
    uint64_t right_alignment = 0;
  };

 protected:
  Expression* left() const { return left_; }
  Expression* right() const { return right_; }
  Operands eval_operands(const Eval_context* context) const;
  // "(a OP b)" and "NAME(a, b)".
  void print_infix(FILE* out, const char* op) const;
  void print_function(FILE* out, const char* name) const;

 private:
  Expression* left_;
  Expression* right_;
};

class Trinary_expression : public Expression {
 protected:
  ~Trinary_expression() override {
    Expression::release(arg1_);
    Expression::release(arg2_);
    Expression::release(arg3_);
  }

 public:
  Trinary_expression(Expression* arg1, Expression* arg2, Expression* arg3)
      : arg1_(arg1), arg2_(arg2), arg3_(arg3) {
    set_depth_above({arg1, arg2, arg3});
  }
  void flag_named_symbols(Link_symbol_table* symtab) const override;

 protected:
  Expression* arg1() const { return arg1_; }
  Expression* arg2() const { return arg2_; }
  Expression* arg3() const { return arg3_; }

 private:
  Expression* arg1_;
  Expression* arg2_;
  Expression* arg3_;
};

// A node that reads a property of an output section by name.
class Section_expression : public Expression {
 public:
  Section_expression(const char* section_name, size_t length)
      : section_name_(section_name, length) {}

  void print(FILE* out) const override;
  uint64_t value(const Eval_context* context) override;

  const std::string& section_name() const { return section_name_; }

 protected:
  // The value of a section that exists.
  virtual uint64_t section_value(const Eval_context* context, Output_section* section) = 0;
  // The value of a section that the SECTIONS clause plans but has not made;
  // IS_PLACED tells whether the clause has placed it yet.
  virtual uint64_t planned_section_value(const Eval_context* context, uint64_t address,
                                         uint64_t load_address, uint64_t addralign, uint64_t size,
                                         bool is_placed) = 0;
  // Marks the evaluation not valid: the section has no place yet.
  void note_unplaced(const Eval_context* context) const;
  // "ADDR", "LOADADDR", "SIZEOF" or "ALIGNOF".
  virtual const char* keyword_text() const = 0;

 private:
  std::string section_name_;
};

// Leaves.

class Integer_expression : public Expression {
 public:
  explicit Integer_expression(uint64_t value) : value_(value) {}
  void print(FILE* out) const override;
  uint64_t value(const Eval_context* context) override;

 private:
  uint64_t value_;
};

class Symbol_expression : public Expression {
 public:
  Symbol_expression(const char* name, size_t length) : name_(name, length) {}
  void print(FILE* out) const override;
  uint64_t value(const Eval_context* context) override;
  void flag_named_symbols(Link_symbol_table* symtab) const override;
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

class Dot_expression : public Expression {
 public:
  void print(FILE* out) const override;
  uint64_t value(const Eval_context* context) override;
};

class Defined_expression : public Expression {
 public:
  Defined_expression(const char* name, size_t length) : name_(name, length) {}
  void print(FILE* out) const override;
  uint64_t value(const Eval_context* context) override;

 private:
  std::string name_;
};

class Constant_expression : public Expression {
 public:
  enum Constant { CONSTANT_MAXPAGESIZE = 0, CONSTANT_COMMONPAGESIZE = 1 };
  explicit Constant_expression(int constant) : constant_(constant) {}
  void print(FILE* out) const override;
  uint64_t value(const Eval_context* context) override;

 private:
  int constant_;
};

class Sizeof_headers_expression : public Expression {
 public:
  void print(FILE* out) const override;
  uint64_t value(const Eval_context* context) override;
};

// Unary operators, one class each.
#define VARN_UNARY_EXPRESSION(class_name)                 \
  class class_name : public Unary_expression {            \
   public:                                                \
    using Unary_expression::Unary_expression;             \
    void print(FILE* out) const override;                 \
    uint64_t value(const Eval_context* context) override; \
  };
VARN_UNARY_EXPRESSION(Unary_minus)
VARN_UNARY_EXPRESSION(Unary_logical_not)
VARN_UNARY_EXPRESSION(Unary_bitwise_not)
VARN_UNARY_EXPRESSION(Absolute_expression)
#undef VARN_UNARY_EXPRESSION

class Segment_start_expression : public Unary_expression {
 public:
  // DEFAULT_VALUE is the address used unless an option gives the segment's.
  Segment_start_expression(const char* segment_name, size_t length, Expression* default_value)
      : Unary_expression(default_value), segment_name_(segment_name, length) {}
  void print(FILE* out) const override;
  uint64_t value(const Eval_context* context) override;

 private:
  std::string segment_name_;
};

class Assert_expression : public Unary_expression {
 public:
  Assert_expression(Expression* condition, const char* message, size_t length)
      : Unary_expression(condition), message_(message, length) {}
  void print(FILE* out) const override;
  uint64_t value(const Eval_context* context) override;

 private:
  std::string message_;
};

// Binary operators, one class each.
#define VARN_BINARY_EXPRESSION(class_name)                \
  class class_name : public Binary_expression {           \
   public:                                                \
    using Binary_expression::Binary_expression;           \
    void print(FILE* out) const override;                 \
    uint64_t value(const Eval_context* context) override; \
  };
VARN_BINARY_EXPRESSION(Binary_mult)
VARN_BINARY_EXPRESSION(Binary_div)
VARN_BINARY_EXPRESSION(Binary_mod)
VARN_BINARY_EXPRESSION(Binary_add)
VARN_BINARY_EXPRESSION(Binary_sub)
VARN_BINARY_EXPRESSION(Binary_lshift)
VARN_BINARY_EXPRESSION(Binary_rshift)
VARN_BINARY_EXPRESSION(Binary_eq)
VARN_BINARY_EXPRESSION(Binary_ne)
VARN_BINARY_EXPRESSION(Binary_le)
VARN_BINARY_EXPRESSION(Binary_ge)
VARN_BINARY_EXPRESSION(Binary_lt)
VARN_BINARY_EXPRESSION(Binary_gt)
VARN_BINARY_EXPRESSION(Binary_bitwise_and)
VARN_BINARY_EXPRESSION(Binary_bitwise_xor)
VARN_BINARY_EXPRESSION(Binary_bitwise_or)
VARN_BINARY_EXPRESSION(Binary_logical_and)
VARN_BINARY_EXPRESSION(Binary_logical_or)
VARN_BINARY_EXPRESSION(Max_expression)
VARN_BINARY_EXPRESSION(Min_expression)
// Left: the value to align; right: the alignment.
VARN_BINARY_EXPRESSION(Align_expression)
#undef VARN_BINARY_EXPRESSION

class Trinary_cond : public Trinary_expression {
 public:
  using Trinary_expression::Trinary_expression;
  void print(FILE* out) const override;
  uint64_t value(const Eval_context* context) override;
};

// Section properties.
#define VARN_SECTION_EXPRESSION(class_name)                                                  \
  class class_name : public Section_expression {                                             \
   public:                                                                                   \
    using Section_expression::Section_expression;                                            \
                                                                                             \
   protected:                                                                                \
    uint64_t section_value(const Eval_context* context, Output_section* section) override;   \
    uint64_t planned_section_value(const Eval_context* context, uint64_t address,            \
                                   uint64_t load_address, uint64_t addralign, uint64_t size, \
                                   bool is_placed) override;                                 \
    const char* keyword_text() const override;                                               \
  };
VARN_SECTION_EXPRESSION(Addr_expression)
VARN_SECTION_EXPRESSION(Loadaddr_expression)
VARN_SECTION_EXPRESSION(Sizeof_expression)
VARN_SECTION_EXPRESSION(Alignof_expression)
#undef VARN_SECTION_EXPRESSION

}  // namespace varn
