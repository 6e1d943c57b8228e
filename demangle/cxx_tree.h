// The C++ demangler's component tree, its constant tables and the parse
// state of one run.  Components come out of a per-run pool; the tree is a
// directed graph (substitutions share subtrees) that nothing owns piecewise.
#pragma once

#include <cstddef>
#include <cstdint>

namespace varn {

// Component kinds; the numbers are relied on by range tests.
enum Cxx_kind : int {
  CK_IDENTIFIER = 0,
  CK_SCOPED = 1,
  CK_LOCAL_ENTITY = 2,
  CK_SIGNED_NAME = 3,
  CK_TEMPLATE_INSTANCE = 4,
  CK_TEMPLATE_PARAM_REF = 5,
  CK_FUNCTION_PARAM_REF = 6,
  CK_CONSTRUCTOR = 7,
  CK_DESTRUCTOR = 8,
  CK_VTABLE_OF = 9,
  CK_VTT_OF = 10,
  CK_CTOR_VTABLE_OF = 11,
  CK_TYPEINFO_OF = 12,
  CK_TYPEINFO_NAME_OF = 13,
  CK_TYPEINFO_FN_OF = 14,
  CK_NONVIRTUAL_THUNK = 15,
  CK_VIRTUAL_THUNK = 16,
  CK_COVARIANT_THUNK = 17,
  CK_JAVA_CLASS_OF = 18,
  CK_GUARD_VARIABLE_OF = 19,
  CK_TLS_INIT_OF = 20,
  CK_TLS_WRAPPER_OF = 21,
  CK_REF_TEMPORARY_OF = 22,
  CK_HIDDEN_ALIAS_OF = 23,
  CK_STD_ABBREV = 24,
  CK_RESTRICT_TYPE = 25,
  CK_VOLATILE_TYPE = 26,
  CK_CONST_TYPE = 27,
  CK_RESTRICT_METHOD = 28,
  CK_VOLATILE_METHOD = 29,
  CK_CONST_METHOD = 30,
  CK_LVALUE_METHOD = 31,
  CK_RVALUE_METHOD = 32,
  CK_VENDOR_QUALIFIED = 33,
  CK_POINTER_TO = 34,
  CK_LVALUE_REF_TO = 35,
  CK_RVALUE_REF_TO = 36,
  CK_COMPLEX_OF = 37,
  CK_IMAGINARY_OF = 38,
  CK_BUILTIN = 39,
  CK_VENDOR_BUILTIN = 40,
  CK_FUNCTION_SIG = 41,
  CK_ARRAY_OF = 42,
  CK_MEMBER_POINTER = 43,
  CK_FIXED_POINT = 44,
  CK_VECTOR_OF = 45,
  CK_PARAM_NODE = 46,
  CK_TARG_NODE = 47,
  CK_TPARAM_OBJECT_OF = 48,
  CK_BRACED_LIST = 49,
  CK_OPERATOR = 50,
  CK_VENDOR_OPERATOR = 51,
  CK_CAST_OP = 52,
  CK_CONVERSION_OP = 53,
  CK_EXPR0 = 54,
  CK_EXPR1 = 55,
  CK_EXPR2 = 56,
  CK_EXPR2_OPERANDS = 57,
  CK_EXPR3 = 58,
  CK_EXPR3_FIRST = 59,
  CK_EXPR3_REST = 60,
  CK_LITERAL_VALUE = 61,
  CK_NEGATIVE_LITERAL = 62,
  CK_VENDOR_EXPR = 63,
  CK_JAVA_RESOURCE = 64,
  CK_JOINED = 65,
  CK_CHAR = 66,
  CK_COUNT_NUMBER = 67,
  CK_DECLTYPE_OF = 68,
  CK_GLOBAL_CTORS = 69,
  CK_GLOBAL_DTORS = 70,
  CK_CLOSURE = 71,
  CK_DEFAULT_ARG_SCOPE = 72,
  CK_UNNAMED_TYPE = 73,
  CK_TRANSACTION_CLONE_OF = 74,
  CK_NON_TRANSACTION_CLONE_OF = 75,
  CK_PACK_EXPANSION = 76,
  CK_ABI_TAGGED = 77,
  CK_TRANSACTION_SAFE = 78,
  CK_CLONE_SUFFIXED = 79,
  CK_NOEXCEPT_SPEC = 80,
  CK_THROW_LIST = 81,
  CK_BINDING = 82,
  CK_MODULE = 83,
  CK_MODULE_PARTITION = 84,
  CK_MODULE_ATTACHED = 85,
  CK_MODULE_INIT_OF = 86,
  CK_KIND_COUNT = 87,
};

// Print classes of builtin types (literals and parameter lists use them).
enum Cxx_print_class : int {
  CXX_PRINT_DEFAULT = 0,
  CXX_PRINT_INT = 1,
  CXX_PRINT_UNSIGNED = 2,
  CXX_PRINT_LONG = 3,
  CXX_PRINT_UNSIGNED_LONG = 4,
  CXX_PRINT_LONG_LONG = 5,
  CXX_PRINT_UNSIGNED_LONG_LONG = 6,
  CXX_PRINT_BOOL = 7,
  CXX_PRINT_FLOATING = 8,
  CXX_PRINT_VOID = 9,
};

struct Cxx_builtin_row {
  const char* name;
  int length;
  const char* java_name;
  int java_length;
  int print_class;
};

struct Cxx_operator_row {
  const char* code;
  const char* name;
  int length;
  int arity;
};

struct Cxx_std_abbrev_row {
  char code;
  const char* short_form;
  int short_length;
  const char* full_form;
  int full_length;
  const char* last_name;  // null when the abbreviation names no class
  int last_name_length;
};

inline constexpr int cxx_builtin_row_count = 34;
inline constexpr int cxx_operator_row_count = 72;
inline constexpr int cxx_std_abbrev_row_count = 7;
extern const Cxx_builtin_row cxx_builtin_rows[cxx_builtin_row_count];
// Sorted by code in byte order, followed by an empty row.
extern const Cxx_operator_row cxx_operator_rows[cxx_operator_row_count + 1];
extern const Cxx_std_abbrev_row cxx_std_abbrev_rows[cxx_std_abbrev_row_count];

struct cxx_component;

// One operand word; which member is live depends on the kind.
union Cxx_operand {
  cxx_component* comp;
  const char* text;
  const Cxx_builtin_row* builtin;
  const Cxx_operator_row* op;
  int number;
};

struct cxx_component {
  int kind;
  int print_guard;
  Cxx_operand left;
  Cxx_operand right;
  // The two flags of a fixed-point type (its right operand).
  int16_t accumulator;
  int16_t saturating;
};

// Operand accessors for the kinds whose operands are components.
inline cxx_component* cxx_left(const cxx_component* c) { return c->left.comp; }
inline cxx_component* cxx_right(const cxx_component* c) { return c->right.comp; }

// Whether C is the operator of the two-character CODE.
inline bool cxx_operator_is(const cxx_component* c, const char* code) {
  return c != nullptr && c->kind == CK_OPERATOR && c->left.op->code[0] == code[0] &&
         c->left.op->code[1] == code[1];
}

// The member-function qualifiers: they print after a parameter list.
inline bool cxx_is_function_qualifier(int kind) {
  return (kind >= CK_RESTRICT_METHOD && kind <= CK_RVALUE_METHOD) || kind == CK_TRANSACTION_SAFE ||
         kind == CK_NOEXCEPT_SPEC || kind == CK_THROW_LIST;
}
inline bool cxx_is_plain_qualifier(int kind) {
  return kind >= CK_RESTRICT_TYPE && kind <= CK_CONST_TYPE;
}

// The parse state of one pass; every counter is a signed 32-bit integer.
struct cxx_parse_state {
  const char* start;
  const char* end;
  int options;
  const char* cursor;
  cxx_component* components;
  int components_used;
  int components_capacity;
  cxx_component** substitutions;
  int substitutions_used;
  int substitutions_capacity;
  cxx_component* last_name;
  int in_expression;
  int in_conversion_type;
  int unresolved_name_grammar;
  int depth;
  // 1 while the name of a reference temporary is read: its discriminators
  // then take only the current form (one digit after a single "_"), so a
  // "_" that starts none is left to close the temporary's number.
  int reference_temporary_name;
  // Characters that re-parses after a checkpoint may still read again.
  int64_t reparse_budget;
  // Levels of the recursive rules now open (see Cxx_nesting), and whether
  // the bound on them was passed, which fails the pass.
  int nesting;
  int too_deep;
};

// The bound on open levels of the rules that can recur (types,
// expressions, encodings, template argument lists): it keeps the parser's
// stack bounded however long the name.  Levels cost characters (each reads
// one before the next opens, except an argument list, whose opening
// character was read just before it), so names within the length limit
// open about one level a character at most and stay far below the bound.
inline constexpr int cxx_max_nesting = 2048;

// One level of the parser's recursion: each rule that can recur opens one
// on entry and gives none when it is not ok().
class Cxx_nesting {
 public:
  explicit Cxx_nesting(cxx_parse_state* st) : st_(st) {
    if (++st_->nesting > cxx_max_nesting) st_->too_deep = 1;
  }
  ~Cxx_nesting() { --st_->nesting; }
  Cxx_nesting(const Cxx_nesting&) = delete;
  Cxx_nesting& operator=(const Cxx_nesting&) = delete;

