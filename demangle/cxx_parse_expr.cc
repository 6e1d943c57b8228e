// The C++ demangler's expressions, literals, special names, call offsets
// and Java resources.
#include <climits>
#include <cstring>

#include "demangle/cxx_tree.h"
#include "util/char_class.h"

namespace varn {

namespace {

// Reads expressions up to the terminator and chains them as CK_PARAM_NODE cells, the item on the
// left and the next cell on the right. An empty list still yields one cell with two null children,
// so callers can tell "no arguments" from a failed parse, which is null.
cxx_component* parse_expression_list(cxx_parse_state* st, char terminator) {
  if (cxx_check_char(st, terminator)) return cxx_new_component(st, CK_PARAM_NODE, nullptr, nullptr);
  cxx_component* first = nullptr;
  // link is the slot the next cell goes into: first to begin with, then the right child of the
  // newest cell. That keeps source order without walking the chain.
  cxx_component** link = &first;
  do {
    cxx_component* item = cxx_parse_expression_flagged(st);
    if (item == nullptr) return nullptr;
    *link = cxx_new_component(st, CK_PARAM_NODE, item, nullptr);
    if (*link == nullptr) return nullptr;
    link = &(*link)->right.comp;
  } while (!cxx_check_char(st, terminator));
  return first;
}

cxx_component* with_template_args(cxx_parse_state* st, cxx_component* name) {
  if (name == nullptr || cxx_peek(st) != 'I') return name;
  cxx_advance(st, 1);
  return cxx_new_component(st, CK_TEMPLATE_INSTANCE, name, cxx_parse_template_args(st));
}

// sr: a name whose scope is a dependent type.
cxx_component* parse_unresolved_name(cxx_parse_state* st) {
  cxx_advance(st, 2);
  char c = cxx_peek(st);
  cxx_component* scope;
  // For sr1AE1x the newer grammar reads 1A as the scope, skips the E and takes 1x as the member.
  // The older spelling is sr1A1x, whose scope is read as a type. Setting the field to -1 records
  // that the newer reading was used; when it is 0, every scope goes through cxx_parse_type.
  if (st->unresolved_name_grammar != 0 &&
      (char_is_digit(c) || char_is_lower(c) || c == 'C' || c == 'L' || c == 'U')) {
    // The newer grammar ends the qualifiers with E; names of the older one
    // fail with it and are read again from the start.
    st->unresolved_name_grammar = -1;
    scope = cxx_parse_prefix(st, false);
    if (cxx_peek(st) == 'E') cxx_advance(st, 1);
  } else {
    scope = cxx_parse_type(st);
  }
  return with_template_args(st, cxx_parse_unqualified_name(st, scope, nullptr));
}

// fp [cv] [number] _, fpT (this), and fL level p [cv] [number] _: a
// parameter of a function declarator that encloses the innermost one.  The
// level and the parameter's top-level qualifiers are not shown.
cxx_component* parse_function_param(cxx_parse_state* st) {
  bool enclosing = cxx_peek(st, 1) == 'L';
  cxx_advance(st, 2);
  if (enclosing) {
    // The level only has to be present and not negative; its value is dropped. fL0p_ therefore
    // gives the same node as fp_.
    if (cxx_demangle_number(st) < 0 || !cxx_check_char(st, 'p')) return nullptr;
  } else if (cxx_check_char(st, 'T')) {
    // Index 0 is kept for this, which is why ordinary parameters are stored one higher below.
    return cxx_new_number_kind(st, CK_FUNCTION_PARAM_REF, 0);
  }
  // The qualifiers are optional, so the results are ignored, but they are accepted only in the
  // order r, V, K.
  cxx_check_char(st, 'r');
  cxx_check_char(st, 'V');
  cxx_check_char(st, 'K');
  int number = cxx_parse_compact_number(st);
  // INT_MAX is refused because the number + 1 below would overflow. The bare "_" of fp_ counts as
  // 0 and is stored as 1, the first parameter.
  if (number < 0 || number == INT_MAX) return nullptr;
  return cxx_new_number_kind(st, CK_FUNCTION_PARAM_REF, number + 1);
}

// Handles il (no type) and tl (a type, then the list). The type becomes the left child and stays
// null for il, so a null left child there is not an error.
cxx_component* parse_braced_list(cxx_parse_state* st, bool typed) {
  cxx_advance(st, 2);
  cxx_component* type = nullptr;
  if (typed) {
    type = cxx_parse_type(st);
    if (type == nullptr) return nullptr;
  }
  // Two characters must remain: one to start an item or close the list, and one after it.
  if (cxx_peek(st) == '\0' || cxx_peek(st, 1) == '\0') return nullptr;
  return cxx_new_component(st, CK_BRACED_LIST, type, parse_expression_list(st, 'E'));
}

// The node has only two child slots, so the operator goes on the left and both operands sit in a
// CK_EXPR2_OPERANDS node on the right.
cxx_component* make_binary(cxx_parse_state* st, cxx_component* op, cxx_component* left,
                           cxx_component* right) {
  return cxx_new_component(st, CK_EXPR2, op, cxx_new_component(st, CK_EXPR2_OPERANDS, left, right));
}

// Builds EXPR3(op, EXPR3_FIRST(first, EXPR3_REST(second, third))). The third operand may be null,
// as for a new expression without an initializer.
cxx_component* make_ternary(cxx_parse_state* st, cxx_component* op, cxx_component* first,
                            cxx_component* second, cxx_component* third) {
  cxx_component* rest = cxx_new_component(st, CK_EXPR3_REST, second, third);
  return cxx_new_component(st, CK_EXPR3, op, cxx_new_component(st, CK_EXPR3_FIRST, first, rest));
}

cxx_component* parse_unary_operand(cxx_parse_state* st, cxx_component* op) {
  bool suffix = false;
  if (cxx_operator_is(op, "pp") || cxx_operator_is(op, "mm")) {
    // pp_ and mm_ are the prefix forms.
    suffix = !cxx_check_char(st, '_');
  }
  cxx_component* operand;
  if (cxx_operator_is(op, "sP")) {
    operand = cxx_parse_template_args(st);
  } else {
    operand = cxx_parse_expression_flagged(st);
  }
  // The postfix form is marked by an operand pair in place of a plain operand. Both halves point
  // to the same node, so code that walks the tree meets it twice.
  if (suffix) operand = cxx_new_component(st, CK_EXPR2_OPERANDS, operand, operand);
  return cxx_new_component(st, CK_EXPR1, op, operand);
}

// The operator decides what the left operand is: a type for the named casts, an operator for the
// folds fl and fr, a member name for di, and otherwise an expression. In flplT_ the left side is
// pl and the right side is T_.
cxx_component* parse_binary_operands(cxx_parse_state* st, cxx_component* op) {
  cxx_component* left;
  if (cxx_operator_is(op, "cc") || cxx_operator_is(op, "dc") || cxx_operator_is(op, "rc") ||
      cxx_operator_is(op, "sc")) {
    left = cxx_parse_type(st);
  } else if (cxx_operator_is(op, "fl") || cxx_operator_is(op, "fr")) {
    left = cxx_parse_operator_name(st);
  } else if (cxx_operator_is(op, "di")) {
    left = cxx_parse_unqualified_name(st, nullptr, nullptr);
  } else {
    left = cxx_parse_expression_flagged(st);
  }
  cxx_component* right;
  if (cxx_operator_is(op, "cl")) {
    // A call takes the callee on the left and its arguments up to E. In cl1fLi1EE the first E
    // closes the literal 1 and the second closes the call.
    right = parse_expression_list(st, 'E');
  } else if (cxx_operator_is(op, "dt") || cxx_operator_is(op, "pt")) {
    char c = cxx_peek(st), d = cxx_peek(st, 1);
    // A member the compiler has resolved comes as an external name (L_Z).
    if ((c == 'g' && d == 's') || (c == 's' && d == 'r') || (c == 'L' && !char_is_digit(d))) {
      right = cxx_parse_expression_flagged(st);
    } else {
      // A plain member name is read here and not as an expression, so that it can be any
      // unqualified name, with template arguments after it.
      right = with_template_args(st, cxx_parse_unqualified_name(st, nullptr, nullptr));
    }
  } else {
    right = cxx_parse_expression_flagged(st);
  }
  return make_binary(st, op, left, right);
}

cxx_component* parse_ternary_operands(cxx_parse_state* st, cxx_component* op) {
  cxx_component* first;
  cxx_component* second;
  cxx_component* third;
  if (cxx_operator_is(op, "qu") || cxx_operator_is(op, "dX")) {
    first = cxx_parse_expression_flagged(st);
    second = cxx_parse_expression_flagged(st);
    third = cxx_parse_expression_flagged(st);
    // Here the third operand is required. The check has to be made before make_ternary, where null
    // also stands for an absent initializer.
    if (third == nullptr) return nullptr;
  } else if (cxx_operator_is(op, "fL") || cxx_operator_is(op, "fR")) {
    first = cxx_parse_operator_name(st);
    second = cxx_parse_expression_flagged(st);
    third = cxx_parse_expression_flagged(st);
    if (third == nullptr) return nullptr;
  } else if (cxx_operator_is(op, "nw") || cxx_operator_is(op, "na")) {
    // A new expression lists its placement arguments up to "_", then the type, then one of three
    // endings. nw_iE has no initializer, and nw_ipiLi3EE is new int(3).
    first = parse_expression_list(st, '_');
    second = cxx_parse_type(st);
    if (cxx_peek(st) == 'E') {
      cxx_advance(st, 1);
      third = nullptr;
    } else if (cxx_peek(st) == 'p' && cxx_peek(st, 1) == 'i') {
      cxx_advance(st, 2);
      third = parse_expression_list(st, 'E');
    } else if (cxx_peek(st) == 'i' && cxx_peek(st, 1) == 'l') {
      // The il is left unread because the expression parser needs it to recognise the braced list,
      // and that list's own E also ends the new expression.
      third = cxx_parse_expression_flagged(st);
    } else {
      return nullptr;
    }
  } else {
    return nullptr;
  }
  return make_ternary(st, op, first, second, third);
}

// Reads the operator first, then lets its kind and arity choose how the operands are read.
// Operators outside the three kinds handled here make the parse fail.
cxx_component* parse_operator_expression(cxx_parse_state* st) {
  cxx_component* op = cxx_parse_operator_name(st);
  if (op == nullptr) return nullptr;
  if (op->kind == CK_OPERATOR) {
    // sizeof and alignof of a type: the operand is a type, and so a
    // substitution candidate.
    if (cxx_operator_is(op, "st") || cxx_operator_is(op, "at")) {
      return cxx_new_component(st, CK_EXPR1, op, cxx_parse_type(st));
    }
    switch (op->left.op->arity) {
      case 0:
        return cxx_new_component(st, CK_EXPR0, op, nullptr);
      case 1:
        return parse_unary_operand(st, op);
      case 2:
        return parse_binary_operands(st, op);
      case 3:
        return parse_ternary_operands(st, op);
      default:
        return nullptr;
    }
  }
  if (op->kind == CK_VENDOR_OPERATOR) {
    // For a vendor operator, left.number is the operand count; only 0 and 1 are accepted.
    if (op->left.number == 0) return cxx_new_component(st, CK_EXPR0, op, nullptr);
    if (op->left.number == 1) {
      return cxx_new_component(st, CK_EXPR1, op, cxx_parse_expression_flagged(st));
    }
    return nullptr;
  }
  if (op->kind == CK_CAST_OP) {
    cxx_component* operand =
        cxx_check_char(st, '_') ? parse_expression_list(st, 'E') : cxx_parse_expression_flagged(st);
    return cxx_new_component(st, CK_EXPR1, op, operand);
  }
  return nullptr;
}

// Checks and skips a thunk's offset; the numbers are dropped and only the syntax matters. Pass the
// letter if it has already been read, or '\0' to have it read here. Accepted forms are h16_ and
// v0_n24_, the latter with two numbers.
bool parse_call_offset(cxx_parse_state* st, char c) {
  if (c == '\0') c = cxx_next_char(st);
  if (c == 'h') {
    cxx_demangle_number(st);
  } else if (c == 'v') {
    cxx_demangle_number(st);
    if (!cxx_check_char(st, '_')) return false;
    cxx_demangle_number(st);
  } else {
    return false;
  }
  return cxx_check_char(st, '_');
}

cxx_component* parse_java_resource(cxx_parse_state* st) {
  int count = cxx_demangle_number(st);
  // The count includes the "_" itself, so 1 would mean an empty name. In 5_a$Sb it drops to 4: a
  // uses one, $S two and b one, giving a/b.
  if (count <= 1 || !cxx_check_char(st, '_')) return nullptr;
  --count;
  cxx_component* joined = nullptr;
  while (count > 0) {
    char c = cxx_peek(st);
    if (c == '\0') return nullptr;
    cxx_component* piece;
    if (c == '$') {
      char escaped;
      switch (cxx_peek(st, 1)) {
        case 'S':
          escaped = '/';
          break;
        case '_':
          escaped = '.';
          break;
        case '$':
          escaped = '$';
          break;
        default:
          return nullptr;
      }
      cxx_advance(st, 2);
      count -= 2;
      piece = cxx_new_char(st, escaped);
    } else {
      const char* run = st->cursor;
      int length = 0;
      // The run stops at the count, the end of input or the next escape. It takes at least one
      // character, since '\0' and '$' were ruled out above, so the outer loop always advances.
      while (length < count && cxx_peek(st, length) != '\0' && cxx_peek(st, length) != '$') {
        ++length;
      }
      cxx_advance(st, length);
      count -= length;
      piece = cxx_new_identifier(st, run, length);
    }
    if (piece == nullptr) return nullptr;
    joined = joined == nullptr ? piece : cxx_new_component(st, CK_JOINED, joined, piece);
    if (joined == nullptr) return nullptr;
  }
  return cxx_new_component(st, CK_JAVA_RESOURCE, joined, nullptr);
}

cxx_component* parse_special_t(cxx_parse_state* st, char c) {
  switch (c) {
    case 'V':
      return cxx_new_component(st, CK_VTABLE_OF, cxx_parse_type(st), nullptr);
    case 'T':
      return cxx_new_component(st, CK_VTT_OF, cxx_parse_type(st), nullptr);
    case 'I':
      return cxx_new_component(st, CK_TYPEINFO_OF, cxx_parse_type(st), nullptr);
    case 'S':
      return cxx_new_component(st, CK_TYPEINFO_NAME_OF, cxx_parse_type(st), nullptr);
    case 'F':
      return cxx_new_component(st, CK_TYPEINFO_FN_OF, cxx_parse_type(st), nullptr);
    case 'J':
      return cxx_new_component(st, CK_JAVA_CLASS_OF, cxx_parse_type(st), nullptr);
    case 'C': {
      cxx_component* derived = cxx_parse_type(st);
      int offset = cxx_demangle_number(st);
      if (offset < 0 || !cxx_check_char(st, '_')) return nullptr;
      cxx_component* base = cxx_parse_type(st);
      // The derived type comes first in the input but is stored on the right, with the base on the
      // left. The offset between them is checked and dropped.
      return cxx_new_component(st, CK_CTOR_VTABLE_OF, base, derived);
    }
    case 'h':
      if (!parse_call_offset(st, 'h')) return nullptr;
      return cxx_new_component(st, CK_NONVIRTUAL_THUNK, cxx_parse_encoding(st, false), nullptr);
    case 'v':
      if (!parse_call_offset(st, 'v')) return nullptr;
      return cxx_new_component(st, CK_VIRTUAL_THUNK, cxx_parse_encoding(st, false), nullptr);
    case 'c':
      // A covariant thunk has two offsets, one for this and one for the result. Neither letter has
      // been read yet, hence the '\0'.
      if (!parse_call_offset(st, '\0') || !parse_call_offset(st, '\0')) return nullptr;
      return cxx_new_component(st, CK_COVARIANT_THUNK, cxx_parse_encoding(st, false), nullptr);
    case 'H':
      return cxx_new_component(st, CK_TLS_INIT_OF, cxx_parse_name(st, false), nullptr);
    case 'W':
      return cxx_new_component(st, CK_TLS_WRAPPER_OF, cxx_parse_name(st, false), nullptr);
    case 'A':
      return cxx_new_component(st, CK_TPARAM_OBJECT_OF, cxx_parse_template_arg(st), nullptr);
    default:
      return nullptr;
  }
}

cxx_component* parse_special_g(cxx_parse_state* st, char c) {
  switch (c) {
    case 'V':
      return cxx_new_component(st, CK_GUARD_VARIABLE_OF, cxx_parse_name(st, false), nullptr);
    case 'R': {
      int saved = st->reference_temporary_name;
      // The flag is set only while the name is read. The old value is put back even if the name
      // fails, so nested uses don't disturb each other.
      st->reference_temporary_name = 1;
      cxx_component* name = cxx_parse_name(st, false);
      st->reference_temporary_name = saved;
      // The current form numbers the temporaries of one name with a
      // <seq-id> closed by "_" ("_" is the first); the older one with a
      // plain number.
      int ahead = 0;
      while (char_is_digit(cxx_peek(st, ahead)) || char_is_upper(cxx_peek(st, ahead))) ++ahead;
      int index;
      if (cxx_peek(st, ahead) == '_') {
        index = cxx_parse_seq_id(st);
        if (index < 0) return nullptr;
      } else {
        index = cxx_demangle_number(st);
      }
      cxx_component* number = cxx_new_number_kind(st, CK_COUNT_NUMBER, index);
      return cxx_new_component(st, CK_REF_TEMPORARY_OF, name, number);
    }
    case 'A':
      return cxx_new_component(st, CK_HIDDEN_ALIAS_OF, cxx_parse_encoding(st, false), nullptr);
    case 'T':
      // This consumes the letter after GT whatever it is; anything but n is taken as a transaction
      // clone.
      if (cxx_next_char(st) == 'n') {
        return cxx_new_component(st, CK_NON_TRANSACTION_CLONE_OF, cxx_parse_encoding(st, false),
                                 nullptr);
      }
      return cxx_new_component(st, CK_TRANSACTION_CLONE_OF, cxx_parse_encoding(st, false), nullptr);
    case 'r':
      return parse_java_resource(st);
    case 'I': {
      cxx_component* module = nullptr;
      // Success with no module name read is refused too, so the node always has a module.
      if (!cxx_parse_module_names(st, &module) || module == nullptr) return nullptr;
      return cxx_new_component(st, CK_MODULE_INIT_OF, module, nullptr);
    }
    default:
      return nullptr;
  }
}

}  // namespace

// Picks the form of expression from the first one to three characters. The special forms are
// tested first, and whatever is left is taken as an operator code. The nesting check comes before
// anything is read, since expressions contain expressions.
cxx_component* cxx_parse_expression(cxx_parse_state* st) {
  Cxx_nesting nesting(st);
  if (!nesting.ok()) return nullptr;
  char c = cxx_peek(st);
  char d = cxx_peek(st, 1);
  if (c == 'L') return cxx_parse_primary_expression(st);
  if (c == 'T') return cxx_demangle_template_param(st);
  // The digit test separates fL0p_, a parameter, from fLpl and the like, a binary fold with an
  // operator after fL.
  if (c == 'f' && (d == 'p' || (d == 'L' && char_is_digit(cxx_peek(st, 2))))) {
    return parse_function_param(st);
  }
  if (c == 'i' && d == 'l') return parse_braced_list(st, false);
  if (c == 't' && d == 'l') return parse_braced_list(st, true);
  if (char_is_digit(c) || (c == 'o' && d == 'n')) {
    // A dependent name, as in a call inside decltype.
    if (c == 'o') cxx_advance(st, 2);
    cxx_component* name = cxx_parse_unqualified_name(st, nullptr, nullptr);
    if (name == nullptr) return nullptr;
    return with_template_args(st, name);
  }
  if (c == 's' && d == 'p') {
    cxx_advance(st, 2);
    return cxx_new_component(st, CK_PACK_EXPANSION, cxx_parse_expression(st), nullptr);
  }
  if (c == 's' && d == 'r') return parse_unresolved_name(st);
  if (c == 'u') {
    cxx_advance(st, 1);
    cxx_component* name = cxx_parse_source_name(st);
    cxx_component* args = cxx_parse_template_args(st);
    return cxx_new_component(st, CK_VENDOR_EXPR, name, args);
  }
  return parse_operator_expression(st);
}

cxx_component* cxx_parse_primary_expression(cxx_parse_state* st) {
  if (!cxx_check_char(st, 'L')) return nullptr;
  cxx_component* result;
  if (cxx_peek(st) == '_' || cxx_peek(st) == 'Z') {
    // An external name used as a value; old compilers left out the "_".
    cxx_check_char(st, '_');
    if (!cxx_check_char(st, 'Z')) return nullptr;
    result = cxx_parse_encoding(st, false);
  } else {
    cxx_component* type = cxx_parse_type(st);
    if (type == nullptr) return nullptr;
    // Only this one builtin, compared by address, may have no value. Its closing E is consumed by
    // the test itself, so the type is returned at once without reaching the check at the end.
    if (type->kind == CK_BUILTIN && type->left.builtin == &cxx_builtin_rows[33] &&
        cxx_check_char(st, 'E')) {
      return type;
    }
    // The sign is taken off the text and kept in the node kind: Lin5E becomes a negative literal
    // of type i with the text 5.
    int kind = cxx_check_char(st, 'n') ? CK_NEGATIVE_LITERAL : CK_LITERAL_VALUE;
    // The value is kept as text, up to the closing E.
    const char* value = st->cursor;
    while (cxx_peek(st) != 'E') {
      if (cxx_peek(st) == '\0') return nullptr;
      cxx_advance(st, 1);
    }
    cxx_component* text = cxx_new_identifier(st, value, static_cast<int>(st->cursor - value));
    result = cxx_new_component(st, kind, type, text);
  }
  // Both branches stop in front of the closing E, so this one check serves external names and
  // literals alike.
  if (!cxx_check_char(st, 'E')) return nullptr;
  return result;
}

// Consumes both letters and passes the second on, so the helpers start right after it. For TV3Foo,
// parse_special_t gets V and reads 3Foo as the type.
cxx_component* cxx_parse_special_name(cxx_parse_state* st) {
  char first = cxx_next_char(st);
  char second = cxx_next_char(st);
  if (second == '\0') return nullptr;
  if (first == 'T') return parse_special_t(st, second);
  if (first == 'G') return parse_special_g(st, second);
  return nullptr;
}

}  // namespace varn
