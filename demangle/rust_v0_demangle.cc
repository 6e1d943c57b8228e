// The grammar of v0 Rust symbols: paths, types, generic arguments,
// constants, binders and lifetimes, with base-62 numbers and back references.
#include <cinttypes>
#include <cstdio>

#include "demangle/rust_demangle.h"
#include "util/char_class.h"

namespace varn {

namespace {

using State = Rust_demangle_state;

void error(State& state) { state.errored = true; }

bool at_end(const State& state) { return state.next >= state.symbol_length; }

// Consumes C when it is the next byte.
bool eat(State& state, char c) {
  // Leaves next alone on a mismatch, so optional parts can be tried one after another. It does not
  // look at the error flag, which is why the loops below test that first.
  if (at_end(state) || state.symbol[state.next] != c) return false;
  ++state.next;
  return true;
}

// The next byte, consumed; the end of the symbol errors (and gives 0).
char next_byte(State& state) {
  if (at_end(state)) {
    error(state);
    return '\0';
  }
  return state.symbol[state.next++];
}

void print(State& state, const char* text) { print_rust_text(state, text); }

void print_decimal(State& state, uint64_t value) {
  // Enough for the 20 digits of the largest 64-bit value and the terminating zero.
  char text[24];
  snprintf(text, sizeof text, "%" PRIu64, value);
  print(state, text);
}

void print_hex(State& state, uint64_t value) {
  char text[24];
  snprintf(text, sizeof text, "%" PRIx64, value);
  print(state, text);
}

// Counts one level of nesting and one step of work for as long as it lives.
class Nesting {
 public:
  // An exceeded limit only marks the state; the caller goes on until its next error test, so the
  // constructor needs no result.
  explicit Nesting(State& state) : state_(state) {
    ++state.depth;
    if (state.depth > state.depth_limit || state.steps_left == 0)
      error(state);
    else
      --state.steps_left;
  }
  // Runs on every return path, keeping the depth equal to the number of live items.
  ~Nesting() { --state_.depth; }
  Nesting(const Nesting&) = delete;
  Nesting& operator=(const Nesting&) = delete;