  bool ok() const { return st_->too_deep == 0; }

 private:
  cxx_parse_state* st_;
};

// Cursor helpers: reading never moves past the end of the string.
inline char cxx_peek(const cxx_parse_state* st, int ahead = 0) {
  return st->end - st->cursor > ahead ? st->cursor[ahead] : '\0';
}
inline void cxx_advance(cxx_parse_state* st, int count) {
  st->cursor = st->end - st->cursor > count ? st->cursor + count : st->end;
}
inline char cxx_next_char(cxx_parse_state* st) {
  char c = cxx_peek(st);
  if (c != '\0') ++st->cursor;
  return c;
}
inline bool cxx_check_char(cxx_parse_state* st, char c) {
  if (cxx_peek(st) != c) return false;
  ++st->cursor;
  return true;
}

// Constructors (a full pool or missing operands give none).
cxx_component* cxx_new_component(cxx_parse_state* st, int kind, cxx_component* left,
                                 cxx_component* right);
cxx_component* cxx_new_identifier(cxx_parse_state* st, const char* text, int length);
cxx_component* cxx_new_std_abbrev(cxx_parse_state* st, const char* text, int length);
cxx_component* cxx_new_builtin(cxx_parse_state* st, const Cxx_builtin_row* row);
cxx_component* cxx_new_operator(cxx_parse_state* st, const Cxx_operator_row* row);
cxx_component* cxx_new_vendor_operator(cxx_parse_state* st, int arity, cxx_component* name);
cxx_component* cxx_new_number_kind(cxx_parse_state* st, int kind, int number);
cxx_component* cxx_new_numbered(cxx_parse_state* st, int kind, cxx_component* sub, int number);
cxx_component* cxx_new_structor(cxx_parse_state* st, int kind, int variant, cxx_component* name);
cxx_component* cxx_new_char(cxx_parse_state* st, char c);
bool cxx_add_substitution(cxx_parse_state* st, cxx_component* c);

const Cxx_operator_row* cxx_find_operator(char first, char second);

// Parser rules shared across the parser's files.
cxx_component* cxx_parse_encoding(cxx_parse_state* st, bool top_level);
cxx_component* cxx_parse_name(cxx_parse_state* st, bool substitution_candidate);
cxx_component* cxx_parse_prefix(cxx_parse_state* st, bool substitution_candidate);
cxx_component* cxx_parse_unqualified_name(cxx_parse_state* st, cxx_component* scope,
                                          cxx_component* module);
cxx_component* cxx_parse_source_name(cxx_parse_state* st);
cxx_component* cxx_parse_template_args(cxx_parse_state* st);
cxx_component* cxx_parse_template_arg(cxx_parse_state* st);
bool cxx_parse_module_names(cxx_parse_state* st, cxx_component** module);
cxx_component* cxx_demangle_template_param(cxx_parse_state* st);
int cxx_demangle_number(cxx_parse_state* st);
// "_" (0) or a base-36 <seq-id> and "_" (id + 1); -1 when malformed.
int cxx_parse_seq_id(cxx_parse_state* st);
int cxx_parse_compact_number(cxx_parse_state* st);
cxx_component* cxx_parse_type(cxx_parse_state* st);
cxx_component* cxx_parse_bare_function_type(cxx_parse_state* st, bool has_return_type);
cxx_component* cxx_parse_parameter_list(cxx_parse_state* st);
cxx_component* cxx_parse_operator_name(cxx_parse_state* st);
cxx_component* cxx_parse_expression(cxx_parse_state* st);
cxx_component* cxx_parse_primary_expression(cxx_parse_state* st);
cxx_component* cxx_parse_special_name(cxx_parse_state* st);

// An expression read with in_expression set (array bounds, decltype, ...).
cxx_component* cxx_parse_expression_flagged(cxx_parse_state* st);

}  // namespace varn
