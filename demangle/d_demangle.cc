/*
 * Turns a mangled D symbol into readable text by recursive descent straight over the
 * NUL-terminated name. The read_d_ functions take a position, append what they recognise to a
 * D_text and return the position after it, or nullptr when the input does not fit. Much of the
 * mangled order differs from the printed order, so parts such as return types and template
 * arguments are collected in their own D_text and joined later. One D_demangle_info is shared by
 * the whole descent and carries the bounds, the nesting depth, the work budget and the limit on
 * type back references. A failed reader may leave partial text behind, so its caller must give up,
 * roll back or have used a scratch text.
 */
#include "demangle/d_demangle.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "demangle/demangle.h"
#include "util/alloc.h"
#include "util/char_class.h"

namespace varn {

namespace {

// Nesting allowed while the recursion limit is in force.
constexpr unsigned d_depth_limit = 1024;
// Without the limit, the stack the readers may take below the entry's frame.
constexpr uintptr_t d_stack_budget = 2u << 20;
// Work units (reader calls, bytes scanned in loops, bytes appended to any
// text) one name may cost.  Back references may repeat a part, and nested
// back references double it at every level, so a short name can ask for
// more text than memory holds; the budget also bounds retried readings.
constexpr size_t d_work_budget = size_t{1} << 22;

// The length of a template instance that does not carry one.
constexpr size_t d_unknown_length = SIZE_MAX;

// State of one demangling. The constructor derives last_backref from start and end, so those two
// must stay declared before it; it begins as the full length, which lets a first type back
// reference stand anywhere in the name.
struct D_demangle_info {
  D_demangle_info(const char* mangled, int options)
      : start(mangled),
        end(mangled + strlen(mangled)),
        last_backref(static_cast<size_t>(end - start)),
        limited((options & DEMANGLE_OPT_NO_RECURSION_LIMIT) == 0),
        stack_base(reinterpret_cast<uintptr_t>(__builtin_frame_address(0))) {}

  // Spends N work units; false once the budget is gone.
  bool charge(size_t n) {
    // Exhaustion is sticky. With 5 units left, charge(6) fails, and a later charge(1) fails as
    // well although 5 units remain. Callers may therefore ignore a false result, because the entry
    // function tests the flag at the end.
    if (exhausted || n > work_left) {
      exhausted = true;
      return false;
    }
    work_left -= n;
    return true;
  }

  // P must lie between start and end, since both differences are cast to an unsigned type and a
  // negative one would become huge.
  size_t offset(const char* p) const { return static_cast<size_t>(p - start); }
  size_t left(const char* p) const { return static_cast<size_t>(end - p); }

  const char* start;  // the mangled name
  const char* end;    // its terminating NUL
  // A type back reference must stand before this offset; it is the offset of
  // the back reference being followed, so following one cannot loop.
  size_t last_backref;
  // Selects the test in D_nesting: a count of levels when true, the measured stack distance when
  // false.
  bool limited;
  uintptr_t stack_base;
  unsigned depth = 0;
  // Only ever goes down, so text that is later rolled back or thrown away has still been paid for.
  size_t work_left = d_work_budget;
  bool exhausted = false;
};

// One level of nesting: readers that can recur open one first.
class D_nesting {
 public:
  explicit D_nesting(D_demangle_info* info) : info_(info) {
    // Counted before the first return because the destructor decrements in every case. A failed
    // charge leaves ok_ false, which stops the recursion too.
    ++info_->depth;
    if (!info_->charge(1)) return;
    if (info_->limited) {
      ok_ = info_->depth <= d_depth_limit;
    } else {
      uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
      uintptr_t base = info_->stack_base;
      // The distance is taken in whichever direction is positive, so the test does not depend on
      // which way the stack grows.
      ok_ = (base > here ? base - here : here - base) <= d_stack_budget;
    }
  }
  ~D_nesting() { --info_->depth; }
  D_nesting(const D_nesting&) = delete;
  D_nesting& operator=(const D_nesting&) = delete;

  bool ok() const { return ok_; }

 private:
  D_demangle_info* info_;
  bool ok_ = false;
};

// A growable text; its bytes are charged to the name's work budget, and once
// the budget is gone appends are dropped (the whole result is then null).
class D_text {
 public:
  explicit D_text(D_demangle_info* info) : info_(info) {}
  ~D_text() { free(start_); }
  D_text(const D_text&) = delete;
  D_text& operator=(const D_text&) = delete;

  size_t length() const { return static_cast<size_t>(end_ - start_); }

  void append(const char* text, size_t n) {
    // The test for zero also keeps null pointers away from memcpy: an empty D_text that has not
    // allocated has a null start_.
    if (n == 0 || !info_->charge(n)) return;
    reserve(n);
    memcpy(end_, text, n);
    end_ += n;
  }
  void append(const char* text) { append(text, strlen(text)); }
  void append(char c) { append(&c, 1); }
  void append(const D_text& other) { append(other.start_, other.length()); }

