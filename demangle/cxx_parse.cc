// The C++ demangler's recursive-descent parser: encodings, names, template
// arguments, substitutions, types and operator names.  Every rule returns a
// component or none; none travels up and fails the whole name.
#include <climits>

#include "demangle/cxx_tree.h"
#include "demangle/demangle.h"
#include "util/char_class.h"

namespace varn {

namespace {

// The operand chain a qualifier list builds: each qualifier is stored in
// the left operand of the previous one.
cxx_component** cxx_parse_qualifiers(cxx_parse_state* st, cxx_component** head,
                                     bool member_function);
cxx_component* cxx_parse_function_type(cxx_parse_state* st);
cxx_component* cxx_parse_ref_qualifier(cxx_parse_state* st, cxx_component* function);

// Looks ahead without consuming. A 'D' counts only before x, o, O or w; other D codes, such as the
// pack expansion "Dp", are left to parse_d_type.
bool starts_qualifier(const cxx_parse_state* st) {
  char c = cxx_peek(st);
  if (c == 'r' || c == 'V' || c == 'K') return true;
  if (c != 'D') return false;
  char d = cxx_peek(st, 1);
  return d == 'x' || d == 'o' || d == 'O' || d == 'w';
}

// Follows right operands, where scoped and local names keep their innermost part: for A::B::B()
// the tree SCOPED(SCOPED(A, B), constructor) leads straight to the constructor.
bool is_structor_or_conversion(const cxx_component* c) {
  while (c != nullptr) {
    switch (c->kind) {
      case CK_SCOPED:
      case CK_LOCAL_ENTITY:
        c = cxx_right(c);
        break;
      case CK_CONSTRUCTOR:
      case CK_DESTRUCTOR:
      case CK_CONVERSION_OP:
        return true;
      default:
        return false;
    }
  }
  return false;
}

// Nothing in the type list marks a return type, so the form of the name decides. "_Z1fIiEvT_" is a
// template instance, so 'v' is its return type; in "_ZN1AIiE1fEv" the outermost component is a
// scoped name, so 'v' is the parameter list. Constructors, destructors and conversion operators
// have no encoded return type even as templates.
bool has_return_type(const cxx_component* c) {
  while (c != nullptr) {
    if (c->kind == CK_LOCAL_ENTITY) {
      c = cxx_right(c);
    } else if (c->kind == CK_TEMPLATE_INSTANCE) {
      return !is_structor_or_conversion(cxx_left(c));
    } else if (cxx_is_function_qualifier(c->kind)) {
      c = cxx_left(c);
    } else {
      return false;
    }
  }
  return false;
}

cxx_component* parse_identifier(cxx_parse_state* st, int length) {
  const char* name = st->cursor;
  // The length comes from the name itself, so it is checked against the bytes left before the
  // cursor moves.
  if (st->end - name < length) return nullptr;
  st->cursor += length;
  if ((st->options & DEMANGLE_OPT_JAVA) != 0 && cxx_peek(st) == '$') cxx_advance(st, 1);
  // Names of anonymous namespaces are made up by the compiler.
  static constexpr char anonymous_prefix[] = "_GLOBAL_";
  // Ten bytes make name[8] and name[9] part of the identifier. In "12_GLOBAL__N_1" the separator
  // is '_' and the next byte 'N', so the text is replaced.
  if (length >= 10) {
    bool prefixed = true;
    for (int i = 0; i < 8; ++i) {
      if (name[i] != anonymous_prefix[i]) prefixed = false;
    }
    if (prefixed && (name[8] == '.' || name[8] == '_' || name[8] == '$') && name[9] == 'N') {
      static constexpr char anonymous[] = "(anonymous namespace)";
      return cxx_new_identifier(st, anonymous, sizeof anonymous - 1);
    }
  }
  return cxx_new_identifier(st, name, length);
}

}  // namespace

// Each 'W' name wraps the module read so far and gets its own table entry: "W3fooW3bar" enters
// foo, then bar inside foo. *MODULE may come in holding a module found through a substitution, and
// is then extended.
bool cxx_parse_module_names(cxx_parse_state* st, cxx_component** module) {
  while (cxx_peek(st) == 'W') {
    cxx_advance(st, 1);
    int kind = CK_MODULE;
    if (cxx_peek(st) == 'P') {
      kind = CK_MODULE_PARTITION;
      cxx_advance(st, 1);
    }
    cxx_component* name = cxx_parse_source_name(st);
    *module = cxx_new_component(st, kind, *module, name);
    if (*module == nullptr || !cxx_add_substitution(st, *module)) return false;
  }
  return true;
}

namespace {

// Steps over a discriminator, which is not kept in the tree; having none is also success. "_3" is
// read as one underscore and 3, "__12_" as two underscores, 12 and the closing underscore that
// numbers from 10 up need.
bool parse_discriminator(cxx_parse_state* st) {
  if (cxx_peek(st) != '_') return true;
  if (st->reference_temporary_name) {
    // Only the current forms, "_" digit and "__" number "_": anything else
    // belongs to the reference temporary's number.
    if (char_is_digit(cxx_peek(st, 1))) {
      cxx_advance(st, 2);
      return true;
    }
    if (cxx_peek(st, 1) != '_' || !char_is_digit(cxx_peek(st, 2))) return true;
  }
  cxx_advance(st, 1);
  bool double_underscore = false;
  if (cxx_peek(st) == '_') {
    double_underscore = true;
    cxx_advance(st, 1);
  }
  int number = cxx_demangle_number(st);
  if (number < 0) return false;
  if (double_underscore && number >= 10) return cxx_check_char(st, '_');
  return true;
}

cxx_component* parse_abi_tags(cxx_parse_state* st, cxx_component* tagged) {
  // Tags never become the class name of a later constructor.
  cxx_component* saved_last_name = st->last_name;
  while (cxx_peek(st) == 'B') {
    cxx_advance(st, 1);
    cxx_component* tag = cxx_parse_source_name(st);
    tagged = cxx_new_component(st, CK_ABI_TAGGED, tagged, tag);
  }
  st->last_name = saved_last_name;
  return tagged;
}

cxx_component* parse_structor_name(cxx_parse_state* st) {
  if (cxx_peek(st) == 'C') {
    // For "CI1" the step over 'C' puts the cursor on 'I'. The digit is then one byte ahead, just
    // as in "C1", and the advance by 2 serves both.
    bool inheriting = cxx_peek(st, 1) == 'I';
    if (inheriting) cxx_advance(st, 1);
    char digit = cxx_peek(st, 1);
    if (digit < '1' || digit > '5') return nullptr;
    cxx_advance(st, 2);
    // The inherited constructor's base type is not printed.
    if (inheriting) cxx_parse_type(st);
    // The mangled constructor carries no class name, so it is taken from last_name, set by a
    // source name or abbreviation read before.
    return cxx_new_structor(st, CK_CONSTRUCTOR, digit - '0', st->last_name);
  }
  // Destructor variants count from 1 where the digits count from 0: D0, D1 and D2 become 1, 2 and
  // 3. D4 and D5 keep their digits, and D3 is refused.
  int variant;
  switch (cxx_peek(st, 1)) {
    case '0':
      variant = 1;
      break;
    case '1':
      variant = 2;
      break;
    case '2':
      variant = 3;
      break;
    case '4':
      variant = 4;
      break;
    case '5':
      variant = 5;
      break;
    default:
      return nullptr;
  }
  cxx_advance(st, 2);
  return cxx_new_structor(st, CK_DESTRUCTOR, variant, st->last_name);
}

// Builds a list linked through the right operands: "DC1a1bE" gives a node for a followed by one
// for b. The loop reads a name before it looks for 'E', so an empty binding fails.
cxx_component* parse_structured_binding(cxx_parse_state* st) {
  cxx_advance(st, 2);
  cxx_component* first = nullptr;
  cxx_component** link = &first;
  do {
    cxx_component* name = cxx_parse_source_name(st);
    if (name == nullptr) return nullptr;
    *link = cxx_new_component(st, CK_BINDING, name, nullptr);
    if (*link == nullptr) return nullptr;
    link = &(*link)->right.comp;
  } while (!cxx_check_char(st, 'E'));
  return first;
}

// Reads "UlvE_" as a closure without parameters and with number 0, "UlvE0_" as the same with
// number 1. The list itself may not be missing, since no parameters are written as 'v'.
cxx_component* parse_closure(cxx_parse_state* st) {
  cxx_advance(st, 2);
  cxx_component* parameters = cxx_parse_parameter_list(st);
  if (parameters == nullptr || !cxx_check_char(st, 'E')) return nullptr;
  int number = cxx_parse_compact_number(st);
  if (number < 0) return nullptr;
  return cxx_new_numbered(st, CK_CLOSURE, parameters, number);
}

cxx_component* parse_unnamed_type(cxx_parse_state* st) {
  cxx_advance(st, 2);
  int number = cxx_parse_compact_number(st);
  if (number < 0) return nullptr;
  cxx_component* c = cxx_new_number_kind(st, CK_UNNAMED_TYPE, number);
  // The entry is made before the caller adds tags or a scope, so the bare unnamed type takes the
  // lower number. Later 'S' references depend on this order.
  if (!cxx_add_substitution(st, c)) return nullptr;
  return c;
}

cxx_component* parse_nested_name(cxx_parse_state* st) {
  cxx_advance(st, 1);
  cxx_component* result = nullptr;
  // PLACE is the empty slot inside the qualifier chain, or &result when there are no qualifiers.
  // For "NK1A1fE" the chain is CONST_METHOD(slot), and storing A::f in the slot completes it.
  cxx_component** place = cxx_parse_qualifiers(st, &result, true);
  if (place == nullptr) return nullptr;
  // The ref-qualifier is read now and wraps everything once the prefix is known.
  cxx_component* ref_qualifier = nullptr;
  if (cxx_peek(st) == 'R') {
    ref_qualifier = cxx_new_component(st, CK_LVALUE_METHOD, nullptr, nullptr);
    cxx_advance(st, 1);
    if (ref_qualifier == nullptr) return nullptr;
  } else if (cxx_peek(st) == 'O') {
    ref_qualifier = cxx_new_component(st, CK_RVALUE_METHOD, nullptr, nullptr);
    cxx_advance(st, 1);
    if (ref_qualifier == nullptr) return nullptr;
  }
  *place = cxx_parse_prefix(st, true);
  if (*place == nullptr) return nullptr;
  if (ref_qualifier != nullptr) {
    ref_qualifier->left.comp = result;
    result = ref_qualifier;
  }
  if (!cxx_check_char(st, 'E')) return nullptr;
  return result;
}

// After the 'Z' come the function's encoding, an 'E' and the entity. An 's' in the entity's place
// stands for a string literal, and 'd' with a compact number puts the entity into a default
// argument.
cxx_component* parse_local_name(cxx_parse_state* st) {
  cxx_advance(st, 1);
  cxx_component* function = cxx_parse_encoding(st, false);
  if (function == nullptr || !cxx_check_char(st, 'E')) return nullptr;
  cxx_component* entity;
  if (cxx_peek(st) == 's') {
    cxx_advance(st, 1);
    if (!parse_discriminator(st)) return nullptr;
    static constexpr char literal[] = "string literal";
    entity = cxx_new_identifier(st, literal, sizeof literal - 1);
  } else {
    int number = -1;
    if (cxx_peek(st) == 'd') {
      cxx_advance(st, 1);
      number = cxx_parse_compact_number(st);
      if (number < 0) return nullptr;
    }
    entity = cxx_parse_name(st, false);
    // Closures and unnamed types carry their own numbers.
    if (entity != nullptr && entity->kind != CK_CLOSURE && entity->kind != CK_UNNAMED_TYPE &&
        !parse_discriminator(st)) {
      return nullptr;
    }
    if (number >= 0) entity = cxx_new_numbered(st, CK_DEFAULT_ARG_SCOPE, entity, number);
  }
  // The containing function's return type is never printed.
  if (function->kind == CK_SIGNED_NAME && cxx_right(function) != nullptr &&
      cxx_right(function)->kind == CK_FUNCTION_SIG) {
    cxx_right(function)->left.comp = nullptr;
  }
  return cxx_new_component(st, CK_LOCAL_ENTITY, function, entity);
}

cxx_component* parse_substitution(cxx_parse_state* st, bool prefix) {
  if (!cxx_check_char(st, 'S')) return nullptr;
  char c = cxx_peek(st);
  if (c == '_' || char_is_digit(c) || char_is_upper(c)) {
    int id = cxx_parse_seq_id(st);
    // A reference can only point back to an entry already made, so "S_" fails while the table is
    // empty.
    if (id < 0 || id >= st->substitutions_used) return nullptr;
    // The same component becomes part of several places in the tree, so changing it later changes
    // each of them.
    return st->substitutions[id];
  }
  cxx_advance(st, 1);
  for (const Cxx_std_abbrev_row& row : cxx_std_abbrev_rows) {
    if (row.code != c) continue;
    bool full = (st->options & DEMANGLE_OPT_VERBOSE) != 0 ||
                (prefix && (cxx_peek(st) == 'C' || cxx_peek(st) == 'D'));
    if (row.last_name != nullptr) {
      // A constructor after the abbreviation needs a class name, and no source name was read to
      // set it.
      st->last_name = cxx_new_std_abbrev(st, row.last_name, row.last_name_length);
    }
    cxx_component* abbrev = full ? cxx_new_std_abbrev(st, row.full_form, row.full_length)
                                 : cxx_new_std_abbrev(st, row.short_form, row.short_length);
    if (cxx_peek(st) == 'B') {
      abbrev = parse_abi_tags(st, abbrev);
      // A plain abbreviation gets no table entry, but with tags it is a new component that later
      // references can name.
      if (!cxx_add_substitution(st, abbrev)) return nullptr;
    }
    return abbrev;
  }
  return nullptr;
}

bool is_module(const cxx_component* c) {
  return c->kind == CK_MODULE || c->kind == CK_MODULE_PARTITION;
}

}  // namespace

cxx_component* cxx_parse_template_arg(cxx_parse_state* st) {
  switch (cxx_peek(st)) {
    case 'X': {
      cxx_advance(st, 1);
      cxx_component* expression = cxx_parse_expression_flagged(st);
      if (!cxx_check_char(st, 'E')) return nullptr;
      return expression;
    }
    case 'L':
      return cxx_parse_primary_expression(st);
    case 'I':
    case 'J':
      // An argument pack becomes a nested list: cxx_parse_template_args reads up to the pack's own
      // 'E', and its chain stands as one argument.
      cxx_advance(st, 1);
      return cxx_parse_template_args(st);
    default:
      return cxx_parse_type(st);
  }
}

namespace {

// Gives the slot for whatever the qualifiers apply to, or null on failure. "VK" builds
// VOLATILE_TYPE(CONST_TYPE(slot)); with no qualifier the slot is HEAD itself, so callers can fill
// it without a special case.
cxx_component** cxx_parse_qualifiers(cxx_parse_state* st, cxx_component** head,
                                     bool member_function) {
  cxx_component** start = head;
  while (starts_qualifier(st)) {
    char c = cxx_next_char(st);
    int kind;
    cxx_component* right = nullptr;
    if (c == 'r') {
      kind = member_function ? CK_RESTRICT_METHOD : CK_RESTRICT_TYPE;
    } else if (c == 'V') {
      kind = member_function ? CK_VOLATILE_METHOD : CK_VOLATILE_TYPE;
    } else if (c == 'K') {
      kind = member_function ? CK_CONST_METHOD : CK_CONST_TYPE;
    } else {
      // starts_qualifier admitted only x, o, O and w here, so the last branch below is the 'w' of
      // a throw list.
      c = cxx_next_char(st);
      if (c == 'x') {
        kind = CK_TRANSACTION_SAFE;
      } else if (c == 'o' || c == 'O') {
        kind = CK_NOEXCEPT_SPEC;
        if (c == 'O') {
          right = cxx_parse_expression_flagged(st);
          if (right == nullptr || !cxx_check_char(st, 'E')) return nullptr;
        }
      } else {
        kind = CK_THROW_LIST;
        right = cxx_parse_parameter_list(st);
        if (right == nullptr || !cxx_check_char(st, 'E')) return nullptr;
      }
    }
    *head = cxx_new_component(st, kind, nullptr, right);
    if (*head == nullptr) return nullptr;
    head = &(*head)->left.comp;
  }
  // Qualifiers before a function type apply to its implicit object.
  if (!member_function && cxx_peek(st) == 'F') {
    // The kinds can be settled only now, because the 'F' comes after the last qualifier. The walk
    // stops at HEAD, the slot that is still empty.
    for (cxx_component** p = start; p != head; p = &(*p)->left.comp) {
      switch ((*p)->kind) {
        case CK_RESTRICT_TYPE:
          (*p)->kind = CK_RESTRICT_METHOD;
          break;
        case CK_VOLATILE_TYPE:
          (*p)->kind = CK_VOLATILE_METHOD;
          break;
        case CK_CONST_TYPE:
          (*p)->kind = CK_CONST_METHOD;
          break;
        default:
          break;
      }
    }
  }
  return head;
}

// Called after the parameter list, which stops before an 'R' or 'O' followed by 'E': in "FvvRE"
// the 'R' wraps the whole signature as an lvalue method.
cxx_component* cxx_parse_ref_qualifier(cxx_parse_state* st, cxx_component* function) {
  if (function == nullptr) return nullptr;
  char c = cxx_peek(st);
  if (c != 'R' && c != 'O') return function;
  cxx_advance(st, 1);
  return cxx_new_component(st, c == 'R' ? CK_LVALUE_METHOD : CK_RVALUE_METHOD, function, nullptr);
}

cxx_component* cxx_parse_function_type(cxx_parse_state* st) {
  bool limited = (st->options & DEMANGLE_OPT_NO_RECURSION_LIMIT) == 0;
  if (limited && st->depth > 2048) return nullptr;
  if (!cxx_check_char(st, 'F')) return nullptr;
  if (limited) ++st->depth;
  // extern "C" is not kept.
  if (cxx_peek(st) == 'Y') cxx_advance(st, 1);
  cxx_component* result = cxx_parse_bare_function_type(st, true);
  result = cxx_parse_ref_qualifier(st, result);
  // Failure clears the result instead of returning, so that the depth count is still taken back
  // below.
  if (!cxx_check_char(st, 'E')) result = nullptr;
  if (limited) --st->depth;
  return result;
}

cxx_component* parse_array_type(cxx_parse_state* st) {
  cxx_advance(st, 1);
  cxx_component* dimension = nullptr;
  char c = cxx_peek(st);
  if (char_is_digit(c)) {
    const char* digits = st->cursor;
    while (char_is_digit(cxx_peek(st))) cxx_advance(st, 1);
    // The digits are kept as text: "A10_i" stores "10", while "A_i" leaves the dimension null for
    // an unknown bound.
    dimension = cxx_new_identifier(st, digits, static_cast<int>(st->cursor - digits));
    if (dimension == nullptr) return nullptr;
  } else if (c != '_') {
    dimension = cxx_parse_expression_flagged(st);
    if (dimension == nullptr) return nullptr;
  }
  if (!cxx_check_char(st, '_')) return nullptr;
  return cxx_new_component(st, CK_ARRAY_OF, dimension, cxx_parse_type(st));
}

cxx_component* parse_member_pointer(cxx_parse_state* st) {
  cxx_advance(st, 1);
  cxx_component* class_type = cxx_parse_type(st);
  if (class_type == nullptr) return nullptr;
  cxx_component* member_type = cxx_parse_type(st);
  if (member_type == nullptr) return nullptr;
  return cxx_new_component(st, CK_MEMBER_POINTER, class_type, member_type);
}

// A template parameter used as a type, perhaps a template template
// parameter with its arguments.
cxx_component* parse_template_param_type(cxx_parse_state* st) {
  cxx_component* param = cxx_demangle_template_param(st);
  if (param == nullptr || cxx_peek(st) != 'I') return param;
  if (!st->in_conversion_type) {
    // The template template parameter takes its entry before the arguments are read;
    // cxx_parse_type enters the finished instance after them.
    if (!cxx_add_substitution(st, param)) return nullptr;
    cxx_advance(st, 1);
    return cxx_new_component(st, CK_TEMPLATE_INSTANCE, param, cxx_parse_template_args(st));
  }
  // Inside a conversion type the arguments may belong to the conversion
  // operator: they are the parameter's own only when more arguments follow.
  const char* saved_cursor = st->cursor;
  int saved_components = st->components_used;
  int saved_substitutions = st->substitutions_used;
  cxx_component* saved_last_name = st->last_name;
  cxx_advance(st, 1);
  cxx_component* args = cxx_parse_template_args(st);
  // Two lists in a row, as in "T_IiEIcE", mean that the first belongs to the parameter and the
  // second to the operator.
  if (cxx_peek(st) == 'I') {
    if (!cxx_add_substitution(st, param)) return nullptr;
    return cxx_new_component(st, CK_TEMPLATE_INSTANCE, param, args);
  }
  // Re-reading is paid for from a budget, so that nested checkpoints cannot
  // take exponential time.
  st->reparse_budget -= st->cursor - saved_cursor;
  if (st->reparse_budget < 0) return nullptr;
  // Rewinds both pools like stacks, dropping what the trial made; param was made before the
  // checkpoint and survives. The 'I' is then met again by cxx_parse_prefix or cxx_parse_name,
  // which attaches the arguments to the conversion operator.
  st->cursor = saved_cursor;
  st->components_used = saved_components;
  st->substitutions_used = saved_substitutions;
  st->last_name = saved_last_name;
  return param;
}

cxx_component* parse_vector_type(cxx_parse_state* st) {
  cxx_component* dimension;
  // "Dv4_f" gives the dimension as a plain number, "Dv_" as an expression up to the next
  // underscore.
  if (cxx_peek(st) == '_') {
    cxx_advance(st, 1);
    dimension = cxx_parse_expression_flagged(st);
  } else {
    dimension = cxx_new_number_kind(st, CK_COUNT_NUMBER, cxx_demangle_number(st));
  }
  if (dimension == nullptr || !cxx_check_char(st, '_')) return nullptr;
  return cxx_new_component(st, CK_VECTOR_OF, dimension, cxx_parse_type(st));
}

cxx_component* parse_fixed_point(cxx_parse_state* st) {
  cxx_component* c = cxx_new_number_kind(st, CK_FIXED_POINT, 0);
  if (c == nullptr) return nullptr;
  // Only the presence of a first number is kept, as the accumulator flag; its value and the number
  // after the type are stepped over. The last byte is consumed in either case, and only 's' sets
  // saturating.
  c->accumulator = char_is_digit(cxx_peek(st)) ? 1 : 0;
  if (c->accumulator) cxx_demangle_number(st);
  c->left.comp = cxx_parse_type(st);
  if (c->left.comp == nullptr) return nullptr;
  cxx_demangle_number(st);
  c->saturating = cxx_next_char(st) == 's' ? 1 : 0;
  return c;
}

// The D-prefixed types; *candidate says whether the result is substitutable.
cxx_component* parse_d_type(cxx_parse_state* st, bool* candidate) {
  cxx_advance(st, 1);
  *candidate = false;
  switch (cxx_next_char(st)) {
    case 'T':
    case 't': {
      *candidate = true;
      cxx_component* expression = cxx_parse_expression_flagged(st);
      cxx_component* c = cxx_new_component(st, CK_DECLTYPE_OF, expression, nullptr);
      if (c == nullptr || !cxx_check_char(st, 'E')) return nullptr;
      return c;
    }
    case 'p':
      *candidate = true;
      return cxx_new_component(st, CK_PACK_EXPANSION, cxx_parse_type(st), nullptr);
    case 'a': {
      static constexpr char text[] = "auto";
      return cxx_new_identifier(st, text, sizeof text - 1);
    }
    case 'c': {
      static constexpr char text[] = "decltype(auto)";
      return cxx_new_identifier(st, text, sizeof text - 1);
    }
    case 'f':
      // Rows 0 to 25 are indexed by letter in cxx_parse_type; the D codes use rows 26 to 33 in the
      // order of these cases, so the table and this switch must change together.
      return cxx_new_builtin(st, &cxx_builtin_rows[26]);
    case 'd':
      return cxx_new_builtin(st, &cxx_builtin_rows[27]);
    case 'e':
      return cxx_new_builtin(st, &cxx_builtin_rows[28]);
    case 'h':
      return cxx_new_builtin(st, &cxx_builtin_rows[29]);
    case 'u':
      return cxx_new_builtin(st, &cxx_builtin_rows[30]);
    case 's':
      return cxx_new_builtin(st, &cxx_builtin_rows[31]);
    case 'i':
      return cxx_new_builtin(st, &cxx_builtin_rows[32]);
    case 'n':
      return cxx_new_builtin(st, &cxx_builtin_rows[33]);
    case 'F': {
      // DF <width> _ is the interchange floating type _Float<width>; every
      // other DF a fixed-point type.
      int width = 0;
      while (char_is_digit(cxx_peek(st, width))) ++width;
      // For "DF16_" the width is 2 and an underscore follows, which gives "_Float" joined with
      // "16". The digits are only peeked at, so parse_fixed_point still finds them unread.
      if (width == 0 || cxx_peek(st, width) != '_') return parse_fixed_point(st);
      static constexpr char text[] = "_Float";
      cxx_component* name = cxx_new_identifier(st, text, sizeof text - 1);
      cxx_component* digits = cxx_new_identifier(st, st->cursor, width);
      cxx_advance(st, width + 1);
      return cxx_new_component(st, CK_JOINED, name, digits);
    }
    case 'v':
      *candidate = true;
      return parse_vector_type(st);
    default:
      return nullptr;
  }
}

}  // namespace

// Without digits the value is 0 and nothing but a leading 'n' is consumed. -1 reports overflow and
// is also the value of "n1", so callers that refuse negative results reject both.
int cxx_demangle_number(cxx_parse_state* st) {
  bool negative = false;
  if (cxx_peek(st) == 'n') {
    negative = true;
    cxx_advance(st, 1);
  }
  int64_t value = 0;
  while (char_is_digit(cxx_peek(st))) {
    int digit = cxx_peek(st) - '0';
    // Tests before multiplying: at 214748364 a further 7 gives (2147483647 - 7) / 10 = 214748364
    // and passes, ending at INT_MAX, while an 8 gives 214748363 and fails.
    if (value > (INT_MAX - digit) / 10) return -1;
    value = value * 10 + digit;
    cxx_advance(st, 1);
  }
  return static_cast<int>(negative ? -value : value);
}

// The id is the base-36 number plus one, as a lone underscore is already 0: "_" is 0, "0_" is 1,
// "Z_" is 36 and "10_" is 37.
int cxx_parse_seq_id(cxx_parse_state* st) {
  if (cxx_check_char(st, '_')) return 0;
  int64_t id = 0;
  for (;;) {
    char c = cxx_next_char(st);
    if (c == '_') break;
    int digit;
    if (char_is_digit(c)) {
      digit = c - '0';
    } else if (char_is_upper(c)) {
      digit = c - 'A' + 10;
    } else {
      return -1;
    }
    id = id * 36 + digit;
    // Checked after each digit, so that id * 36 cannot overflow 64 bits and the final id + 1 still
    // fits an int.
    if (id >= INT_MAX) return -1;
  }
  return static_cast<int>(id + 1);
}

// "_" is 0, "0_" is 1 and "4_" is 5. A successful result is never negative, which leaves -1 free
// to mean failure; a number starting with 'n' is therefore refused at once.
int cxx_parse_compact_number(cxx_parse_state* st) {
  int64_t value = 0;
  if (cxx_peek(st) == 'n') return -1;
  if (cxx_peek(st) != '_') {
    int number = cxx_demangle_number(st);
    if (number < 0) return -1;
    value = static_cast<int64_t>(number) + 1;
    if (value > INT_MAX) return -1;
  }
  if (!cxx_check_char(st, '_')) return -1;
  return static_cast<int>(value);
}

cxx_component* cxx_parse_source_name(cxx_parse_state* st) {
  int length = cxx_demangle_number(st);
  if (length <= 0) return nullptr;
  cxx_component* name = parse_identifier(st, length);
  // In "N3fooC1E" the constructor gets the name foo from here; the rules for tags and template
  // arguments put the previous value back.
  st->last_name = name;
  return name;
}

cxx_component* cxx_demangle_template_param(cxx_parse_state* st) {
  if (!cxx_check_char(st, 'T')) return nullptr;
  int index = cxx_parse_compact_number(st);
  if (index < 0) return nullptr;
  return cxx_new_number_kind(st, CK_TEMPLATE_PARAM_REF, index);
}

cxx_component* cxx_parse_template_args(cxx_parse_state* st) {
  Cxx_nesting nesting(st);
  if (!nesting.ok()) return nullptr;
  // Arguments never become the class name of a later constructor.
  cxx_component* saved_last_name = st->last_name;
  // The opening 'I' or 'J' is already consumed. An empty list becomes one node without an
  // argument, because a null result would mean failure.
  if (cxx_peek(st) == 'E') {
    cxx_advance(st, 1);
    return cxx_new_component(st, CK_TARG_NODE, nullptr, nullptr);
  }
  cxx_component* first = nullptr;
  cxx_component** link = &first;
  for (;;) {
    cxx_component* arg = cxx_parse_template_arg(st);
    if (arg == nullptr) return nullptr;
    *link = cxx_new_component(st, CK_TARG_NODE, arg, nullptr);
    if (*link == nullptr) return nullptr;
    link = &(*link)->right.comp;
    if (cxx_check_char(st, 'E')) break;
  }
  st->last_name = saved_last_name;
  return first;
}

// Wraps from the inside out: the name, then its module, then its tags, then the scope, giving
// SCOPED(scope, ABI_TAGGED(MODULE_ATTACHED(name, module), tag)). A null scope or module leaves its
// layer out.
cxx_component* cxx_parse_unqualified_name(cxx_parse_state* st, cxx_component* scope,
                                          cxx_component* module) {
  if (!cxx_parse_module_names(st, &module)) return nullptr;
  char c = cxx_peek(st);
  cxx_component* result;
  if (char_is_digit(c)) {
    result = cxx_parse_source_name(st);
  } else if (char_is_lower(c)) {
    // An "on" name can occur inside an expression, where "cv" would otherwise be read as a cast;
    // the flag is put back once the operator is read.
    int saved_in_expression = st->in_expression;
    if (c == 'o' && cxx_peek(st, 1) == 'n') {
      cxx_advance(st, 2);
      // Here "cv" names a conversion operator.
      st->in_expression = 0;
    }
    result = cxx_parse_operator_name(st);
    st->in_expression = saved_in_expression;
    if (cxx_operator_is(result, "li")) {
      // A user-defined literal operator and its suffix.
      result = cxx_new_component(st, CK_EXPR1, result, cxx_parse_source_name(st));
    }
  } else if (c == 'D' && cxx_peek(st, 1) == 'C') {
    result = parse_structured_binding(st);
  } else if (c == 'C' || c == 'D') {
    result = parse_structor_name(st);
  } else if (c == 'L') {
    cxx_advance(st, 1);
    result = cxx_parse_source_name(st);
    if (result == nullptr || !parse_discriminator(st)) return nullptr;
  } else if (c == 'U' && cxx_peek(st, 1) == 'l') {
    result = parse_closure(st);
  } else if (c == 'U' && cxx_peek(st, 1) == 't') {
    result = parse_unnamed_type(st);
  } else {
    return nullptr;
  }
  if (module != nullptr) result = cxx_new_component(st, CK_MODULE_ATTACHED, result, module);
  if (cxx_peek(st) == 'B') result = parse_abi_tags(st, result);
  if (scope != nullptr) result = cxx_new_component(st, CK_SCOPED, scope, result);
  return result;
}

// Builds the prefix from left to right and stops before the closing 'E'. With
// SUBSTITUTION_CANDIDATE, "1A1B1fE" enters A and A::B in the table, while the complete A::B::f is
// left to the caller.
cxx_component* cxx_parse_prefix(cxx_parse_state* st, bool substitution_candidate) {
  cxx_component* result = nullptr;
  for (;;) {
    char c = cxx_peek(st);
    if (c == 'D' && (cxx_peek(st, 1) == 'T' || cxx_peek(st, 1) == 't')) {
      if (result != nullptr) return nullptr;
      result = cxx_parse_type(st);
    } else if (c == 'I') {
      if (result == nullptr) return nullptr;
      cxx_advance(st, 1);
      cxx_component* args = cxx_parse_template_args(st);
      if (args == nullptr) return nullptr;
      result = cxx_new_component(st, CK_TEMPLATE_INSTANCE, result, args);
    } else if (c == 'T') {
      if (result != nullptr) return nullptr;
      result = cxx_demangle_template_param(st);
    } else if (c == 'M') {
      // The initializer scope of a closure: the element before it is
      // already a candidate.
      if (result == nullptr) return nullptr;
      cxx_advance(st, 1);
      continue;
    } else {
      cxx_component* module = nullptr;
      if (c == 'S') {
        module = parse_substitution(st, true);
        if (module == nullptr) return nullptr;
        // A module only qualifies the name after it, so control goes on to
        // cxx_parse_unqualified_name. Another substitution is itself the start of the prefix, and
        // the continue skips the table entry below so that it is not entered again.
        if (!is_module(module)) {
          if (result != nullptr) return nullptr;
          result = module;
          if (cxx_peek(st) == 'E') break;
          continue;
        }
      }
      result = cxx_parse_unqualified_name(st, result, module);
    }
    if (result == nullptr) return nullptr;
    if (cxx_peek(st) == 'E') break;
    if (substitution_candidate && !cxx_add_substitution(st, result)) return nullptr;
  }
  return result;
}

cxx_component* cxx_parse_name(cxx_parse_state* st, bool substitution_candidate) {
  cxx_component* result = nullptr;
  // Set while result comes straight from a substitution, which must not be entered again; template
  // arguments clear it because the instance is new.
  bool from_substitution = false;
  switch (cxx_peek(st)) {
    case 'N':
      result = parse_nested_name(st);
      break;
    case 'Z':
      result = parse_local_name(st);
      break;
    case 'U':
      result = cxx_parse_unqualified_name(st, nullptr, nullptr);
      break;
    default: {
      cxx_component* module = nullptr;
      if (cxx_peek(st) == 'S') {
        if (cxx_peek(st, 1) == 't') {
          // "St" gives only the scope std, and a name must follow: "St6vectorIiE" enters
          // std::vector and then, when read as a type, std::vector<int>.
          cxx_advance(st, 2);
          static constexpr char std_text[] = "std";
          result = cxx_new_identifier(st, std_text, sizeof std_text - 1);
          if (result == nullptr) return nullptr;
        }
        if (cxx_peek(st) == 'S') {
          module = parse_substitution(st, false);
          if (module == nullptr) return nullptr;
          if (!is_module(module)) {
            if (result != nullptr) return nullptr;
            from_substitution = true;
            result = module;
            module = nullptr;
          }
        }
      }
      if (!from_substitution) result = cxx_parse_unqualified_name(st, result, module);
      if (cxx_peek(st) == 'I') {
        // An unscoped template name is itself a candidate.
        if (!from_substitution && !cxx_add_substitution(st, result)) return nullptr;
        cxx_advance(st, 1);
        result = cxx_new_component(st, CK_TEMPLATE_INSTANCE, result, cxx_parse_template_args(st));
        from_substitution = false;
      }
      break;
    }
  }
  if (substitution_candidate && !from_substitution && !cxx_add_substitution(st, result)) {
    return nullptr;
  }
  return result;
}

cxx_component* cxx_parse_encoding(cxx_parse_state* st, bool top_level) {
  Cxx_nesting nesting(st);
  if (!nesting.ok()) return nullptr;
  char c = cxx_peek(st);
  if (c == 'G' || c == 'T') return cxx_parse_special_name(st);
  cxx_component* name = cxx_parse_name(st, false);
  if (name == nullptr) return nullptr;
  if (top_level && (st->options & DEMANGLE_OPT_PARAMETERS) == 0) {
    // Without parameters the qualifiers of the function are not shown.
    while (name != nullptr && cxx_is_function_qualifier(name->kind)) name = cxx_left(name);
    if (name != nullptr && name->kind == CK_LOCAL_ENTITY) {
      // The qualifiers of a member function in a local scope sit below the local entity, so they
      // are unlinked there.
      while (cxx_right(name) != nullptr && cxx_is_function_qualifier(cxx_right(name)->kind)) {
        name->right.comp = cxx_left(cxx_right(name));
      }
      if (cxx_right(name) == nullptr) return nullptr;
    }
    // The parameter types stay unread; cxx_demangle_sink asks for the whole name to be consumed
    // only when parameters are wanted.
    return name;
  }
  c = cxx_peek(st);
  // With no types after it the name is not that of a function; an 'E' ends an encoding nested in
  // another rule.
  if (c == '\0' || c == 'E') return name;
  // A clone suffix right after the name: a variable, not a function.
  if (top_level && c == '.') return name;
  cxx_component* type = cxx_parse_bare_function_type(st, has_return_type(name));
  if (type == nullptr) return nullptr;
  if (!top_level && name->kind == CK_LOCAL_ENTITY && type->kind == CK_FUNCTION_SIG) {
    type->left.comp = nullptr;
  }
  return cxx_new_component(st, CK_SIGNED_NAME, name, type);
}

cxx_component* cxx_parse_type(cxx_parse_state* st) {
  Cxx_nesting nesting(st);
  if (!nesting.ok()) return nullptr;
  // All qualifiers together make one entry: "VKi" enters the volatile const int once, and not the
  // const int alone.
  if (starts_qualifier(st)) {
    cxx_component* result = nullptr;
    cxx_component** place = cxx_parse_qualifiers(st, &result, false);
    if (place == nullptr) return nullptr;
    // The unqualified function type is not a candidate of its own.
    *place = cxx_peek(st) == 'F' ? cxx_parse_function_type(st) : cxx_parse_type(st);
    if (*place == nullptr) return nullptr;
    // For "KFvvRE" this relinks CONST_METHOD(LVALUE_METHOD(function)) into
    // LVALUE_METHOD(CONST_METHOD(function)).
    if ((*place)->kind == CK_LVALUE_METHOD || (*place)->kind == CK_RVALUE_METHOD) {
      // The ref-qualifier prints after the cv-qualifiers.
      cxx_component* function = cxx_left(*place);
      (*place)->left.comp = result;
      result = *place;
      *place = function;
    }
    if (!cxx_add_substitution(st, result)) return nullptr;
    return result;
  }
  char c = cxx_peek(st);
  cxx_component* result;
  bool candidate = true;
  switch (c) {
    case 'a':
    case 'b':
    case 'c':
    case 'd':
    case 'e':
    case 'f':
    case 'g':
    case 'h':
    case 'i':
    case 'j':
    case 'l':
    case 'm':
    case 'n':
    case 'o':
    case 's':
    case 't':
    case 'v':
    case 'w':
    case 'x':
    case 'y':
    case 'z':
      cxx_advance(st, 1);
      // The letter is the row number, 0 for 'a' and 8 for 'i', so the table needs a row even for
      // letters that are no builtin type.
      result = cxx_new_builtin(st, &cxx_builtin_rows[c - 'a']);
      candidate = false;
      break;
    case 'u':
      cxx_advance(st, 1);
      result = cxx_new_component(st, CK_VENDOR_BUILTIN, cxx_parse_source_name(st), nullptr);
      break;
    case 'F':
      result = cxx_parse_function_type(st);
      break;
    case 'A':
      result = parse_array_type(st);
      break;
    case 'M':
      result = parse_member_pointer(st);
      break;
    case 'T':
      result = parse_template_param_type(st);
      break;
    case 'P':
    case 'R':
    case 'O':
    case 'C':
    case 'G': {
      cxx_advance(st, 1);
      int kind = c == 'P'   ? CK_POINTER_TO
                 : c == 'R' ? CK_LVALUE_REF_TO
                 : c == 'O' ? CK_RVALUE_REF_TO
                 : c == 'C' ? CK_COMPLEX_OF
                            : CK_IMAGINARY_OF;
      // The inner type is entered before the type built on it: "PKc" makes const char the first
      // entry and the pointer to it the second.
      result = cxx_new_component(st, kind, cxx_parse_type(st), nullptr);
      break;
    }
    case 'U': {
      cxx_advance(st, 1);
      cxx_component* qualifier = cxx_parse_source_name(st);
      if (cxx_peek(st) == 'I') {
        cxx_advance(st, 1);
        qualifier =
            cxx_new_component(st, CK_TEMPLATE_INSTANCE, qualifier, cxx_parse_template_args(st));
      }
      result = cxx_new_component(st, CK_VENDOR_QUALIFIED, cxx_parse_type(st), qualifier);
      break;
    }
    case 'D':
      result = parse_d_type(st, &candidate);
      break;
    default:
      // A class or enum type; the name rule decides about candidates.
      return cxx_parse_name(st, true);
  }
  if (result == nullptr) return nullptr;
  if (candidate && !cxx_add_substitution(st, result)) return nullptr;
  return result;
}

cxx_component* cxx_parse_bare_function_type(cxx_parse_state* st, bool has_return_type) {
  if (cxx_peek(st) == 'J') {
    cxx_advance(st, 1);
    has_return_type = true;
  }
  cxx_component* return_type = nullptr;
  if (has_return_type) {
    return_type = cxx_parse_type(st);
    if (return_type == nullptr) return nullptr;
  }
  cxx_component* parameters = cxx_parse_parameter_list(st);
  if (parameters == nullptr) return nullptr;
  return cxx_new_component(st, CK_FUNCTION_SIG, return_type, parameters);
}

cxx_component* cxx_parse_parameter_list(cxx_parse_state* st) {
  cxx_component* first = nullptr;
  cxx_component** link = &first;
  for (;;) {
    char c = cxx_peek(st);
    // The end marks are left for the caller: 'E' closes the enclosing rule and '.' begins a clone
    // suffix.
    if (c == '\0' || c == 'E' || c == '.') break;
    // A ref-qualifier of the function, not a reference parameter.
    if ((c == 'R' || c == 'O') && cxx_peek(st, 1) == 'E') break;
    cxx_component* type = cxx_parse_type(st);
    if (type == nullptr) return nullptr;
    *link = cxx_new_component(st, CK_PARAM_NODE, type, nullptr);
    if (*link == nullptr) return nullptr;
    link = &(*link)->right.comp;
  }
  // A function without parameters is mangled with the single parameter void.
  if (first == nullptr) return nullptr;
  cxx_component* only = cxx_left(first);
  if (cxx_right(first) == nullptr && only->kind == CK_BUILTIN &&
      only->left.builtin->print_class == CXX_PRINT_VOID) {
    // The node stays, with a null operand, so that a function without parameters still gives a
    // non-null list.
    first->left.comp = nullptr;
  }
  return first;
}

cxx_component* cxx_parse_operator_name(cxx_parse_state* st) {
  char first = cxx_next_char(st);
  char second = cxx_next_char(st);
  if (first == 'v' && char_is_digit(second)) {
    // The digit is the operand count and the name's own length starts right after it: "v23foo" is
    // the vendor operator foo with two operands.
    return cxx_new_vendor_operator(st, second - '0', cxx_parse_source_name(st));
  }
  if (first == 'c' && second == 'v') {
    int saved = st->in_conversion_type;
    // Inside an expression "cv" is a cast, elsewhere a conversion operator. The flag also makes
    // parse_template_param_type treat arguments after a parameter as a trial. A nested "cv"
    // restores it, so the choice of kind below still sees the value set here.
    st->in_conversion_type = !st->in_expression;
    cxx_component* type = cxx_parse_type(st);
    cxx_component* result = cxx_new_component(
        st, st->in_conversion_type ? CK_CONVERSION_OP : CK_CAST_OP, type, nullptr);
    st->in_conversion_type = saved;
    return result;
  }
  const Cxx_operator_row* row = cxx_find_operator(first, second);
  if (row == nullptr) return nullptr;
  return cxx_new_operator(st, row);
}

// Expressions nest inside types and types inside expressions, so the previous flag is put back
// rather than cleared.
cxx_component* cxx_parse_expression_flagged(cxx_parse_state* st) {
  int saved = st->in_expression;
  st->in_expression = 1;
  cxx_component* expression = cxx_parse_expression(st);
  st->in_expression = saved;
  return expression;
}

}  // namespace varn