 private:
  State& state_;
};

// Digits come first, then lower case, then upper case, so 'a' is 10 and 'Z' is 61.
int base62_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 36;
  return -1;
}

// Reads a number that ends in '_', stored one lower than its value so that a bare '_' can mean 0:
// "0_" is 1, "Z_" is 62 and "10_" is 63. Zero is also the result on an error, so callers test the
// flag.
uint64_t read_base62_number(State& state) {
  if (eat(state, '_')) return 0;
  uint64_t value = 0;
  for (;;) {
    char c = next_byte(state);
    if (state.errored) return 0;
    if (c == '_') break;
    int digit = base62_digit(c);
    if (digit < 0 || value > (UINT64_MAX - digit) / 62) {
      error(state);
      return 0;
    }
    value = value * 62 + digit;
  }
  // The largest value would wrap to 0 when the one is added below.
  if (value == UINT64_MAX) {
    error(state);
    return 0;
  }
  return value + 1;
}

// An absent tag gives 0, so a present number is moved up by one again: with tag 's', "s_" is 1 and
// "s0_" is 2.
uint64_t read_optional_base62(State& state, char tag) {
  if (!eat(state, tag)) return 0;
  uint64_t value = read_base62_number(state);
  if (state.errored || value == UINT64_MAX) {
    error(state);
    return 0;
  }
  return value + 1;
}

// Lower-case hexadecimal digits up to a '_'; gives the digit count and, for
// up to 16 digits, their value.
size_t read_hex_digits(State& state, uint64_t* value) {
  *value = 0;
  size_t count = 0;
  for (;;) {
    char c = next_byte(state);
    // A lone '_' also gives 0 digits, so callers must test the error flag before the count.
    if (state.errored) return 0;
    if (c == '_') return count;
    int digit = rust_lower_hex_value(c);
    if (digit < 0) {
      error(state);
      return 0;
    }
    // Later digits are counted but not stored, since a 17th would push the first out of the 64
    // bits. Leading zeros count as digits too.
    if (count < 16) *value = (*value << 4) | static_cast<uint64_t>(digit);
    ++count;
  }
}

// Follows the back reference after a 'B' tag that stood at TAG_POSITION.  The
// item it names must lie wholly before the tag, so chains of references only
// go backwards and always end.  While skipping printing nothing is read.
template <typename Read_item>
void follow_back_ref(State& state, size_t tag_position, Read_item read_item) {
  uint64_t target = read_base62_number(state);
  if (state.errored) return;
  // Positions count from the byte after the "_R" prefix, as next does.
  if (target >= tag_position) return error(state);
  if (state.skipping_printing) return;
  size_t saved_next = state.next;
  size_t saved_length = state.symbol_length;
  state.next = static_cast<size_t>(target);
  // Ending the symbol at the tag keeps the item from reading into the reference that is being
  // followed.
  state.symbol_length = tag_position;
  read_item();
  // Reading resumes after the reference's number, with the former end in force again.
  state.next = saved_next;
  state.symbol_length = saved_length;
}

void print_rust_path(State& state, bool in_value);
void print_rust_type(State& state);
void print_rust_const(State& state);

// Returns null for a tag that is no basic type, which is how print_rust_type knows to try the
// compound ones. Verbose constants use the same names as their suffix.
const char* rust_basic_type_name(char tag) {
  switch (tag) {
    case 'a':
      return "i8";
    case 'b':
      return "bool";
    case 'c':
      return "char";
    case 'd':
      return "f64";
    case 'e':
      return "str";
    case 'f':
      return "f32";
    case 'h':
      return "u8";
    case 'i':
      return "isize";
    case 'j':
      return "usize";
    case 'l':
      return "i32";
    case 'm':
      return "u32";
    case 'n':
      return "i128";
    case 'o':
      return "u128";
    case 'p':
      return "_";
    case 's':
      return "i16";
    case 't':
      return "u16";
    case 'u':
      return "()";
    case 'v':
      return "...";
    case 'x':
      return "i64";
    case 'y':
      return "u64";
    case 'z':
      return "!";
    default:
      return nullptr;
  }
}

// Index 1 is the innermost bound lifetime, but letters are given from the outermost: with two
// bound, index 2 prints 'a and index 1 prints 'b. From the 27th on, names are numbered, starting
// with '_26.
void print_rust_lifetime(State& state, uint64_t index) {
  if (index == 0) return print(state, "'_");
  // An index beyond the bound lifetimes names none.
  if (index > state.bound_lifetime_depth) return error(state);
  uint64_t depth = state.bound_lifetime_depth - index;
  print(state, "'");
  if (depth < 26) {
    char letter = static_cast<char>('a' + depth);
    print_rust_text(state, &letter, 1);
  } else {
    print(state, "_");
    print_decimal(state, depth);
  }
}

// Prints the "for<...> " of an optional binder; "G_" binds one lifetime and "G0_" binds two,
// giving "for<'a, 'b> ". The bound depth stays raised on return, so the caller must save it before
// and restore it after the type.
void print_rust_binder(State& state) {
  if (!eat(state, 'G')) return;
  uint64_t bound = read_base62_number(state);
  if (state.errored) return;
  // Each bound lifetime must be referable within the symbol, so a count
  // beyond its length cannot be real; each one is a step of work too.
  if (bound >= state.symbol_length || bound >= state.steps_left) return error(state);
  uint64_t count = bound + 1;
  state.steps_left -= count;
  print(state, "for<");
  for (uint64_t i = 0; i < count && !state.errored; ++i) {
    if (i != 0) print(state, ", ");
    if (state.bound_lifetime_depth == UINT64_MAX) return error(state);
    ++state.bound_lifetime_depth;
    // Index 1 names the lifetime just bound, as the depth was raised first.
    print_rust_lifetime(state, 1);
  }
  print(state, "> ");
}

void print_rust_generic_arg(State& state) {
  // The tags 'L' and 'K' mark lifetimes and constants; anything else is read as a type.
  if (eat(state, 'L'))
    print_rust_lifetime(state, read_base62_number(state));
  else if (eat(state, 'K'))
    print_rust_const(state);
  else
    print_rust_type(state);
}

// Generic arguments separated by ", " up to their closing 'E'.
void print_rust_generic_args(State& state) {
  // Testing the error flag ends the loop on a truncated list, where the 'E' would never come.
  for (size_t i = 0; !state.errored && !eat(state, 'E'); ++i) {
    if (i != 0) print(state, ", ");
    print_rust_generic_arg(state);
  }
}

// Prints a path by recursion, parents before children. IN_VALUE selects the expression form of
// generic arguments: "INvC1a1bmE" prints "a::b::<u32>" in a value and "a::b<u32>" in a type.
void print_rust_path(State& state, bool in_value) {
  if (state.errored) return;
  Nesting nesting(state);
  size_t tag_position = state.next;
  char tag = next_byte(state);
  if (state.errored) return;
  switch (tag) {
    case 'C': {
      uint64_t disambiguator = read_optional_base62(state, 's');
      Rust_ident name = read_rust_ident(state);
      if (state.errored) return;
      print_rust_ident(state, name);
      if (state.verbose) {
        print(state, "[");
        print_hex(state, disambiguator);
        print(state, "]");
      }
      return;
    }
    // The namespace letter comes before the parent path but is used only after it. An upper-case
    // one prints in braces with its disambiguator, so "NCNvC3foo3bar0" gives
    // "foo::bar::{closure#0}"; for a lower-case one the disambiguator is read and dropped.
    case 'N': {
      char ns = next_byte(state);
      if (state.errored) return;
      if (!char_is_alpha(ns)) return error(state);
      print_rust_path(state, in_value);
      uint64_t disambiguator = read_optional_base62(state, 's');
      Rust_ident name = read_rust_ident(state);
      if (state.errored) return;
      if (char_is_upper(ns)) {
        print(state, "::{");
        if (ns == 'C')
          print(state, "closure");
        else if (ns == 'S')
          print(state, "shim");
        else
          print_rust_text(state, &ns, 1);
        if (!name.empty()) {
          print(state, ":");
          print_rust_ident(state, name);
        }
        print(state, "#");
        print_decimal(state, disambiguator);
        print(state, "}");
      } else if (!name.empty()) {
        print(state, "::");
        print_rust_ident(state, name);
      }
      return;
    }
    case 'M':
    case 'X':
    case 'Y': {
      if (tag != 'Y') {
        // The impl's own path only identifies it; it is not printed.
        read_optional_base62(state, 's');
        // Restored rather than cleared, since this path may itself lie inside a skipped one.
        bool was_skipping = state.skipping_printing;
        state.skipping_printing = true;
        print_rust_path(state, in_value);
        state.skipping_printing = was_skipping;
      }
      print(state, "<");
      print_rust_type(state);
      // 'M' is an inherent impl and prints "<T>"; 'X' and 'Y' go on to a trait and print "<T as
      // Trait>".
      if (tag != 'M') {
        print(state, " as ");
        print_rust_path(state, false);
      }
      print(state, ">");
      return;
    }
    case 'I':
      print_rust_path(state, in_value);
      if (in_value) print(state, "::");
      print(state, "<");
      print_rust_generic_args(state);
      print(state, ">");
      return;
    case 'B':
      follow_back_ref(state, tag_position, [&] { print_rust_path(state, in_value); });
      return;
    default:
      return error(state);
  }
}

// Prints the ABI name of a function type, with '_' written as '-'.
void print_rust_abi(State& state) {
  if (eat(state, 'C')) return print(state, "extern \"C\" ");
  Rust_ident abi = read_rust_ident(state);
  if (state.errored) return;
  // An ABI name must be non-empty plain ASCII; "8C_unwind" prints as "C-unwind".
  if (abi.ascii == nullptr || abi.punycode != nullptr) return error(state);
  print(state, "extern \"");
  for (size_t i = 0; i < abi.ascii_length; ++i) {
    char c = abi.ascii[i] == '_' ? '-' : abi.ascii[i];
    print_rust_text(state, &c, 1);
  }
  print(state, "\" ");
}

// Reads binder, 'U', 'K', parameters and return type in that fixed order: "FUKCmEb" prints unsafe
// extern "C" fn(u32) -> bool.
void print_rust_fn_type(State& state) {
  uint64_t saved_depth = state.bound_lifetime_depth;
  print_rust_binder(state);
  if (eat(state, 'U')) print(state, "unsafe ");
  if (eat(state, 'K')) print_rust_abi(state);
  print(state, "fn(");
  for (size_t i = 0; !state.errored && !eat(state, 'E'); ++i) {
    if (i != 0) print(state, ", ");
    print_rust_type(state);
  }
  print(state, ")");
  // A unit return type is left out, as in Rust source.
  if (!eat(state, 'u')) {
    print(state, " -> ");
    print_rust_type(state);
  }
  // The binder's lifetimes end with the function type, so what follows must not count them.
  state.bound_lifetime_depth = saved_depth;
}

// The generic path step of a trait-object bound; tells whether it left a
// generic argument list open.
bool print_rust_dyn_trait_path(State& state) {
  if (state.errored) return false;
  Nesting nesting(state);
  size_t tag_position = state.next;
  if (eat(state, 'B')) {
    bool open = false;
    // The result is carried out of the referenced item so that bindings after the reference still
    // join its open list. When printing is skipped it stays false, which does no harm as no
    // brackets are printed.
    follow_back_ref(state, tag_position, [&] { open = print_rust_dyn_trait_path(state); });
    return open;
  }
  if (eat(state, 'I')) {
    print_rust_path(state, false);
    print(state, "<");
    print_rust_generic_args(state);
    return true;
  }
  print_rust_path(state, false);
  return false;
}

void print_rust_dyn_trait(State& state) {
  bool open = print_rust_dyn_trait_path(state);
  // Each 'p' is an associated type binding. It joins the trait's generic arguments in one list, as
  // in "Trait<u32, Item = bool>", or opens a list of its own when the trait has none.
  while (!state.errored && eat(state, 'p')) {
    print(state, open ? ", " : "<");
    open = true;
    Rust_ident name = read_rust_ident(state);
    print_rust_ident(state, name);
    print(state, " = ");
    print_rust_type(state);
  }
  if (open) print(state, ">");
}

void print_rust_dyn_type(State& state) {
  print(state, "dyn ");
  uint64_t saved_depth = state.bound_lifetime_depth;
  print_rust_binder(state);
  for (size_t i = 0; !state.errored && !eat(state, 'E'); ++i) {
    if (i != 0) print(state, " + ");
    print_rust_dyn_trait(state);
  }
  // Restored before the lifetime bound is read, since that stands outside the binder and counts
  // only the enclosing ones.
  state.bound_lifetime_depth = saved_depth;
  if (state.errored) return;
  if (!eat(state, 'L')) return error(state);
  uint64_t lifetime = read_base62_number(state);
  // Index 0 is an erased lifetime and is not printed, so "DNvC1a1TEL_" gives just "dyn a::T".
  if (lifetime != 0) {
    print(state, " + ");
    print_rust_lifetime(state, lifetime);
  }
}

void print_rust_type(State& state) {
  if (state.errored) return;
  // The basic type test below looks at the next byte without a bounds check of its own.
  if (at_end(state)) return error(state);
  // Basic types return before a Nesting is made, so they cost neither a level nor a step.
  if (const char* basic = rust_basic_type_name(state.symbol[state.next])) {
    ++state.next;
    return print(state, basic);
  }
  Nesting nesting(state);
  size_t tag_position = state.next;
  char tag = next_byte(state);
  if (state.errored) return;
  switch (tag) {
    case 'A':
      print(state, "[");
      print_rust_type(state);
      print(state, "; ");
      // The length is a constant item with its own type tag: "Ahj4_" prints "[u8; 4]".
      print_rust_const(state);
      print(state, "]");
      return;
    case 'S':
      print(state, "[");
      print_rust_type(state);
      print(state, "]");
      return;
    case 'T': {
      print(state, "(");
      size_t count = 0;
      for (; !state.errored && !eat(state, 'E'); ++count) {
        if (count != 0) print(state, ", ");
        print_rust_type(state);
      }
      // A one-element tuple needs the trailing comma to differ from a parenthesized type: "TmE"
      // prints "(u32,)".
      if (count == 1) print(state, ",");
      print(state, ")");
      return;
    }
    case 'R':
    case 'Q':
      print(state, "&");
      if (eat(state, 'L')) {
        uint64_t lifetime = read_base62_number(state);
        // An erased lifetime on a reference is left out instead of printed as '_.
        if (lifetime != 0) {
          print_rust_lifetime(state, lifetime);
          print(state, " ");
        }
      }
      if (tag == 'Q') print(state, "mut ");
      print_rust_type(state);
      return;
    case 'P':
    case 'O':
      print(state, tag == 'P' ? "*const " : "*mut ");
      print_rust_type(state);
      return;
    case 'F':
      return print_rust_fn_type(state);
    case 'D':
      return print_rust_dyn_type(state);
    case 'B':
      follow_back_ref(state, tag_position, [&] { print_rust_type(state); });
      return;
    default:
      // Puts the tag back, as print_rust_path reads it itself. A named type therefore takes two
      // levels of nesting, one here and one for the path.
      --state.next;
      return print_rust_path(state, false);
  }
}

void print_rust_const_unsigned(State& state) {
  // Kept so that a number too long for 64 bits can be printed from its own digits.
  size_t start = state.next;
  uint64_t value;
  size_t count = read_hex_digits(state, &value);
  if (state.errored) return;
  if (count == 0) return error(state);
  // Up to 16 digits print in decimal, so "1f_" gives 31; longer ones, possible for 128-bit types,
  // print as hexadecimal.
  if (count > 16) {
    print(state, "0x");
    print_rust_text(state, state.symbol + start, count);
  } else {
    print_decimal(state, value);
  }
}

void print_rust_char(State& state, uint64_t value) {
  print(state, "'");
  if (value == '\t') {
    print(state, "\\t");
  } else if (value == '\r') {
    print(state, "\\r");
  } else if (value == '\n') {
    print(state, "\\n");
  } else if (value >= '!' && value <= '}') {
    char c = static_cast<char>(value);
    print_rust_text(state, &c, 1);
  } else {
    print(state, "\\u{");
    print_hex(state, value);
    print(state, "}");
  }
  print(state, "'");
}

void print_rust_const(State& state) {
  if (state.errored) return;
  Nesting nesting(state);
  size_t tag_position = state.next;
  char tag = next_byte(state);
  if (state.errored) return;
  switch (tag) {
    case 'B':
      follow_back_ref(state, tag_position, [&] { print_rust_const(state); });
      return;
    case 'h':
    case 't':
    case 'm':
    case 'y':
    case 'o':
    case 'j':
      print_rust_const_unsigned(state);
      break;
    case 'a':
    case 's':
    case 'l':
    case 'x':
    case 'n':
    case 'i':
      // This 'n' is a minus sign, not the i128 tag, which has been consumed by now: "ln5_" prints
      // -5 and "nn5_" is the same value as an i128.
      if (eat(state, 'n')) print(state, "-");
      print_rust_const_unsigned(state);
      break;
    case 'b': {
      uint64_t value;
      size_t count = read_hex_digits(state, &value);
      if (state.errored) return;
      // Just one digit, 0 or 1, is accepted; "01_" is an error.
      if (count != 1 || value > 1) return error(state);
      print(state, value == 0 ? "false" : "true");
      break;
    }
    case 'c': {
      uint64_t value;
      size_t count = read_hex_digits(state, &value);
      if (state.errored) return;
      // Eight digits hold 32 bits, so the value read is always complete here.
      if (count == 0 || count > 8) return error(state);
      print_rust_char(state, value);
      break;
    }
    case 'p':
      // Returns at once, so a placeholder gets no type suffix in verbose mode.
      return print(state, "_");
    default:
      return error(state);
  }
  if (state.verbose && !state.errored) {
    print(state, ": ");
    // Each tag that gets here has a basic type name, so the text is not null.
    print(state, rust_basic_type_name(tag));
  }
}

}  // namespace

void demangle_rust_v0(Rust_demangle_state& state) {
  // The symbol names a value, so its generic arguments take the "::<" form.
  print_rust_path(state, true);
  if (!state.errored && !at_end(state)) {
    // The instantiating crate is read but not printed.
    state.skipping_printing = true;
    print_rust_path(state, false);
    state.skipping_printing = false;
  }
  // Bytes left after the second path fail the whole name, even though its text has already been
  // printed to the buffer.
  if (!state.errored && !at_end(state)) error(state);
}

}  // namespace varn