  // Costs the existing length as well as the new bytes, because everything already in the text has
  // to move up.
  void prepend(const char* text) {
    size_t n = strlen(text);
    if (!info_->charge(n + length())) return;
    // May move the block or create the first one, so start_ must not be read before this call.
    reserve(n);
    memmove(start_ + n, start_, length());
    memcpy(start_, text, n);
    end_ += n;
  }

  // Can only shorten; a larger N is ignored. Callers save length() before a trial reading and come
  // back to it here.
  void set_length(size_t n) {
    if (n < length()) end_ = start_ + n;
  }

  char last() const { return start_ == end_ ? '\0' : end_[-1]; }

  // The text with a terminating NUL, handed to the caller.
  char* release() {
    // Makes room for the NUL without charging the budget, and allocates a block even for an empty
    // text, so the result is not null.
    reserve(1);
    *end_ = '\0';
    char* text = start_;
    // Ownership has passed on, so the destructor must find nothing to free.
    start_ = end_ = storage_end_ = nullptr;
    return text;
  }

 private:
  // Ensures N free bytes after end_. The first block has at least 32 bytes; a later one is twice
  // what is needed, so 30 used bytes and 5 new ones in a 32-byte block give 2 * 35 = 70.
  void reserve(size_t n) {
    if (start_ == nullptr) {
      size_t size = n > 32 ? n : 32;
      start_ = static_cast<char*>(malloc(size));
      if (start_ == nullptr) report_allocation_failure(size);
      end_ = start_;
      storage_end_ = start_ + size;
    } else if (static_cast<size_t>(storage_end_ - end_) < n) {
      // Taken before the reallocation, as end_ points into the old block and has to be rebuilt
      // from the new start.
      size_t used = length();
      size_t size = 2 * (used + n);
      start_ = static_cast<char*>(realloc_or_die(start_, size));
      end_ = start_ + used;
      storage_end_ = start_ + size;
    }
  }

