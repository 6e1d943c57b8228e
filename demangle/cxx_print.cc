// The C++ demangler's printer: the staging buffer, the guarded entry,
// template and pack lookup, and the printing of names, types, declarators,
// signatures, lists and operator names.
#include "demangle/cxx_print.h"

#include <cstdio>
#include <cstring>

#include "demangle/demangle.h"
#include "util/char_class.h"

namespace varn {

namespace {

// Bounds the recursion of both cxx_print_component and find_pack. The printer recurses on the call
// stack and keeps its records and frames there, so raising this value raises the stack space a
// deeply nested name can use.
constexpr int max_print_depth = 1024;
// Pending records one printer may push at a time.
constexpr int max_frame_records = 4;

// Declared early because the two modifier printers and the component printers call each other.
void print_modifier(cxx_print_state* ps, int options, cxx_component* mod);
// A name needs two passes. With suffix false, function qualifiers are skipped and left unprinted;
// with suffix true, whatever is still unprinted comes out, which puts " const" behind the
// parameter list.
void print_modifier_list(cxx_print_state* ps, int options, cxx_pending_modifier* mods, bool suffix);

// The record belongs to the caller, usually as a local, so the caller must unlink it before
// returning. It also captures the current template frames, because the modifier may be printed
// much later, when other frames are in force.
void push_modifier(cxx_print_state* ps, cxx_pending_modifier* record, cxx_component* c) {
  record->next = ps->modifiers;
  record->modifier = c;
  record->printed = 0;
  record->templates = ps->templates;
  ps->modifiers = record;
}

void fail(cxx_print_state* ps) { ps->failed = 1; }

// Turns escapes of the form __U, hex digits, underscore back into one character: "a__U41_b" prints
// as "aAb", since 0x41 is 'A'. A sequence without the closing underscore, or with a value of 256
// or more, is copied as it stands.
void print_java_identifier(cxx_print_state* ps, const char* name, int length) {
  const char* end = name + length;
  for (const char* p = name; p < end; ++p) {
    if (end - p > 3 && p[0] == '_' && p[1] == '_' && p[2] == 'U') {
      // The value saturates: anything from 256 up is left alone anyway.
      unsigned value = 0;
      const char* q = p + 3;
      for (; q < end && char_is_xdigit(*q); ++q) {
        // Setting bit 0x20 folds upper case hex letters onto lower case, so 'B' and 'b' both give
        // 11.
        unsigned digit = char_is_digit(*q) ? *q - '0' : (*q | 0x20) - 'a' + 10;
        value = value >= 256 ? 256 : value * 16 + digit;
      }
      if (q < end && *q == '_' && value < 256) {
        cxx_put_char(ps, static_cast<char>(value));
        // Leaves p on the closing underscore; the loop's own increment then steps past it.
        p = q;
        continue;
      }
    }
    cxx_put_char(ps, *p);
  }
}

// The argument a template parameter stands for, one element of a pack
// when it names one.
cxx_component* template_argument(cxx_print_state* ps, const cxx_component* param) {
  cxx_component* arg = cxx_lookup_template_arg(ps, param);
  if (arg != nullptr && arg->kind == CK_TARG_NODE) {
    // pack_index is the element that print_pack_expansion is currently printing. An index past the
    // end of this pack gives null, which the callers turn into a failure.
    arg = cxx_index_template_args(arg, ps->pack_index);
  }
  return arg;
}

void print_template_arguments(cxx_print_state* ps, int options, cxx_component* args) {
  // Keeps the name "operator<" apart from its argument list, giving "operator< <int>" instead of
  // "operator<<int>".
  if (ps->last_char == '<') cxx_put_char(ps, ' ');
  cxx_put_char(ps, '<');
  cxx_print_component(ps, options, args);
  // Never ">>": it would read as a shift.
  if (ps->last_char == '>') cxx_put_char(ps, ' ');
  cxx_put_char(ps, '>');
}

void print_template_instance(cxx_print_state* ps, int options, cxx_component* c) {
  const cxx_component* saved_current = ps->current_template;
  cxx_pending_modifier* saved_modifiers = ps->modifiers;
  // print_conversion reads current_template to find the arguments its target type refers to, so it
  // must be set before the name is printed and put back afterwards for an enclosing instance.
  ps->current_template = c;
  // Pending modifiers never reach into template arguments.
  ps->modifiers = nullptr;
  cxx_component* name = cxx_left(c);
  if ((options & DEMANGLE_OPT_JAVA) != 0 && name != nullptr && name->kind == CK_IDENTIFIER &&
      name->right.number == 6 && std::memcmp(name->left.text, "JArray", 6) == 0) {
    // In Java style an array is written by its element: JArray with the argument int prints as
    // "int[]".
    cxx_print_component(ps, options, cxx_right(c));
    cxx_put_text(ps, "[]");
  } else {
    cxx_print_component(ps, options, name);
    print_template_arguments(ps, options, cxx_right(c));
  }
  ps->modifiers = saved_modifiers;
  ps->current_template = saved_current;
}

void print_template_param(cxx_print_state* ps, int options, cxx_component* c) {
  // Inside a lambda's parameter list a template parameter stands for an auto parameter, not for an
  // argument of some frame. Index 0 prints as "auto:1".
  if (ps->lambda_params > 0) {
    cxx_put_text(ps, "auto:");
    cxx_put_number(ps, c->left.number + 1);
    return;
  }
  cxx_component* arg = template_argument(ps, c);
  if (arg == nullptr) {
    fail(ps);
    return;
  }
  // The argument belongs to the enclosing scope.
  cxx_template_frame* saved = ps->templates;
  // Without dropping the innermost frame, a parameter inside the argument would be looked up in
  // the very list it came from and could resolve to itself. The frame cannot be null here, as the
  // lookup fails without one.
  ps->templates = saved->next;
  cxx_print_component(ps, options, arg);
  ps->templates = saved;
}

void print_scoped(cxx_print_state* ps, int options, cxx_component* c) {
  cxx_print_component(ps, options, cxx_left(c));
  cxx_put_text(ps, (options & DEMANGLE_OPT_JAVA) != 0 ? "." : "::");
  cxx_component* member = cxx_right(c);
  if (member != nullptr && member->kind == CK_DEFAULT_ARG_SCOPE) {
    // The stored number counts from zero, so 0 prints as "{default arg#1}::".
    cxx_put_text(ps, "{default arg#");
    cxx_put_number(ps, member->right.number + 1);
    cxx_put_text(ps, "}::");
    member = cxx_left(member);
  }
  cxx_print_component(ps, options, member);
}

// Prints a name together with its type. For foo(int) the name is pushed as a pending modifier and
// the function type is printed; its signature takes up the name first and then writes the
// parameters. The record array has room for three qualifiers and the name; a fourth qualifier
// makes the print fail.
void print_signed_name(cxx_print_state* ps, int options, cxx_component* c) {
  cxx_pending_modifier* saved_modifiers = ps->modifiers;
  ps->modifiers = nullptr;
  cxx_pending_modifier records[max_frame_records];
  int count = 0;
  // The name and the qualifiers of the implicit object go down with the
  // type, which prints them at the right place.
  cxx_component* name = cxx_left(c);
  while (name != nullptr) {
    if (count >= max_frame_records) {
      fail(ps);
      return;
    }
    push_modifier(ps, &records[count++], name);
    // The first component that is not a function qualifier is the name proper. It has just been
    // pushed too, so it sits at the head of the list, in front of its qualifiers.
    if (!cxx_is_function_qualifier(name->kind)) break;
    name = cxx_left(name);
  }
  if (name == nullptr) {
    fail(ps);
    return;
  }
  // Qualifiers on the entity of a local name apply to the function too.
  if (name->kind == CK_LOCAL_ENTITY) {
    name = cxx_right(name);
    if (name != nullptr && name->kind == CK_DEFAULT_ARG_SCOPE) name = cxx_left(name);
    while (name != nullptr && cxx_is_function_qualifier(name->kind)) {
      if (count >= max_frame_records) {
        fail(ps);
        return;
      }
      // Slips the qualifier in behind the local entity, which must stay at the head. With the
      // entity in records[0] and one const on it, the entity moves to records[1] and const takes
      // records[0]. The entity then prints before the parameters and const after them.
      records[count] = records[count - 1];
      records[count].next = &records[count - 1];
      ps->modifiers = &records[count];
      records[count - 1].modifier = name;
      records[count - 1].printed = 0;
      records[count - 1].templates = ps->templates;
      ++count;
      name = cxx_left(name);
    }
    if (name == nullptr) {
      fail(ps);
      return;
    }
  }
  cxx_template_frame frame;
  bool templated = name->kind == CK_TEMPLATE_INSTANCE;
  // The type's template parameters refer to the arguments of this instance. The records above were
  // pushed before this frame, so the name itself still prints in the outer scope.
  if (templated) {
    frame.next = ps->templates;
    frame.instance = name;
    ps->templates = &frame;
  }
  cxx_print_component(ps, options, cxx_right(c));
  if (templated) ps->templates = frame.next;
  // A type without a signature leaves the name pending, so it is appended here, as in "int x".
  // Counting down prints the head of the list, the name, before its qualifiers.
  while (count > 0) {
    --count;
    if (!records[count].printed) {
      cxx_put_char(ps, ' ');
      print_modifier(ps, options, records[count].modifier);
    }
  }
  ps->modifiers = saved_modifiers;
}

// Pushes a pending record for C, prints INNER and appends C's own text
// when nobody printed the record on the way.
void print_with_modifier(cxx_print_state* ps, int options, cxx_component* c, cxx_component* inner) {
  // For a pointer to int nobody takes the record, so "int" is printed and "*" follows. For a
  // pointer to a function the signature prints the star inside its parentheses and marks the
  // record, and nothing is added here.
  cxx_pending_modifier record;
  push_modifier(ps, &record, c);
  cxx_print_component(ps, options, inner);
  if (!record.printed) print_modifier(ps, options, c);
  ps->modifiers = record.next;
}

void print_plain_qualifier(cxx_print_state* ps, int options, cxx_component* c) {
  // An array may already have taken this qualifier over.
  for (cxx_pending_modifier* p = ps->modifiers; p != nullptr; p = p->next) {
    if (p->printed) continue;
    // Only the unbroken run of plain qualifiers nearest to this type counts. Past a pending
    // pointer or function, the same node would qualify a different type.
    if (!cxx_is_plain_qualifier(p->modifier->kind)) break;
    // The same node is already waiting to be printed, so pushing it again would write the
    // qualifier twice.
    if (p->modifier == c) {
      cxx_print_component(ps, options, cxx_left(c));
      return;
    }
  }
  print_with_modifier(ps, options, c, cxx_left(c));
}

void print_reference(cxx_print_state* ps, int options, cxx_component* c) {
  cxx_component* sub = cxx_left(c);
  cxx_component* inner = nullptr;
  // The parameter means the argument of the scope the reference is printed
  // in, also when the reference is a substitution made in another scope
  // (inside a local entity's function used as a template argument).
  if (ps->lambda_params == 0 && sub != nullptr && sub->kind == CK_TEMPLATE_PARAM_REF) {
    // The argument has to be known before the record is pushed, as it may itself be a reference
    // that must collapse with this one.
    sub = template_argument(ps, sub);
    if (sub == nullptr) {
      fail(ps);
      return;
    }
  }
  // Reference collapsing: & & is &, && && is &&, && & is &, & && is &.
  if (sub != nullptr) {
    // An lvalue reference below wins over either kind above it, and two of the same kind merge, so
    // the inner reference replaces the outer. In the branch below, & over && keeps the outer & and
    // skips the && by printing what it refers to.
    if (sub->kind == CK_LVALUE_REF_TO || sub->kind == c->kind) {
      c = sub;
    } else if (sub->kind == CK_RVALUE_REF_TO) {
      inner = cxx_left(sub);
    }
  }
  // When nothing collapsed and the operand is a template parameter, the parameter itself is
  // printed here, not the argument found above. print_template_param then looks it up again and
  // drops the template frame as it must.
  if (inner == nullptr) inner = cxx_left(c);
  print_with_modifier(ps, options, c, inner);
}

// Writes the pending declarator, then the parameter list, then the function qualifiers. The return
// type, if any, is the caller's business. For a function taking int with a pointer pending it
// writes "(*)(int)".
void print_function_signature(cxx_print_state* ps, int options, cxx_component* type,
                              cxx_pending_modifier* mods) {
  bool need_paren = false;
  bool need_space = false;
  // Pointers, references and type qualifiers must be bound to the declarator by parentheses, since
  // "*(int)" would attach the star to the return type. A name or a function qualifier alone needs
  // none, so the scan goes past those.
  for (cxx_pending_modifier* p = mods; p != nullptr; p = p->next) {
    if (p->printed) break;
    switch (p->modifier->kind) {
      case CK_POINTER_TO:
      case CK_LVALUE_REF_TO:
      case CK_RVALUE_REF_TO:
        need_paren = true;
        break;
      case CK_RESTRICT_TYPE:
      case CK_VOLATILE_TYPE:
      case CK_CONST_TYPE:
      case CK_VENDOR_QUALIFIED:
      case CK_COMPLEX_OF:
      case CK_IMAGINARY_OF:
      case CK_MEMBER_POINTER:
        need_space = true;
        need_paren = true;
        break;
      default:
        break;
    }
    if (need_paren) break;
  }
  if (need_paren) {
    // No space is wanted right after '(' or '*', where a nested declarator begins. The qualifier,
    // complex and member pointer cases have already asked for one regardless.
    if (!need_space && ps->last_char != '(' && ps->last_char != '*') need_space = true;
    if (need_space && ps->last_char != ' ') cxx_put_char(ps, ' ');
    cxx_put_char(ps, '(');
  }
  cxx_pending_modifier* saved_modifiers = ps->modifiers;
  // The parameters are types of their own. With the outer modifiers still in place, the first
  // parameter could take up the function's name or pointer. The list lives on in mods.
  ps->modifiers = nullptr;
  print_modifier_list(ps, options, mods, false);
  if (need_paren) cxx_put_char(ps, ')');
  cxx_put_char(ps, '(');
  if (cxx_right(type) != nullptr) cxx_print_component(ps, options, cxx_right(type));
  cxx_put_char(ps, ')');
  // Second pass over the same list: the records printed before the parameters are marked and
  // skipped, so the function qualifiers remain.
  print_modifier_list(ps, options, mods, true);
  ps->modifiers = saved_modifiers;
}

// Writes the pending declarator and then the bound. A pointer to an array of 5 int gives "int (*)
// [5]", while two nested arrays give "int [2][3]".
void print_array_bounds(cxx_print_state* ps, int options, cxx_component* array,
                        cxx_pending_modifier* mods) {
  bool need_space = true;
  if (mods != nullptr) {
    bool need_paren = false;
    // The first unprinted modifier alone decides. Another array means its bound comes directly
    // before this one, so neither parentheses nor a space may separate them; anything else has to
    // be enclosed.
    for (cxx_pending_modifier* p = mods; p != nullptr; p = p->next) {
      if (p->printed) continue;
      if (p->modifier->kind == CK_ARRAY_OF) {
        need_space = false;
      } else {
        need_paren = true;
      }
      break;
    }
    if (need_paren) cxx_put_text(ps, " (");
    print_modifier_list(ps, options, mods, false);
    if (need_paren) cxx_put_char(ps, ')');
  }
  if (need_space) cxx_put_char(ps, ' ');
  cxx_put_char(ps, '[');
  // An array without a bound prints as "[]".
  if (cxx_left(array) != nullptr) cxx_print_component(ps, options, cxx_left(array));
  cxx_put_char(ps, ']');
}

void print_function_type(cxx_print_state* ps, int options, cxx_component* c) {
  bool postfix = (options & DEMANGLE_OPT_RETURN_POSTFIX) != 0;
  bool drop = (options & DEMANGLE_OPT_RETURN_DROP) != 0;
  // The return type options apply to the outermost function only. Function types among the
  // parameters or in the return type still print their own return types in the usual place.
  int inner_options = options & ~(DEMANGLE_OPT_RETURN_POSTFIX | DEMANGLE_OPT_RETURN_DROP);
  cxx_component* return_type = cxx_left(c);
  // In postfix form the return type follows the closing parenthesis directly, with no separator.
  if (postfix) {
    print_function_signature(ps, inner_options, c, ps->modifiers);
    if (return_type != nullptr) cxx_print_component(ps, inner_options, return_type);
    return;
  }
  if (return_type != nullptr && !drop) {
    // The signature goes down as a modifier so that it lands in the right
    // place, as for a function returning a function pointer.
    cxx_pending_modifier record;
    // Take a function f(char) that returns a pointer to a function from int to int. The returned
    // type prints "int (*", meets this record, writes "f(char)" through it and closes with
    // ")(int)", giving "int (*f(char))(int)".
    push_modifier(ps, &record, c);
    cxx_print_component(ps, inner_options, return_type);
    ps->modifiers = record.next;
    // The return type has already written the whole signature inside its own declarator, so
    // printing it again would repeat it.
    if (record.printed) return;
    cxx_put_char(ps, ' ');
  }
  print_function_signature(ps, inner_options, c, ps->modifiers);
}

// Prints the element type, then the qualifiers taken over from the array, then the bounds. A const
// array of 3 int becomes "int const [3]".
void print_array(cxx_print_state* ps, int options, cxx_component* c) {
  cxx_pending_modifier* saved_modifiers = ps->modifiers;
  cxx_pending_modifier records[max_frame_records];
  push_modifier(ps, &records[0], c);
  int count = 1;
  // Qualifiers of the whole array print with the element type.
  for (cxx_pending_modifier* p = saved_modifiers;
       p != nullptr && cxx_is_plain_qualifier(p->modifier->kind); p = p->next) {
    if (p->printed) continue;
    if (count >= max_frame_records) {
      ps->modifiers = saved_modifiers;
      fail(ps);
      return;
    }
    // The copy goes in front of the array's record, so an element type that prints modifiers
    // reaches the qualifier before the bounds. The original list is left linked as it was.
    records[count] = *p;
    records[count].next = ps->modifiers;
    ps->modifiers = &records[count];
    // Marks the original as done, otherwise the function that pushed it would append the qualifier
    // once more after the bounds.
    p->printed = 1;
    ++count;
  }
  cxx_print_component(ps, options, cxx_right(c));
  ps->modifiers = saved_modifiers;
  // An element type such as a pointer to a function writes the bounds inside its own parentheses.
  // The copied qualifiers stand before the array in the list, so they were reached as well.
  if (records[0].printed) return;
  while (count > 1) {
    --count;
    print_modifier(ps, options, records[count].modifier);
  }
  // Modifiers that were pending before the array, such as a pointer to it, are handled along with
  // the bounds.
  print_array_bounds(ps, options, c, ps->modifiers);
}

void print_fixed_point(cxx_print_state* ps, int options, cxx_component* c) {
  if (c->saturating) cxx_put_text(ps, "_Sat ");
  // The comparison is by address: the builtin table is indexed by letter, and 'i' - 'a' is row 8,
  // the row for int. Any other length type is printed with a space after it.
  cxx_component* length = cxx_left(c);
  // "int _Accum" is just "_Accum".
  if (length == nullptr || length->kind != CK_BUILTIN ||
      length->left.builtin != &cxx_builtin_rows['i' - 'a']) {
    cxx_print_component(ps, options, length);
    cxx_put_char(ps, ' ');
  }
  cxx_put_text(ps, c->accumulator ? "_Accum" : "_Fract");
}

void print_list(cxx_print_state* ps, int options, cxx_component* c) {
  if (cxx_left(c) != nullptr) cxx_print_component(ps, options, cxx_left(c));
  if (cxx_right(c) == nullptr) return;
  // The separator must stay in the buffer so that it can be taken back.
  if (ps->used >= cxx_buffer_size - 2) cxx_flush(ps);
  // Room for both separator characters is now certain: a flush happens only when used reaches
  // cxx_buffer_size - 1, and used is at most cxx_buffer_size - 3 here.
  char last_before = ps->last_char;
  cxx_put_text(ps, ", ");
  // Comparing used alone is not enough, since after a flush the buffer could fill up to the same
  // position again. The flush count tells the two cases apart.
  size_t used = ps->used;
  unsigned long flushes = ps->flush_count;
  uint64_t total = ps->output_total;
  cxx_print_component(ps, options, cxx_right(c));
  if (ps->used == used && ps->flush_count == flushes && !ps->failed) {
    // The rest printed nothing (an empty pack): the separator goes, and
    // the character before it is the last one again.
    ps->used -= 2;
    ps->output_total = total - 2;
    ps->last_char = last_before;
  }
}

// A name that starts with a letter needs a space, as in "operator new", while a symbol follows
// directly, as in "operator+". A trailing space in the table row is dropped here, whereas
// cxx_print_expression_operator keeps it.
void print_operator_name(cxx_print_state* ps, const Cxx_operator_row* row) {
  cxx_put_text(ps, "operator");
  if (char_is_lower(row->name[0])) cxx_put_char(ps, ' ');
  int length = row->length;
  if (length > 0 && row->name[length - 1] == ' ') --length;
  cxx_put_bytes(ps, row->name, static_cast<size_t>(length));
}

void print_conversion(cxx_print_state* ps, int options, cxx_component* c) {
  cxx_put_text(ps, "operator ");
  // Template parameters in the type refer to the enclosing template.
  cxx_template_frame frame;
  // Outside a template instance there is no frame to add, and the type is printed with the frames
  // already in force.
  bool pushed = ps->current_template != nullptr;
  if (pushed) {
    frame.next = ps->templates;
    frame.instance = ps->current_template;
    ps->templates = &frame;
  }
  cxx_component* type = cxx_left(c);
  if (type == nullptr || type->kind != CK_TEMPLATE_INSTANCE) {
    cxx_print_component(ps, options, type);
  } else {
    // The arguments of a template type may name the operator's own
    // template parameters too (operator std::pair<T, U>).
    cxx_print_component(ps, options, cxx_left(type));
    print_template_arguments(ps, options, cxx_right(type));
  }
  if (pushed) ps->templates = frame.next;
}

// Prints the pattern once for each element of the first pack found in it. With a pack of int and
// char, a pattern that is a pointer to the parameter gives "int*, char*".
void print_pack_expansion(cxx_print_state* ps, int options, cxx_component* c) {
  cxx_component* pattern = cxx_left(c);
  cxx_component* pack = cxx_find_pack(ps, pattern);
  if (pack == nullptr) {
    // Only function parameter packs are involved.
    cxx_print_subexpression(ps, options, pattern);
    cxx_put_text(ps, "...");
    return;
  }
  int length = cxx_pack_length(pack);
  // An empty pack prints nothing at all, which is what lets print_list notice it and take its
  // separator back.
  for (int i = 0; i < length && !ps->failed; ++i) {
    // template_argument reads this index while the pattern prints, so it must be set before each
    // round.
    ps->pack_index = i;
    cxx_print_component(ps, options, pattern);
    if (i < length - 1) cxx_put_text(ps, ", ");
  }
}

void print_bindings(cxx_print_state* ps, int options, cxx_component* c) {
  cxx_put_char(ps, '[');
  // The bindings are chained through their right operands, and each link must itself be a binding.
  // Two names print as "[a, b]".
  for (cxx_component* b = c; b != nullptr && !ps->failed; b = cxx_right(b)) {
    if (b != c) cxx_put_text(ps, ", ");
    if (b->kind != CK_BINDING) {
      fail(ps);
      return;
    }
    cxx_print_component(ps, options, cxx_left(b));
  }
  cxx_put_char(ps, ']');
}

// The left operand is the parent module, if there is one. A child part follows a '.', a partition
// follows a ':', and a top level name stands alone.
void print_module(cxx_print_state* ps, int options, cxx_component* c) {
  if (cxx_left(c) != nullptr) cxx_print_component(ps, options, cxx_left(c));
  if (c->kind == CK_MODULE_PARTITION) {
    cxx_put_char(ps, ':');
  } else if (cxx_left(c) != nullptr) {
    cxx_put_char(ps, '.');
  }
  cxx_print_component(ps, options, cxx_right(c));
}

// "TEXT" followed by the left operand.
void print_prefixed(cxx_print_state* ps, int options, const char* text, cxx_component* c) {
  cxx_put_text(ps, text);
  cxx_print_component(ps, options, cxx_left(c));
}

// Covers the kinds that print as a fixed text followed by the left operand. Null sends print_kind
// on to its switch, so a kind listed here never reaches a case there.
const char* special_name_text(int kind) {
  switch (kind) {
    case CK_VTABLE_OF:
      return "vtable for ";
    case CK_VTT_OF:
      return "VTT for ";
    case CK_TYPEINFO_OF:
      return "typeinfo for ";
    case CK_TYPEINFO_NAME_OF:
      return "typeinfo name for ";
    case CK_TYPEINFO_FN_OF:
      return "typeinfo fn for ";
    case CK_NONVIRTUAL_THUNK:
      return "non-virtual thunk to ";
    case CK_VIRTUAL_THUNK:
      return "virtual thunk to ";
    case CK_COVARIANT_THUNK:
      return "covariant return thunk to ";
    case CK_JAVA_CLASS_OF:
      return "java Class for ";
    case CK_GUARD_VARIABLE_OF:
      return "guard variable for ";
    case CK_TLS_INIT_OF:
      return "TLS init function for ";
    case CK_TLS_WRAPPER_OF:
      return "TLS wrapper function for ";
    case CK_HIDDEN_ALIAS_OF:
      return "hidden alias for ";
    case CK_TPARAM_OBJECT_OF:
      return "template parameter object for ";
    case CK_JAVA_RESOURCE:
      return "java resource ";
    case CK_GLOBAL_CTORS:
      return "global constructors keyed to ";
    case CK_GLOBAL_DTORS:
      return "global destructors keyed to ";
    case CK_TRANSACTION_CLONE_OF:
      return "transaction clone for ";
    case CK_NON_TRANSACTION_CLONE_OF:
      return "non-transaction clone for ";
    case CK_MODULE_INIT_OF:
      return "initializer for module ";
    default:
      return nullptr;
  }
}

// Chooses the printer by kind. Go through cxx_print_component instead of calling this directly,
// since the depth, step and loop checks are made there.
void print_kind(cxx_print_state* ps, int options, cxx_component* c) {
  if (const char* text = special_name_text(c->kind)) {
    print_prefixed(ps, options, text, c);
    return;
  }
  switch (c->kind) {
    case CK_IDENTIFIER:
      if ((options & DEMANGLE_OPT_JAVA) != 0) {
        print_java_identifier(ps, c->left.text, c->right.number);
      } else {
        cxx_put_bytes(ps, c->left.text, static_cast<size_t>(c->right.number));
      }
      return;
    case CK_STD_ABBREV:
      cxx_put_bytes(ps, c->left.text, static_cast<size_t>(c->right.number));
      return;
    case CK_SCOPED:
    case CK_LOCAL_ENTITY:
      print_scoped(ps, options, c);
      return;
    case CK_SIGNED_NAME:
      print_signed_name(ps, options, c);
      return;
    case CK_TEMPLATE_INSTANCE:
      print_template_instance(ps, options, c);
      return;
    case CK_TEMPLATE_PARAM_REF:
      print_template_param(ps, options, c);
      return;
    case CK_FUNCTION_PARAM_REF:
      // Number 0 is reserved for the object pointer; the others print as stored, without the shift
      // by one used for lambdas and unnamed types.
      if (c->left.number == 0) {
        cxx_put_text(ps, "this");
      } else {
        cxx_put_text(ps, "{parm#");
        cxx_put_number(ps, c->left.number);
        cxx_put_char(ps, '}');
      }
      return;
    case CK_CONSTRUCTOR:
      cxx_print_component(ps, options, cxx_right(c));
      return;
    case CK_DESTRUCTOR:
      cxx_put_char(ps, '~');
      cxx_print_component(ps, options, cxx_right(c));
      return;
    case CK_CTOR_VTABLE_OF:
      cxx_put_text(ps, "construction vtable for ");
      cxx_print_component(ps, options, cxx_left(c));
      cxx_put_text(ps, "-in-");
      cxx_print_component(ps, options, cxx_right(c));
      return;
    case CK_REF_TEMPORARY_OF:
      cxx_put_text(ps, "reference temporary #");
      cxx_print_component(ps, options, cxx_right(c));
      cxx_put_text(ps, " for ");
      cxx_print_component(ps, options, cxx_left(c));
      return;
    case CK_JOINED:
      cxx_print_component(ps, options, cxx_left(c));
      cxx_print_component(ps, options, cxx_right(c));
      return;
    case CK_CHAR:
      cxx_put_char(ps, static_cast<char>(c->left.number));
      return;
    case CK_COUNT_NUMBER:
      cxx_put_number(ps, c->left.number);
      return;
    case CK_CLOSURE:
      cxx_put_text(ps, "{lambda(");
      // Generic lambdas name their auto parameters by template parameters.
      ++ps->lambda_params;
      cxx_print_component(ps, options, cxx_left(c));
      // This is a counter and not a flag because a lambda's parameter types may contain another
      // lambda; leaving the inner one must not end the outer one's scope.
      --ps->lambda_params;
      cxx_put_text(ps, ")#");
      cxx_put_number(ps, c->right.number + 1);
      cxx_put_char(ps, '}');
      return;
    case CK_UNNAMED_TYPE:
      cxx_put_text(ps, "{unnamed type#");
      cxx_put_number(ps, c->left.number + 1);
      cxx_put_char(ps, '}');
      return;
    case CK_ABI_TAGGED:
      cxx_print_component(ps, options, cxx_left(c));
      cxx_put_text(ps, "[abi:");
      cxx_print_component(ps, options, cxx_right(c));
      cxx_put_char(ps, ']');
      return;
    case CK_CLONE_SUFFIXED:
      cxx_print_component(ps, options, cxx_left(c));
      cxx_put_text(ps, " [clone ");
      cxx_print_component(ps, options, cxx_right(c));
      cxx_put_char(ps, ']');
      return;
    case CK_BINDING:
      print_bindings(ps, options, c);
      return;
    case CK_MODULE:
    case CK_MODULE_PARTITION:
      print_module(ps, options, c);
      return;
    case CK_MODULE_ATTACHED:
      cxx_print_component(ps, options, cxx_left(c));
      cxx_put_char(ps, '@');
      cxx_print_component(ps, options, cxx_right(c));
      return;
    case CK_RESTRICT_TYPE:
    case CK_VOLATILE_TYPE:
    case CK_CONST_TYPE:
      print_plain_qualifier(ps, options, c);
      return;
    case CK_LVALUE_REF_TO:
    case CK_RVALUE_REF_TO:
      print_reference(ps, options, c);
      return;
    case CK_RESTRICT_METHOD:
    case CK_VOLATILE_METHOD:
    case CK_CONST_METHOD:
    case CK_LVALUE_METHOD:
    case CK_RVALUE_METHOD:
    case CK_TRANSACTION_SAFE:
    case CK_NOEXCEPT_SPEC:
    case CK_THROW_LIST:
    case CK_VENDOR_QUALIFIED:
    case CK_POINTER_TO:
    case CK_COMPLEX_OF:
    case CK_IMAGINARY_OF:
      // Every kind sent to print_with_modifier needs its own case in print_modifier. The default
      // there prints the whole component, which would come straight back here.
      print_with_modifier(ps, options, c, cxx_left(c));
      return;
    case CK_BUILTIN:
      if ((options & DEMANGLE_OPT_JAVA) != 0) {
        cxx_put_bytes(ps, c->left.builtin->java_name,
                      static_cast<size_t>(c->left.builtin->java_length));
      } else {
        cxx_put_bytes(ps, c->left.builtin->name, static_cast<size_t>(c->left.builtin->length));
      }
      return;
    case CK_VENDOR_BUILTIN:
      cxx_print_component(ps, options, cxx_left(c));
      return;
    case CK_FUNCTION_SIG:
      print_function_type(ps, options, c);
      return;
    case CK_ARRAY_OF:
      print_array(ps, options, c);
      return;
    case CK_MEMBER_POINTER:
    case CK_VECTOR_OF:
      // These two keep the type they modify in the right operand; the left one holds the class or
      // the vector size, which print_modifier writes.
      print_with_modifier(ps, options, c, cxx_right(c));
      return;
    case CK_FIXED_POINT:
      print_fixed_point(ps, options, c);
      return;
    case CK_PARAM_NODE:
    case CK_TARG_NODE:
      print_list(ps, options, c);
      return;
    case CK_OPERATOR:
      print_operator_name(ps, c->left.op);
      return;
    case CK_VENDOR_OPERATOR:
      cxx_put_text(ps, "operator ");
      cxx_print_component(ps, options, cxx_right(c));
      return;
    case CK_CONVERSION_OP:
      print_conversion(ps, options, c);
      return;
    case CK_PACK_EXPANSION:
      print_pack_expansion(ps, options, c);
      return;
    case CK_EXPR0:
    case CK_EXPR1:
    case CK_EXPR2:
    case CK_EXPR3:
    case CK_LITERAL_VALUE:
    case CK_NEGATIVE_LITERAL:
    case CK_BRACED_LIST:
    case CK_VENDOR_EXPR:
    case CK_DECLTYPE_OF:
      cxx_print_expression_kind(ps, options, c);
      return;
    default:
      // Unknown kinds and the kinds that only exist inside others.
      fail(ps);
      return;
  }
}

// Writes only the modifier's own text, not the type it applies to. Neither the printed flag nor
// the template frames are touched, so both are up to the caller.
void print_modifier(cxx_print_state* ps, int options, cxx_component* mod) {
  switch (mod->kind) {
    case CK_RESTRICT_TYPE:
    case CK_RESTRICT_METHOD:
      cxx_put_text(ps, " restrict");
      return;
    case CK_VOLATILE_TYPE:
    case CK_VOLATILE_METHOD:
      cxx_put_text(ps, " volatile");
      return;
    case CK_CONST_TYPE:
    case CK_CONST_METHOD:
      cxx_put_text(ps, " const");
      return;
    case CK_TRANSACTION_SAFE:
      cxx_put_text(ps, " transaction_safe");
      return;
    case CK_NOEXCEPT_SPEC:
    case CK_THROW_LIST:
      cxx_put_text(ps, mod->kind == CK_NOEXCEPT_SPEC ? " noexcept" : " throw");
      // Both specifiers may stand without an operand, in which case the parentheses are left out
      // too.
      if (cxx_right(mod) != nullptr) {
        cxx_put_char(ps, '(');
        cxx_print_component(ps, options, cxx_right(mod));
        cxx_put_char(ps, ')');
      }
      return;
    case CK_VENDOR_QUALIFIED:
      cxx_put_char(ps, ' ');
      cxx_print_component(ps, options, cxx_right(mod));
      return;
    case CK_POINTER_TO:
      // Java has no pointer star.
      if ((options & DEMANGLE_OPT_JAVA) == 0) cxx_put_char(ps, '*');
      return;
    case CK_LVALUE_METHOD:
      cxx_put_text(ps, " &");
      return;
    case CK_LVALUE_REF_TO:
      cxx_put_char(ps, '&');
      return;
    case CK_RVALUE_METHOD:
      cxx_put_text(ps, " &&");
      return;
    case CK_RVALUE_REF_TO:
      cxx_put_text(ps, "&&");
      return;
    case CK_COMPLEX_OF:
      cxx_put_text(ps, " _Complex");
      return;
    case CK_IMAGINARY_OF:
      cxx_put_text(ps, " _Imaginary");
      return;
    case CK_MEMBER_POINTER:
      // Inside a function declarator the text follows the parenthesis, as in "int (C::*)(char)".
      // For a data member a space is needed after the type, as in "int C::*".
      if (ps->last_char != '(') cxx_put_char(ps, ' ');
      cxx_print_component(ps, options, cxx_left(mod));
      cxx_put_text(ps, "::*");
      return;
    case CK_SIGNED_NAME:
      cxx_print_component(ps, options, cxx_left(mod));
      return;
    case CK_VECTOR_OF:
      cxx_put_text(ps, " __vector(");
      cxx_print_component(ps, options, cxx_left(mod));
      cxx_put_char(ps, ')');
      return;
    default:
      // Names arrive here when they were pushed by print_signed_name, and they print as ordinary
      // components.
      cxx_print_component(ps, options, mod);
      return;
  }
}

void print_modifier_list(cxx_print_state* ps, int options, cxx_pending_modifier* mods,
                         bool suffix) {
  for (; mods != nullptr && !ps->failed; mods = mods->next) {
    if (mods->printed) continue;
    // Function qualifiers print after the parameter list instead.
    if (!suffix && cxx_is_function_qualifier(mods->modifier->kind)) continue;
    // Marked before printing, so that anything reached while this modifier prints does not take it
    // up again.
    mods->printed = 1;
    cxx_template_frame* saved_templates = ps->templates;
    // The modifier must see the template arguments that were in force when it was pushed, not
    // those of the type it is now printed in.
    ps->templates = mods->templates;
    cxx_component* mod = mods->modifier;
    if (mod->kind == CK_FUNCTION_SIG) {
      // The signature receives the rest of the list and prints it as its own declarator, so the
      // walk ends here. The same holds for an array below.
      print_function_signature(ps, options, mod, mods->next);
      ps->templates = saved_templates;
      return;
    }
    if (mod->kind == CK_ARRAY_OF) {
      print_array_bounds(ps, options, mod, mods->next);
      ps->templates = saved_templates;
      return;
    }
    if (mod->kind == CK_LOCAL_ENTITY) {
      // The qualifiers of the entity are already pending; the function
      // sees no modifiers.
      cxx_pending_modifier* saved_modifiers = ps->modifiers;
      ps->modifiers = nullptr;
      // This operand is the enclosing function, printed complete with its own signature before the
      // entity's name.
      cxx_print_component(ps, options, cxx_left(mod));
      ps->modifiers = saved_modifiers;
      cxx_put_text(ps, (options & DEMANGLE_OPT_JAVA) != 0 ? "." : "::");
      cxx_component* entity = cxx_right(mod);
      if (entity != nullptr && entity->kind == CK_DEFAULT_ARG_SCOPE) {
        cxx_put_text(ps, "{default arg#");
        cxx_put_number(ps, entity->right.number + 1);
        cxx_put_text(ps, "}::");
        entity = cxx_left(entity);
      }
      // print_signed_name has given these qualifiers records of their own. Printing them here as
      // well would put them before the parameters and then repeat them after.
      while (entity != nullptr && cxx_is_function_qualifier(entity->kind)) {
        entity = cxx_left(entity);
      }
      cxx_print_component(ps, options, entity);
      ps->templates = saved_templates;
      return;
    }
    print_modifier(ps, options, mod);
    ps->templates = saved_templates;
  }
}

// Searches the left operand before the right and returns the argument list of the first pack met.
// Null means either that no pack was found or that the search failed, so ps->failed tells the two
// apart.
cxx_component* find_pack(cxx_print_state* ps, cxx_component* c, int depth) {
  if (c == nullptr || ps->failed) return nullptr;
  // The search walks shared subtrees, so it draws on the printing budget.
  if (depth > max_print_depth || ++ps->steps > ps->step_cap) {
    fail(ps);
    return nullptr;
  }
  switch (c->kind) {
    case CK_TEMPLATE_PARAM_REF: {
      cxx_component* arg = cxx_lookup_template_arg(ps, c);
      // Only an argument that is itself an argument list is a pack; an ordinary argument has no
      // elements to step through.
      return arg != nullptr && arg->kind == CK_TARG_NODE ? arg : nullptr;
    }
    // The search stops at these kinds. A nested expansion goes through its own packs, and several
    // others hold text, numbers or table rows instead of components. A new kind of that sort
    // belongs in this list, because the default case walks both operands.
    case CK_PACK_EXPANSION:
    case CK_CLOSURE:
    case CK_IDENTIFIER:
    case CK_ABI_TAGGED:
    case CK_OPERATOR:
    case CK_BUILTIN:
    case CK_STD_ABBREV:
    case CK_CHAR:
    case CK_FUNCTION_PARAM_REF:
    case CK_UNNAMED_TYPE:
    case CK_FIXED_POINT:
    case CK_DEFAULT_ARG_SCOPE:
    case CK_COUNT_NUMBER:
      return nullptr;
    case CK_VENDOR_OPERATOR:
    case CK_CONSTRUCTOR:
    case CK_DESTRUCTOR:
      return find_pack(ps, cxx_right(c), depth + 1);
    default: {
      cxx_component* pack = find_pack(ps, cxx_left(c), depth + 1);
      return pack != nullptr ? pack : find_pack(ps, cxx_right(c), depth + 1);
    }
  }
}

// Whether the template frames A and B hold the same instances, the
// innermost first.  The walk draws on the printing budget.
bool same_templates(cxx_print_state* ps, const cxx_template_frame* a, const cxx_template_frame* b) {
  // Frames are linked lists that often share their outer part. Once both walks stand on the same
  // frame the rest is equal, and the loop ends without visiting it.
  for (; a != b; a = a->next, b = b->next) {
    if (a == nullptr || b == nullptr || a->instance != b->instance) return false;
    // Running out of steps counts as a match, so the caller reports a loop and printing fails.
    if (++ps->steps > ps->step_cap) return true;
  }
  return true;
}

// A component met a third time on its own printing path loops when it
// comes back in a template scope it is already printed in.  In another
// scope it prints anew: a substitution shared by nested local entities'
// functions is printed once in each of their scopes.
bool reenters_its_scope(cxx_print_state* ps, const cxx_component* c) {
  for (const cxx_print_path_frame* f = ps->path; f != nullptr; f = f->parent) {
    if (++ps->steps > ps->step_cap) return true;
    // The same component alone is not proof of a loop; it has to be under way with the same
    // template instances as now.
    if (f->component == c && same_templates(ps, f->templates, ps->templates)) return true;
  }
  return false;
}

}  // namespace

// Must run before any other call on the state. The output cap also sets the step cap, which bounds
// work that prints nothing, such as searches and empty components. With a cap of 1000 characters,
// 4000 steps are allowed.
void cxx_print_init(cxx_print_state* ps, Cxx_sink sink, void* sink_arg, uint64_t output_cap) {
  ps->used = 0;
  ps->last_char = '\0';
  ps->sink = sink;
  ps->sink_arg = sink_arg;
  ps->templates = nullptr;
  ps->modifiers = nullptr;
  ps->failed = 0;
  ps->depth = 0;
  ps->lambda_params = 0;
  ps->pack_index = 0;
  ps->flush_count = 0;
  ps->path = nullptr;
  ps->current_template = nullptr;
  ps->output_total = 0;
  ps->output_cap = output_cap;
  ps->steps = 0;
  ps->step_cap = output_cap * 4;
}

// Hands the buffered text to the sink with a terminating NUL, for which cxx_put_char always leaves
// one byte free. cxx_put_char and print_list flush only to make room, so the end of the text stays
// buffered until this is called once more.
void cxx_flush(cxx_print_state* ps) {
  ps->buffer[ps->used] = '\0';
  // Once the sink has refused a piece it is not called again.
  if (ps->sink != nullptr && !ps->sink(ps->buffer, ps->used, ps->sink_arg)) {
    ps->sink = nullptr;
    ps->failed = 1;
  }
  ps->used = 0;
  // Counted even when the sink is gone, because print_list relies on it to see that the buffer was
  // restarted.
  ++ps->flush_count;
}

// All text passes through here, which keeps last_char and the total correct. After a failure it
// does nothing, so callers can go on without checking each call.
void cxx_put_char(cxx_print_state* ps, char c) {
  if (ps->failed) return;
  // The cap is inclusive: with a cap of 10 the tenth character is stored and the eleventh fails.
  if (++ps->output_total > ps->output_cap) {
    ps->failed = 1;
    return;
  }
  if (ps->used == cxx_buffer_size - 1) cxx_flush(ps);
  ps->buffer[ps->used++] = c;
  ps->last_char = c;
}

void cxx_put_bytes(cxx_print_state* ps, const char* bytes, size_t count) {
  for (size_t i = 0; i < count && !ps->failed; ++i) cxx_put_char(ps, bytes[i]);
}

void cxx_put_text(cxx_print_state* ps, const char* text) {
  cxx_put_bytes(ps, text, std::strlen(text));
}

void cxx_put_number(cxx_print_state* ps, int value) {
  char digits[16];
  // The longest 32-bit value, "-2147483648", takes 11 characters and a NUL, so 16 bytes are
  // enough.
  std::snprintf(digits, sizeof digits, "%d", value);
  cxx_put_text(ps, digits);
}

// The entry for every nested component. A null component is an error, not an empty text, so
// callers with an optional operand must test it first.
void cxx_print_component(cxx_print_state* ps, int options, cxx_component* c) {
  if (ps->failed) return;
  // A component may be entered twice without question, as a shared substitution can legitimately
  // contain itself once through a template argument. From the third nested entry on, the scopes
  // are compared.
  if (c == nullptr || (c->print_guard > 1 && reenters_its_scope(ps, c)) ||
      ps->depth > max_print_depth || ++ps->steps > ps->step_cap) {
    ps->failed = 1;
    return;
  }
  // The guard lives in the component, so two printers must not work on one tree at the same time.
  // Failures return before this line or run through to the decrements below, which keeps the
  // counts balanced.
  ++c->print_guard;
  ++ps->depth;
  // Links this call into the path that reenters_its_scope walks, along with the template frames in
  // force on entry.
  cxx_print_path_frame frame{c, ps->path, ps->templates};
  ps->path = &frame;
  print_kind(ps, options, c);
  ps->path = frame.parent;
  --c->print_guard;
  --ps->depth;
}

// Looks only in the innermost frame; to resolve a parameter of an outer template, the caller has
// to drop frames first. The result may be a whole pack, which template_argument narrows to one
// element.
cxx_component* cxx_lookup_template_arg(cxx_print_state* ps, const cxx_component* param) {
  if (ps->templates == nullptr) {
    ps->failed = 1;
    return nullptr;
  }
  return cxx_index_template_args(cxx_right(ps->templates->instance), param->left.number);
}

cxx_component* cxx_index_template_args(cxx_component* list, int index) {
  // A negative index stands for the whole pack.
  if (index < 0) return list;
  cxx_component* link = list;
  for (; link != nullptr; link = cxx_right(link)) {
    // A link of any other kind means a malformed list, and no argument is returned.
    if (link->kind != CK_TARG_NODE) return nullptr;
    // In a list of A, B and C, index 1 passes A, drops to 0 and stops at B. An index of 3 runs off
    // the end and gives null.
    if (index <= 0) break;
    --index;
  }
  if (index != 0 || link == nullptr) return nullptr;
  return cxx_left(link);
}

cxx_component* cxx_find_pack(cxx_print_state* ps, cxx_component* c) { return find_pack(ps, c, 0); }

// An empty pack is a single node without a left operand, so the count stops there and gives 0.
int cxx_pack_length(const cxx_component* list) {
  int count = 0;
  for (; list != nullptr && list->kind == CK_TARG_NODE && cxx_left(list) != nullptr;
       list = cxx_right(list)) {
    ++count;
  }
  return count;
}

// Names, braced lists and parameter references read unambiguously on their own; other operands get
// parentheses so that the surrounding operator cannot bind into them. A null operand fails in
// cxx_print_component.
void cxx_print_subexpression(cxx_print_state* ps, int options, cxx_component* c) {
  bool simple = c != nullptr && (c->kind == CK_IDENTIFIER || c->kind == CK_SCOPED ||
                                 c->kind == CK_BRACED_LIST || c->kind == CK_FUNCTION_PARAM_REF);
  if (!simple) cxx_put_char(ps, '(');
  cxx_print_component(ps, options, c);
  if (!simple) cxx_put_char(ps, ')');
}

// In an expression the operator appears without the word "operator", and its table text is printed
// in full, including a trailing space if the row has one.
void cxx_print_expression_operator(cxx_print_state* ps, int options, cxx_component* c) {
  if (c != nullptr && c->kind == CK_OPERATOR) {
    cxx_put_bytes(ps, c->left.op->name, static_cast<size_t>(c->left.op->length));
  } else {
    cxx_print_component(ps, options, c);
  }
}

}  // namespace varn
