// The C++ demangler's printing of expressions, casts, folds, designated
// initializers, literals, braced lists and decltype.
#include "demangle/cxx_print.h"

namespace varn {

namespace {

// Prints the expression kinds of the component tree. cxx_print_expression_kind switches on the
// node's kind and hands expressions with one, two or three operands, and literals, to a helper.
// The helper unpacks the operand nodes, tests the operator's two-character code for forms with a
// syntax of their own (casts, folds, designators, sizeof...), and otherwise prints the operator
// text between or around the operands. Output goes through the shared print state, and nested
// nodes go back through cxx_print_component or cxx_print_subexpression. Nothing is returned: a
// tree of the wrong shape is reported by setting ps->failed.
bool is_named_cast(const cxx_component* op) {
  return cxx_operator_is(op, "dc") || cxx_operator_is(op, "sc") || cxx_operator_is(op, "cc") ||
         cxx_operator_is(op, "rc");
}

// "di" names a field, "dx" one index and "dX" a range of indexes. print_binary and print_ternary
// both test this, because the range form needs a third operand.
bool is_designator(const cxx_component* op) {
  return cxx_operator_is(op, "di") || cxx_operator_is(op, "dx") || cxx_operator_is(op, "dX");
}

// Tells print_designated_init whether the value is a further designator, in which case "=" is held
// back. Null is accepted and gives false.
bool is_designated_init(const cxx_component* c) {
  return c != nullptr && (c->kind == CK_EXPR2 || c->kind == CK_EXPR3) && is_designator(cxx_left(c));
}

// An external function name used as a value, as the operand of "&" or the
// member of "." and "->": the name alone, without its signature and the
// qualifiers of a member function.  The signature only tells overloads
// apart; the expression names the function, it does not call it.
cxx_component* function_value_name(cxx_component* c) {
  // Everything except a name paired with a function signature passes through unchanged, so callers
  // can apply this to any operand.
  if (c == nullptr || c->kind != CK_SIGNED_NAME || cxx_right(c) == nullptr ||
      cxx_right(c)->kind != CK_FUNCTION_SIG) {
    return c;
  }
  // The qualifiers wrap the name through their left operand. A const member function with a
  // noexcept specification therefore takes two steps to reach the name.
  cxx_component* name = cxx_left(c);
  while (name != nullptr && cxx_is_function_qualifier(name->kind)) name = cxx_left(name);
  return name;
}

// The number of arguments, counting the elements of expanded packs.
int argument_count(cxx_print_state* ps, const cxx_component* list) {
  // The list is a chain of nodes with the item on the left and the rest on the right. One plain
  // argument followed by an expansion whose pack has three elements counts 1 + 3 = 4.
  int count = 0;
  for (; list != nullptr && list->kind == CK_TARG_NODE; list = cxx_right(list)) {
    cxx_component* item = cxx_left(list);
    // A node without an item stands for an empty list and ends the count.
    if (item == nullptr) break;
    if (item->kind == CK_PACK_EXPANSION) {
      count += cxx_pack_length(cxx_find_pack(ps, cxx_left(item)));
    } else {
      ++count;
    }
  }
  return count;
}

// Folds: the operator is the first operand; binary folds keep the pack and
// the initial value in the rest.  The pack prints whole.
void print_fold(cxx_print_state* ps, int options, const cxx_component* op,
                cxx_component* fold_operator, cxx_component* first, cxx_component* second) {
  // The index is put back at the end, so an expansion that encloses the fold carries on with the
  // element it was printing.
  int saved_index = ps->pack_index;
  ps->pack_index = -1;
  // The callers have matched one of "fl", "fr", "fL" and "fR", so the second letter decides. With
  // the operator + the shapes are (...+x) for 'l' and (x+...) for 'r'; 'L' and 'R' share the
  // default, (x+...+y), as their operands are printed in stored order.
  switch (op->left.op->code[1]) {
    case 'l':
      cxx_put_text(ps, "(...");
      cxx_print_expression_operator(ps, options, fold_operator);
      cxx_print_subexpression(ps, options, first);
      cxx_put_char(ps, ')');
      break;
    case 'r':
      cxx_put_char(ps, '(');
      cxx_print_subexpression(ps, options, first);
      cxx_print_expression_operator(ps, options, fold_operator);
      cxx_put_text(ps, "...)");
      break;
    default:
      cxx_put_char(ps, '(');
      cxx_print_subexpression(ps, options, first);
      cxx_print_expression_operator(ps, options, fold_operator);
      cxx_put_text(ps, "...");
      cxx_print_expression_operator(ps, options, fold_operator);
      cxx_print_subexpression(ps, options, second);
      cxx_put_char(ps, ')');
      break;
  }
  ps->pack_index = saved_index;
}

// .field=value, [index]=value, [first ... last]=value; chained designators
// follow each other without "=".
void print_designated_init(cxx_print_state* ps, int options, const cxx_component* op,
                           cxx_component* designator, cxx_component* range_end,
                           cxx_component* value) {
  bool field = cxx_operator_is(op, "di");
  cxx_put_char(ps, field ? '.' : '[');
  cxx_print_component(ps, options, designator);
  if (cxx_operator_is(op, "dX")) {
    cxx_put_text(ps, " ... ");
    cxx_print_component(ps, options, range_end);
  }
  if (!field) cxx_put_char(ps, ']');
  // For .a.b=1 the value of .a is itself a designated initializer: this call prints ".a", and the
  // nested one prints ".b" and the "=".
  if (is_designated_init(value)) {
    cxx_print_component(ps, options, value);
  } else {
    cxx_put_char(ps, '=');
    cxx_print_subexpression(ps, options, value);
  }
}

void print_unary(cxx_print_state* ps, int options, cxx_component* c) {
  cxx_component* op = cxx_left(c);
  cxx_component* operand = cxx_right(c);
  if (op == nullptr || operand == nullptr) {
    ps->failed = 1;
    return;
  }
  // Taking the address of f(int) prints the operand as f.
  if (cxx_operator_is(op, "ad")) operand = function_value_name(operand);
  // This wrapper node is what tells the two forms of one operator apart: "pp" with a wrapped
  // operand prints as x++, with a bare one as ++x.
  if (operand->kind == CK_EXPR2_OPERANDS) {
    // A suffix operator.
    cxx_print_subexpression(ps, options, cxx_left(operand));
    cxx_print_expression_operator(ps, options, op);
    return;
  }
  // The count itself is printed in place of the operator text, so this case and the next must
  // return before the general operator printing below.
  if (cxx_operator_is(op, "sZ")) {
    cxx_put_number(ps, cxx_pack_length(cxx_find_pack(ps, operand)));
    return;
  }
  // Here the operand is a whole argument list, which may mix plain arguments and expansions, so
  // the elements are added up by argument_count.
  if (cxx_operator_is(op, "sP")) {
    cxx_put_number(ps, argument_count(ps, operand));
    return;
  }
  if (op->kind == CK_CAST_OP) {
    cxx_put_char(ps, '(');
    cxx_print_component(ps, options, cxx_left(op));
    cxx_put_char(ps, ')');
  } else {
    cxx_print_expression_operator(ps, options, op);
  }
  // The operand follows "::" directly, so it skips the subexpression printer. The two type
  // operators below write their own parentheses, as in sizeof (int).
  if (cxx_operator_is(op, "gs")) {
    cxx_print_component(ps, options, operand);
  } else if (cxx_operator_is(op, "st") || cxx_operator_is(op, "at")) {
    cxx_put_char(ps, '(');
    cxx_print_component(ps, options, operand);
    cxx_put_char(ps, ')');
  } else {
    cxx_print_subexpression(ps, options, operand);
  }
}

void print_binary(cxx_print_state* ps, int options, cxx_component* c) {
  cxx_component* op = cxx_left(c);
  cxx_component* operands = cxx_right(c);
  if (op == nullptr || operands == nullptr || operands->kind != CK_EXPR2_OPERANDS) {
    ps->failed = 1;
    return;
  }
  cxx_component* first = cxx_left(operands);
  cxx_component* second = cxx_right(operands);
  // The brackets and parentheses are written here, so both operands use the plain component
  // printer: static_cast<T>(x).
  if (is_named_cast(op)) {
    cxx_print_expression_operator(ps, options, op);
    cxx_put_char(ps, '<');
    cxx_print_component(ps, options, first);
    cxx_put_text(ps, ">(");
    cxx_print_component(ps, options, second);
    cxx_put_char(ps, ')');
    return;
  }
  if (cxx_operator_is(op, "fl") || cxx_operator_is(op, "fr")) {
    print_fold(ps, options, op, first, second, nullptr);
    return;
  }
  if (is_designator(op)) {
    print_designated_init(ps, options, op, first, nullptr, second);
    return;
  }
  // A bare ">" would end a template argument list.
  bool greater = op->kind == CK_OPERATOR && op->left.op->length == 1 && op->left.op->name[0] == '>';
  // "gt" prints as (a>b). Names such as ">=" and ">>" have length 2 and get no parentheses from
  // this test.
  if (greater) cxx_put_char(ps, '(');
  bool call = cxx_operator_is(op, "cl");
  if (call && first != nullptr && first->kind == CK_SIGNED_NAME) {
    // A called function shows its arguments, not its parameter types.
    if (cxx_right(first) == nullptr || cxx_right(first)->kind != CK_FUNCTION_SIG) ps->failed = 1;
    cxx_print_subexpression(ps, options, cxx_left(first));
  } else {
    cxx_print_subexpression(ps, options, first);
  }
  // The table text "[]" is not printed, because the index has to stand between the brackets.
  if (cxx_operator_is(op, "ix")) {
    cxx_put_char(ps, '[');
    cxx_print_component(ps, options, second);
    cxx_put_char(ps, ']');
  } else {
    // The call operator's text "()" is left out as well; the argument operand follows the callee
    // directly.
    if (!call) cxx_print_expression_operator(ps, options, op);
    if (cxx_operator_is(op, "dt") || cxx_operator_is(op, "pt")) {
      second = function_value_name(second);
    }
    cxx_print_subexpression(ps, options, second);
  }
  if (greater) cxx_put_char(ps, ')');
}

void print_ternary(cxx_print_state* ps, int options, cxx_component* c) {
  cxx_component* op = cxx_left(c);
  cxx_component* operands = cxx_right(c);
  // The three operands sit in two nested nodes: the first node holds operand one and the rest
  // node, which holds operands two and three. Both kinds are checked before anything is unpacked.
  if (op == nullptr || operands == nullptr || operands->kind != CK_EXPR3_FIRST ||
      cxx_right(operands) == nullptr || cxx_right(operands)->kind != CK_EXPR3_REST) {
    ps->failed = 1;
    return;
  }
  cxx_component* first = cxx_left(operands);
  cxx_component* second = cxx_left(cxx_right(operands));
  cxx_component* third = cxx_right(cxx_right(operands));
  if (cxx_operator_is(op, "fL") || cxx_operator_is(op, "fR")) {
    print_fold(ps, options, op, first, second, third);
    return;
  }
  if (is_designator(op)) {
    print_designated_init(ps, options, op, first, second, third);
    return;
  }
  if (cxx_operator_is(op, "qu")) {
    cxx_print_subexpression(ps, options, first);
    cxx_print_expression_operator(ps, options, op);
    cxx_print_subexpression(ps, options, second);
    cxx_put_text(ps, " : ");
    cxx_print_subexpression(ps, options, third);
    return;
  }
  // Any other three-operand code prints as a new expression: placement arguments, type,
  // initializer. An argument list without a first item prints no placement part, and a null third
  // operand prints no initializer.
  cxx_put_text(ps, "new ");
  if (first != nullptr && cxx_left(first) != nullptr) {
    cxx_print_subexpression(ps, options, first);
    cxx_put_char(ps, ' ');
  }
  cxx_print_component(ps, options, second);
  if (third != nullptr) cxx_print_subexpression(ps, options, third);
}

void print_literal(cxx_print_state* ps, int options, cxx_component* c) {
  cxx_component* type = cxx_left(c);
  cxx_component* value = cxx_right(c);
  bool negative = c->kind == CK_NEGATIVE_LITERAL;
  int print_class = CXX_PRINT_DEFAULT;
  if (type != nullptr && type->kind == CK_BUILTIN) print_class = type->left.builtin->print_class;
  bool value_is_text = value != nullptr && value->kind == CK_IDENTIFIER;
  // Indexed by print class minus CXX_PRINT_INT, so the order must follow Cxx_print_class. Unsigned
  // long is 4 - 1 = 3, which is "ul", and the value 5 prints as 5ul.
  static const char* const integer_suffixes[] = {"", "u", "l", "ul", "ll", "ull"};
  if (print_class >= CXX_PRINT_INT && print_class <= CXX_PRINT_UNSIGNED_LONG_LONG &&
      value_is_text) {
    if (negative) cxx_put_char(ps, '-');
    cxx_print_component(ps, options, value);
    cxx_put_text(ps, integer_suffixes[print_class - CXX_PRINT_INT]);
    return;
  }
  // The length is tested before the character, so just the one-character texts "0" and "1" become
  // words. A bool literal with the text 2 falls through and prints as (bool)2.
  if (print_class == CXX_PRINT_BOOL && value_is_text && value->right.number == 1 && !negative) {
    if (value->left.text[0] == '0') {
      cxx_put_text(ps, "false");
      return;
    }
    if (value->left.text[0] == '1') {
      cxx_put_text(ps, "true");
      return;
    }
  }
  // The general form names the type in front: a negative short 5 prints as (short)-5. The text of
  // a floating literal is put in square brackets as it stands, without conversion to a decimal
  // value.
  cxx_put_char(ps, '(');
  cxx_print_component(ps, options, type);
  cxx_put_char(ps, ')');
  if (negative) cxx_put_char(ps, '-');
  if (print_class == CXX_PRINT_FLOATING) cxx_put_char(ps, '[');
  cxx_print_component(ps, options, value);
  if (print_class == CXX_PRINT_FLOATING) cxx_put_char(ps, ']');
}

}  // namespace

void cxx_print_expression_kind(cxx_print_state* ps, int options, cxx_component* c) {
  switch (c->kind) {
    case CK_EXPR0:
      cxx_print_expression_operator(ps, options, cxx_left(c));
      return;
    case CK_EXPR1:
      print_unary(ps, options, c);
      return;
    case CK_EXPR2:
      print_binary(ps, options, c);
      return;
    case CK_EXPR3:
      print_ternary(ps, options, c);
      return;
    case CK_LITERAL_VALUE:
    case CK_NEGATIVE_LITERAL:
      print_literal(ps, options, c);
      return;
    // The type before the braces is optional: cxx_new_component insists on the right operand alone
    // for this kind.
    case CK_BRACED_LIST:
      if (cxx_left(c) != nullptr) cxx_print_component(ps, options, cxx_left(c));
      cxx_put_char(ps, '{');
      cxx_print_component(ps, options, cxx_right(c));
      cxx_put_char(ps, '}');
      return;
    case CK_VENDOR_EXPR:
      cxx_print_component(ps, options, cxx_left(c));
      cxx_put_char(ps, '(');
      cxx_print_component(ps, options, cxx_right(c));
      cxx_put_char(ps, ')');
      return;
    case CK_DECLTYPE_OF:
      cxx_put_text(ps, "decltype (");
      cxx_print_component(ps, options, cxx_left(c));
      cxx_put_char(ps, ')');
      return;
    default:
      ps->failed = 1;
      return;
  }
}

}  // namespace varn