  D_demangle_info* info_;
  char* start_ = nullptr;
  char* end_ = nullptr;
  char* storage_end_ = nullptr;
};

const char* read_d_qualified_name(D_text* text, const char* p, D_demangle_info* info,
                                  bool suffix_modifiers);
const char* read_d_identifier(D_text* text, const char* p, D_demangle_info* info);
const char* read_d_type(D_text* text, const char* p, D_demangle_info* info);
const char* read_d_function_type(D_text* text, const char* p, D_demangle_info* info);
const char* read_d_template_instance(D_text* text, const char* p, size_t length,
                                     D_demangle_info* info);
const char* read_d_value(D_text* text, const char* p, const D_text* type_name, char type_letter,
                         D_demangle_info* info);

// Each test runs only if the one before matched, so a name that ends early stops the check at its
// NUL.
bool is_template_marker(const char* p) {
  return p[0] == '_' && p[1] == '_' && (p[2] == 'T' || p[2] == 'U');
}

// One or more decimal digits as an unsigned 32-bit value, not ending the name.
const char* read_d_number(const char* p, uint32_t* value, D_demangle_info* info) {
  if (!char_is_digit(*p)) return nullptr;
  const char* digits = p;
  uint32_t v = 0;
  for (; char_is_digit(*p); ++p) {
    uint32_t digit = static_cast<uint32_t>(*p - '0');
    // Rejects a digit that would overflow before it is added. With v = 429496729 the digit 5
    // passes and gives 4294967295, while for 6 the bound drops to 429496728 and the number is
    // refused.
    if (v > (UINT32_MAX - digit) / 10) return nullptr;
    v = v * 10 + digit;
  }
  if (!info->charge(static_cast<size_t>(p - digits)) || *p == '\0') return nullptr;
  *value = v;
  return p;
}

// Base 26: upper-case letters continue the number, a lower-case one ends it.
const char* read_d_backref_number(const char* p, uint32_t* value, D_demangle_info* info) {
  // The largest value that can still be multiplied by 26 and take a last digit of 25 without
  // wrapping.
  constexpr uint32_t before_multiply = (UINT32_MAX - 25) / 26;
  const char* digits = p;
  uint32_t v = 0;
  for (;;) {
    char c = *p++;
    bool last = char_is_lower(c);
    // The terminating NUL is in neither letter class, so a number cut off by the end of the name
    // fails here.
    if (!last && !char_is_upper(c)) return nullptr;
    if (v > before_multiply) return nullptr;
    // "b" is 1 and "Ba" is 1 * 26 + 0 = 26.
    v = v * 26 + static_cast<uint32_t>(c - (last ? 'a' : 'A'));
    if (last) break;
  }
  if (!info->charge(static_cast<size_t>(p - digits))) return nullptr;
  // A distance of zero would make a reference point at its own 'Q'.
  if (v < 1 || v > INT32_MAX) return nullptr;
  *value = v;
  return p;
}

// The 'Q' at P refers back by its number; *TARGET receives where it points.
const char* read_d_backref(const char* p, D_demangle_info* info, const char** target) {
  uint32_t distance;
  const char* after = read_d_backref_number(p + 1, &distance, info);
  // Distances count back from the 'Q' itself. At offset 10, "Qd" means 3 and points to offset 7; a
  // distance above 10 would land before the name and is refused.
  if (after == nullptr || distance > info->offset(p)) return nullptr;
  *target = p - distance;
  return after;
}

// Looks ahead without appending. A 'Q' may stand for a name or for a type, and the target tells
// them apart: a name starts with its decimal length, whereas no type that read_d_type accepts
// starts with a digit.
bool is_d_symbol_name(const char* p, D_demangle_info* info) {
  if (char_is_digit(*p) || is_template_marker(p)) return true;
  const char* target;
  return *p == 'Q' && read_d_backref(p, info, &target) != nullptr && char_is_digit(*target);
}

bool is_d_mangled_name(const char* p, D_demangle_info* info) {
  return p[0] == '_' && p[1] == 'D' && is_d_symbol_name(p + 2, info);
}

struct D_letter_text {
  char letter;
  const char* text;
};

// 'F' has an empty text, not a missing one. It must stay in the table because is_d_call_convention
// treats a null lookup as "not a function type".
constexpr D_letter_text d_call_conventions[] = {
    {'F', ""},
    {'U', "extern(C) "},
    {'W', "extern(Windows) "},
    {'V', "extern(Pascal) "},
    {'R', "extern(C++) "},
    {'Y', "extern(Objective-C) "},
};

// Function attributes, each after an 'N'.
constexpr D_letter_text d_function_attributes[] = {
    {'a', "pure "},  {'b', "nothrow "}, {'c', "ref "},    {'d', "@property "}, {'e', "@trusted "},
    {'f', "@safe "}, {'i', "@nogc "},   {'j', "return "}, {'l', "scope "},     {'m', "@live "},
};

template <size_t n>
const char* d_letter_text(const D_letter_text (&table)[n], char letter) {
  for (const D_letter_text& entry : table)
    if (entry.letter == letter) return entry.text;
  return nullptr;
}

bool is_d_call_convention(char c) { return d_letter_text(d_call_conventions, c) != nullptr; }

// A compiler-generated name with its wording. The length is the one written in the mangling;
// consumed is how far reading advances. "__initZ" is compared over 7 bytes but consumes 6, leaving
// the 'Z' to end the symbol, while "__postblitMFZ" has length 10 and consumes 13, so its empty
// parameter list is not printed again.
struct D_special_name {
  uint32_t length;
  const char* bytes;  // compared, possibly beyond the length (the 'Z' after it)
  const char* text;
  bool prepend;
  size_t consumed;
};

constexpr D_special_name d_special_names[] = {
    {6, "__ctor", "this", false, 6},
    {6, "__dtor", "~this", false, 6},
    {6, "__initZ", "initializer for ", true, 6},
    {6, "__vtblZ", "vtable for ", true, 6},
    {7, "__ClassZ", "ClassInfo for ", true, 7},
    {10, "__postblitMFZ", "this(this)", false, 13},
    {11, "__InterfaceZ", "Interface for ", true, 11},
    {12, "__ModuleInfoZ", "ModuleInfo for ", true, 12},
};

const char* append_d_lname(D_text* text, const char* name, uint32_t length) {
  for (const D_special_name& special : d_special_names) {
    // The comparison can run past the given length, but strncmp stops at a mismatch, at the latest
    // on the terminating NUL.
    if (special.length != length || strncmp(name, special.bytes, strlen(special.bytes)) != 0)
      continue;
    if (special.prepend) {
      // With "foo.Bar." already in the text, "__ClassZ" first gives "ClassInfo for foo.Bar." and
      // then loses the trailing dot.
      text->prepend(special.text);
      // The phrase names the whole text: drop the separator put before this part.
      if (text->last() == '.') text->set_length(text->length() - 1);
    } else {
      text->append(special.text);
    }
    return name + special.consumed;
  }
  text->append(name, length);
  return name + length;
}

// Reads one name part: a back reference, a template instance or a length followed by that many
// bytes. It loops only to step over made-up parent names.
const char* read_d_identifier(D_text* text, const char* p, D_demangle_info* info) {
  for (;;) {
    if (*p == 'Q') {
      const char* target;
      const char* after = read_d_backref(p, info, &target);
      if (after == nullptr) return nullptr;
      uint32_t length;
      const char* name = read_d_number(target, &length, info);
      if (name == nullptr || length > info->left(name)) return nullptr;
      append_d_lname(text, name, length);
      // Reading goes on after the reference, not after the earlier name it copied.
      return after;
    }
    if (is_template_marker(p)) return read_d_template_instance(text, p, d_unknown_length, info);

    uint32_t length;
    const char* name = read_d_number(p, &length, info);
    if (name == nullptr || length == 0 || length > info->left(name)) return nullptr;
    // The length is passed on so that the instance must end exactly where its prefix says.
    if (length >= 5 && is_template_marker(name))
      return read_d_template_instance(text, name, length, info);
    // In "4__S13foo" the length 4 covers "__S1", so the scan stops before the '3' and the next
    // round reads "3foo". Without that bound the digits of the following length would be
    // swallowed.
    if (length >= 4 && strncmp(name, "__S", 3) == 0) {
      const char* q = name + 3;
      while (q < name + length && char_is_digit(*q)) ++q;
      if (q == name + length) {
        // A parent name the compiler made up: the real name follows.
        p = q;
        continue;
      }
    }
    return append_d_lname(text, name, length);
  }
}

// Calling convention, attributes and parameter list: a function type up to
// its return type.
const char* read_d_function_signature(D_text* convention, D_text* attributes, D_text* parameters,
                                      const char* p, D_demangle_info* info) {
  const char* convention_text = d_letter_text(d_call_conventions, *p);
  if (convention_text == nullptr) return nullptr;
  convention->append(convention_text);
  ++p;

  while (*p == 'N') {
    // "Ng", "Nh", "Nk" and "Nn" belong to the first parameter.
    if (p[1] == 'g' || p[1] == 'h' || p[1] == 'k' || p[1] == 'n') break;
    // Attributes are collected separately because they stand before the parameters in the mangling
    // but are printed after them.
    const char* attribute = d_letter_text(d_function_attributes, p[1]);
    if (attribute == nullptr) return nullptr;
    attributes->append(attribute);
    p += 2;
  }

  parameters->append('(');
  bool first = true;
  // A list cut off by the end of the name also leaves this loop, with P at the NUL. Callers have
  // to treat that as a failure: read_d_type rejects a NUL, and read_d_qualified_name tests for it.
  while (*p != '\0') {
    // The three endings differ in print: after an int parameter, 'X' gives "(int...)", 'Y' gives
    // "(int, ...)" and 'Z' gives "(int)".
    if (*p == 'X') {
      parameters->append("...");
      ++p;
      break;
    }
    if (*p == 'Y') {
      parameters->append(first ? "..." : ", ...");
      ++p;
      break;
    }
    if (*p == 'Z') {
      ++p;
      break;
    }
    if (!first) parameters->append(", ");
    first = false;
    bool scope = *p == 'M';
    if (scope) {
      parameters->append("scope ");
      ++p;
    }
    if (p[0] == 'N' && p[1] == 'k') {
      parameters->append("return ");
      p += 2;
    }
    // Compilers also write "return scope" in this order.
    if (!scope && *p == 'M') {
      parameters->append("scope ");
      ++p;
    }
    switch (*p) {
      case 'I':
        parameters->append("in ");
        if (*++p == 'K') {
          parameters->append("ref ");
          ++p;
        }
        break;
      case 'J':
        parameters->append("out ");
        ++p;
        break;
      case 'K':
        parameters->append("ref ");
        ++p;
        break;
      case 'L':
        parameters->append("lazy ");
        ++p;
        break;
      default:
        break;
    }
    p = read_d_type(parameters, p, info);
    if (p == nullptr) return nullptr;
  }
  parameters->append(')');
  return p;
}

// Printed as calling convention, return type, parameters, attributes.
const char* read_d_function_type(D_text* text, const char* p, D_demangle_info* info) {
  D_text attributes(info);
  D_text parameters(info);
  D_text result(info);
  // The convention goes straight into the caller's text because it is printed first. The return
  // type comes last in the mangling yet is printed before the parameters, so "FNaiZv" becomes
  // "void(int) pure " and the caller adds "function" or "delegate" after the final space.
  p = read_d_function_signature(text, &attributes, &parameters, p, info);
  if (p != nullptr) p = read_d_type(&result, p, info);
  if (p == nullptr) return nullptr;
  text->append(result);
  text->append(parameters);
  text->append(' ');
  text->append(attributes);
  return p;
}

// 'x' and 'y' end the sequence, whereas 'O' and "Ng" may be followed by more, so "Ox" gives "
// shared const". With no modifier present P is returned unchanged, which is a success.
const char* read_d_type_modifiers(D_text* text, const char* p) {
  for (;;) {
    switch (*p) {
      case '\0':
        return nullptr;
      case 'x':
        text->append(" const");
        return p + 1;
      case 'y':
        text->append(" immutable");
        return p + 1;
      case 'O':
        text->append(" shared");
        ++p;
        break;
      case 'N':
        if (p[1] != 'g') return nullptr;
        text->append(" inout");
        p += 2;
        break;
      default:
        return p;
    }
  }
}

// The 'Q' at P refers back to a type (for a delegate, a function type).
const char* read_d_type_backref(D_text* text, const char* p, D_demangle_info* info, bool function) {
  size_t position = info->offset(p);
  // While a reference at offset 20 is followed, a type reference met inside its target must stand
  // before offset 20. The offsets fall strictly, so the chain has to end.
  if (position >= info->last_backref) return nullptr;
  const char* target;
  const char* after = read_d_backref(p, info, &target);
  if (after == nullptr || *target == '\0') return nullptr;
  size_t saved = info->last_backref;
  info->last_backref = position;
  const char* end =
      function ? read_d_function_type(text, target, info) : read_d_type(text, target, info);
  // Restored even on failure, so that later references of the enclosing type are judged by the
  // enclosing limit.
  info->last_backref = saved;
  return end == nullptr ? nullptr : after;
}

// Indexed by letter, so the order of the names is the mapping: 'i' is entry 8, "int", and 'v' is
// entry 21, "void". The letters 'x', 'y' and 'z' start longer forms that read_d_type handles.
const char* d_basic_type_name(char letter) {
  static constexpr const char* names[] = {
      "char",   "bool",    "creal", "double", "real",  "float",        "byte",   "ubyte",
      "int",    "ireal",   "uint",  "long",   "ulong", "typeof(null)", "ifloat", "idouble",
      "cfloat", "cdouble", "short", "ushort", "wchar", "void",         "dchar"};
  if (letter < 'a' || letter > 'w') return nullptr;
  return names[letter - 'a'];
}

// OPEN brings its own bracket and the closing one is added here, so "xi" gives "const(int)".
const char* read_d_wrapped_type(D_text* text, const char* open, const char* p,
                                D_demangle_info* info) {
  text->append(open);
  p = read_d_type(text, p, info);
  if (p != nullptr) text->append(')');
  return p;
}

// Reads one type of any kind. Element and target types recurse into this function, so "Aya" gives
// "immutable(char)[]"; the nesting guard must come before that recursion.
const char* read_d_type(D_text* text, const char* p, D_demangle_info* info) {
  D_nesting nesting(info);
  if (!nesting.ok()) return nullptr;

  if (const char* name = d_basic_type_name(*p)) {
    text->append(name);
    return p + 1;
  }
  switch (*p) {
    case 'z':
      if (p[1] == 'i')
        text->append("cent");
      else if (p[1] == 'k')
        text->append("ucent");
      else
        return nullptr;
      return p + 2;
    case 'x':
      return read_d_wrapped_type(text, "const(", p + 1, info);
    case 'y':
      return read_d_wrapped_type(text, "immutable(", p + 1, info);
    case 'O':
      return read_d_wrapped_type(text, "shared(", p + 1, info);
    case 'N':
      if (p[1] == 'g') return read_d_wrapped_type(text, "inout(", p + 2, info);
      if (p[1] == 'h') return read_d_wrapped_type(text, "__vector(", p + 2, info);
      if (p[1] == 'n') {
        text->append("typeof(*null)");
        return p + 2;
      }
      return nullptr;
    case 'A':
      p = read_d_type(text, p + 1, info);
      if (p != nullptr) text->append("[]");
      return p;
    case 'G': {
      // The size is kept as digits and not converted, so it cannot overflow. It precedes the
      // element type but is printed after it: "G4i" gives "int[4]".
      const char* digits = ++p;
      while (char_is_digit(*p)) ++p;
      if (p == digits) return nullptr;
      size_t count = static_cast<size_t>(p - digits);
      if (!info->charge(count)) return nullptr;
      p = read_d_type(text, p, info);
      if (p == nullptr) return nullptr;
      text->append('[');
      text->append(digits, count);
      text->append(']');
      return p;
    }
    case 'H': {
      // The key type comes first in the mangling and is printed last, so it needs its own text:
      // "Hia" gives "char[int]".
      D_text key(info);
      p = read_d_type(&key, p + 1, info);
      if (p != nullptr) p = read_d_type(text, p, info);
      if (p == nullptr) return nullptr;
      text->append('[');
      text->append(key);
      text->append(']');
      return p;
    }
    case 'P':
      // A pointer to a function is printed with the word "function" and no '*', so "PFZv" gives
      // "void() function".
      if (is_d_call_convention(p[1])) {
        p = read_d_function_type(text, p + 1, info);
        if (p != nullptr) text->append("function");
        return p;
      }
      p = read_d_type(text, p + 1, info);
      if (p != nullptr) text->append('*');
      return p;
    case 'F':
    case 'U':
    case 'W':
    case 'V':
    case 'R':
    case 'Y':
      p = read_d_function_type(text, p, info);
      if (p != nullptr) text->append("function");
      return p;
    case 'D': {
      // The modifiers precede the function type but are printed after the keyword: "DxFZv" gives
      // "void() delegate const".
      D_text modifiers(info);
      p = read_d_type_modifiers(&modifiers, p + 1);
      if (p == nullptr) return nullptr;
      if (*p == 'Q')
        p = read_d_type_backref(text, p, info, true);
      else if (is_d_call_convention(*p))
        p = read_d_function_type(text, p, info);
      else
        return nullptr;
      if (p == nullptr) return nullptr;
      text->append("delegate");
      text->append(modifiers);
      return p;
    }
    case 'C':
    case 'S':
    case 'E':
    case 'T':
      return read_d_qualified_name(text, p + 1, info, false);
    case 'B': {
      uint32_t count;
      p = read_d_number(p + 1, &count, info);
      if (p == nullptr) return nullptr;
      text->append("Tuple!(");
      // An oversized count costs little: each element consumes at least one character, and the end
      // of the name fails as a type.
      for (uint32_t i = 0; i < count; ++i) {
        if (i != 0) text->append(", ");
        p = read_d_type(text, p, info);
        if (p == nullptr) return nullptr;
      }
      text->append(')');
      return p;
    }
    case 'Q':
      return read_d_type_backref(text, p, info, false);
    default:
      return nullptr;
  }
}

// Reads dotted name parts, each perhaps with a parameter list. SUFFIX_MODIFIERS tells whether the
// modifiers of 'this' are printed after that list. If no name stands at P it succeeds without
// appending anything, so callers cannot take success as proof of text.
const char* read_d_qualified_name(D_text* text, const char* p, D_demangle_info* info,
                                  bool suffix_modifiers) {
  D_nesting nesting(info);
  if (!nesting.ok()) return nullptr;

  bool first = true;
  for (;;) {
    // Runs of '0' stand for anonymous names.
    const char* zeros = p;
    while (*p == '0') ++p;
    if (!info->charge(static_cast<size_t>(p - zeros))) return nullptr;
    if (!is_d_symbol_name(p, info)) break;
    if (!first) text->append('.');
    first = false;
    p = read_d_identifier(text, p, info);
    if (p == nullptr) return nullptr;

    if (*p == 'M' || is_d_call_convention(*p)) {
      // A function of this name: only its parameters (and, for a symbol,
      // the modifiers of its 'this') are printed.  What does not read as a
      // function type is left to the caller.
      D_text modifiers(info);
      // Takes both the convention and the attributes, which are not shown for a named function.
      D_text ignored(info);
      D_text parameters(info);
      const char* q = p;
      if (*q == 'M') q = read_d_type_modifiers(&modifiers, q + 1);
      if (q != nullptr) q = read_d_function_signature(&ignored, &ignored, &parameters, q, info);
      // A return type or a nested name has to follow the parameters, so a signature that reaches
      // the NUL is not accepted. P then still stands before it, and the scratch texts are dropped.
      if (q != nullptr && *q != '\0') {
        text->append(parameters);
        if (suffix_modifiers) text->append(modifiers);
        p = q;
      }
    }
    if (!is_d_symbol_name(p, info)) break;
  }
  return p;
}

// Only the name reaches TEXT. In "_D3foo3barFiZv" the qualified name takes everything up to the
// 'Z' and gives "foo.bar(int)"; the 'v' left over is the return type, which is read into a scratch
// text to check it and to find the end of the symbol.
const char* read_d_mangled_name(D_text* text, const char* p, D_demangle_info* info) {
  if (p[0] != '_' || p[1] != 'D') return nullptr;
  p = read_d_qualified_name(text, p + 2, info, true);
  if (p == nullptr) return nullptr;
  if (*p == 'Z') return p + 1;  // a symbol without a type
  D_text type(info);
  // A member function whose type is a back reference: the 'M' and the
  // modifiers of its 'this' were not taken by the qualified name.
  if (*p == 'M') {
    p = read_d_type_modifiers(&type, p + 1);
    if (p == nullptr) return nullptr;
  }
  return read_d_type(&type, p, info);
}

const char* read_d_real(D_text* text, const char* p) {
  // The special values must be tried before the sign: 'A' is a hexadecimal digit, so "NAN" would
  // otherwise start to read as a negative number.
  if (strncmp(p, "NAN", 3) == 0) {
    text->append("NaN");
    return p + 3;
  }
  if (strncmp(p, "INF", 3) == 0) {
    text->append("Inf");
    return p + 3;
  }
  if (strncmp(p, "NINF", 4) == 0) {
    text->append("-Inf");
    return p + 4;
  }
  if (*p == 'N') {
    text->append('-');
    ++p;
  }
  // One digit goes before the point and the rest after it, then an exponent is required, so "18P3"
  // gives "0x1.8p3". An 'N' stands for minus in both places.
  if (!char_is_xdigit(*p)) return nullptr;
  text->append("0x");
  text->append(*p++);
  text->append('.');
  while (char_is_xdigit(*p)) text->append(*p++);
  if (*p++ != 'P') return nullptr;
  text->append('p');
  if (*p == 'N') {
    text->append('-');
    ++p;
  }
  if (!char_is_digit(*p)) return nullptr;
  while (char_is_digit(*p)) text->append(*p++);
  return p;
}

const char* read_d_integer_value(D_text* text, const char* p, char type_letter,
                                 D_demangle_info* info) {
  uint32_t value;
  // The longest text is a quoted "\U" with eight digits, 12 characters and a NUL.
  char buffer[16];
  switch (type_letter) {
    case 'a':
    case 'u':
    case 'w':
      p = read_d_number(p, &value, info);
      if (p == nullptr) return nullptr;
      // For a char, 65 gives 'A' while 10 is outside the printable range and gives '\x0a'.
      if (type_letter == 'a' && value >= 0x20 && value <= 0x7e)
        snprintf(buffer, sizeof buffer, "'%c'", static_cast<char>(value));
      else if (type_letter == 'a')
        snprintf(buffer, sizeof buffer, "'\\x%02x'", value);
      else if (type_letter == 'u')
        snprintf(buffer, sizeof buffer, "'\\u%04x'", value);
      else
        snprintf(buffer, sizeof buffer, "'\\U%08x'", value);
      text->append(buffer);
      return p;
    case 'b':
      p = read_d_number(p, &value, info);
      if (p != nullptr) text->append(value != 0 ? "true" : "false");
      return p;
    default:
      break;
  }
  // Other integers are copied as digits, so their size is not limited by a machine type. The type
  // letter only selects the suffix: 7 is printed as "7u" for 'k' and "7uL" for 'm'.
  const char* digits = p;
  while (char_is_digit(*p)) ++p;
  if (p == digits) return nullptr;
  text->append(digits, static_cast<size_t>(p - digits));
  switch (type_letter) {
    case 'h':
    case 't':
    case 'k':
      text->append('u');
      break;
    case 'l':
      text->append('L');
      break;
    case 'm':
      text->append("uL");
      break;
    default:
      break;
  }
  return p;
}

// C must already be known to be a hexadecimal digit; whatever is neither a digit nor lower-case is
// taken as upper-case.
int d_hex_digit_value(char c) {
  if (char_is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// LETTER is 'a', 'w' or 'd': number, '_' and the bytes as hexadecimal pairs.
const char* read_d_string_value(D_text* text, const char* p, char letter, D_demangle_info* info) {
  uint32_t count;
  p = read_d_number(p, &count, info);
  // Checked once for all pairs, after the '_' has been passed, so the loop can read two characters
  // per round without meeting the end.
  if (p == nullptr || *p++ != '_' || count > info->left(p) / 2) return nullptr;
  text->append('"');
  for (uint32_t i = 0; i < count; ++i, p += 2) {
    if (!char_is_xdigit(p[0]) || !char_is_xdigit(p[1])) return nullptr;
    int c = d_hex_digit_value(p[0]) * 16 + d_hex_digit_value(p[1]);
    switch (c) {
      case '\t':
        text->append("\\t");
        break;
      case '\n':
        text->append("\\n");
        break;
      case '\v':
        text->append("\\v");
        break;
      case '\f':
        text->append("\\f");
        break;
      case '\r':
        text->append("\\r");
        break;
      default:
        if (char_is_print(static_cast<char>(c))) {
          text->append(static_cast<char>(c));
        } else {
          text->append("\\x");
          // Copies the two digits from the name, which keeps their original case.
          text->append(p, 2);
        }
        break;
    }
  }
  text->append('"');
  // 'a' is the plain string and gets no suffix; "a3_616263" gives "abc" in quotes.
  if (letter != 'a') text->append(letter);
  return p;
}

// Reads a template value argument. The mangled value does not say its type, so the caller passes
// both: TYPE_LETTER chooses how integers and arrays are printed, and TYPE_NAME goes before the
// fields of a struct value.
const char* read_d_value(D_text* text, const char* p, const D_text* type_name, char type_letter,
                         D_demangle_info* info) {
  D_nesting nesting(info);
  if (!nesting.ok()) return nullptr;

  uint32_t count;
  switch (*p) {
    case 'n':
      text->append("null");
      return p + 1;
    case 'i':
      return read_d_integer_value(text, p + 1, type_letter, info);
    case 'N':
      text->append('-');
      return read_d_integer_value(text, p + 1, type_letter, info);
    case 'e':
      return read_d_real(text, p + 1);
    case 'c':
      // Two reals joined by 'c' are printed as a sum, the second one followed by 'i'.
      p = read_d_real(text, p + 1);
      if (p == nullptr || *p != 'c') return nullptr;
      text->append('+');
      p = read_d_real(text, p + 1);
      if (p != nullptr) text->append('i');
      return p;
    case 'a':
    case 'w':
    case 'd':
      return read_d_string_value(text, p + 1, *p, info);
    case 'A':
      p = read_d_number(p + 1, &count, info);
      if (p == nullptr) return nullptr;
      text->append('[');
      for (uint32_t i = 0; i < count; ++i) {
        if (i != 0) text->append(", ");
        // For an associative array the count is of pairs, so each round reads a key and then a
        // value: "A1i1i2" gives "[1:2]".
        if (type_letter == 'H') {
          p = read_d_value(text, p, type_name, type_letter, info);
          if (p == nullptr) return nullptr;
          text->append(':');
        }
        p = read_d_value(text, p, type_name, type_letter, info);
        if (p == nullptr) return nullptr;
      }
      text->append(']');
      return p;
    case 'S':
      p = read_d_number(p + 1, &count, info);
      if (p == nullptr) return nullptr;
      text->append(*type_name);
      text->append('(');
      for (uint32_t i = 0; i < count; ++i) {
        if (i != 0) text->append(", ");
        p = read_d_value(text, p, type_name, type_letter, info);
        if (p == nullptr) return nullptr;
      }
      text->append(')');
      return p;
    case 'f':
      if (!is_d_mangled_name(p + 1, info)) return nullptr;
      return read_d_mangled_name(text, p + 1, info);
    default:
      if (char_is_digit(*p)) return read_d_integer_value(text, p, type_letter, info);
      return nullptr;
  }
}

// The letter of the type at P, looking through type back references.
char d_value_type_letter(const char* p, D_demangle_info* info) {
  // Each step moves back by at least one character, so the loop ends even without the limit that
  // read_d_type_backref applies.
  while (*p == 'Q') {
    const char* target;
    if (read_d_backref(p, info, &target) == nullptr) return '\0';
    p = target;
  }
  return *p;
}

// An alias argument: a mangled name, a qualified name, or a length followed
// by a name whose own leading digits may run into the length's.
const char* read_d_symbol_argument(D_text* text, const char* p, D_demangle_info* info) {
  if (is_d_mangled_name(p, info)) return read_d_mangled_name(text, p, info);
  if (*p == 'Q') return read_d_qualified_name(text, p, info, true);

  const char* digits = p;
  uint32_t length;
  const char* digits_end = read_d_number(p, &length, info);
  if (digits_end == nullptr || length == 0) return nullptr;
  size_t saved = text->length();
  // Tries each split of the digits, giving one more to the name each time. "43foo" first reads as
  // length 43 before "foo", which is no name; moving back one digit leaves length 4 before "3foo",
  // and those 4 characters match.
  for (const char* start = digits_end; start > digits; --start, length /= 10) {
    const char* end = nullptr;
    if (is_d_symbol_name(start, info))
      end = read_d_qualified_name(text, start, info, true);
    else if (is_d_mangled_name(start, info))
      end = read_d_mangled_name(text, start, info);
    // A reading of the wrong size is a wrong split, so its text is rolled back before the next
    // attempt.
    if (end != nullptr && static_cast<size_t>(end - start) == length) return end;
    text->set_length(saved);
  }
  // Last, the digits as the start of the name itself, ending where it ends.
  const char* end = read_d_qualified_name(text, digits, info, true);
  if (end == nullptr) text->set_length(saved);
  return end;
}

const char* read_d_template_argument(D_text* text, const char* p, D_demangle_info* info) {
  switch (*p) {
    case 'S':
      return read_d_symbol_argument(text, p + 1, info);
    case 'T':
      return read_d_type(text, p + 1, info);
    case 'V': {
      ++p;
      // Taken before the type is read, because P then moves on to the value and the letter can no
      // longer be looked up.
      char letter = d_value_type_letter(p, info);
      D_text type_name(info);
      p = read_d_type(&type_name, p, info);
      if (p == nullptr) return nullptr;
      return read_d_value(text, p, &type_name, letter, info);
    }
    case 'X': {
      uint32_t length;
      p = read_d_number(p + 1, &length, info);
      if (p == nullptr || length > info->left(p)) return nullptr;
      // The given number of characters is copied as it stands, without being interpreted.
      text->append(p, length);
      return p + length;
    }
    default:
      return nullptr;
  }
}

// P is at the "__T" or "__U" marker; LENGTH counts from there when known.
const char* read_d_template_instance(D_text* text, const char* p, size_t length,
                                     D_demangle_info* info) {
  D_nesting nesting(info);
  if (!nesting.ok()) return nullptr;

  const char* marker = p;
  p += 3;
  // is_d_symbol_name accepts every digit, so a leading '0' has to be refused separately.
  if (*p == '0' || !is_d_symbol_name(p, info)) return nullptr;
  p = read_d_identifier(text, p, info);
  if (p == nullptr) return nullptr;

  // Kept apart from TEXT so that a special name inside an argument puts its phrase before the
  // arguments only, not before the enclosing symbol.
  D_text arguments(info);
  bool first = true;
  while (*p != 'Z') {
    if (*p == '\0') return nullptr;
    if (!first) arguments.append(", ");
    first = false;
    if (*p == 'H') ++p;  // a specialisation
    p = read_d_template_argument(&arguments, p, info);
    if (p == nullptr) return nullptr;
  }
  ++p;
  // "10__T3fooTiZ" gives "foo!(int)": from the marker to just after the 'Z' are exactly 10
  // characters. An instance that ends elsewhere fails.
  if (length != d_unknown_length && p != marker + length) return nullptr;
  text->append("!(");
  text->append(arguments);
  text->append(')');
  return p;
}

}  // namespace

// MANGLED must be a NUL-terminated string. The result is a newly allocated string for the caller
// to free, or nullptr when the name does not read as a D symbol. "_Dmain" is handled first because
// no name follows its "_D".
char* demangle_d_symbol(const char* mangled, int options) {
  if (strcmp(mangled, "_Dmain") == 0) return strdup_or_die("D main");

  D_demangle_info info(mangled, options);
  D_text text(&info);
  const char* end = read_d_mangled_name(&text, mangled, &info);
  // The readers can succeed although appends were dropped, so the budget flag must be checked
  // before the text is used. The length test catches input such as "_DZ", which reads to its end
  // without producing a name.
  if (end == nullptr || *end != '\0' || info.exhausted || text.length() == 0) return nullptr;
  return text.release();
}

}  // namespace varn
