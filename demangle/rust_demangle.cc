/*
 * Turns a Rust symbol into text in one pass through shared state. The entry picks the scheme from
 * the prefix, checks the bytes against that scheme's alphabet, sets the output and work bounds,
 * and then runs either the legacy reader here or the v0 grammar, which calls back into the
 * identifier and printing operations here. The errored flag is sticky: once set, printing and
 * identifier reading do nothing, so callers may run on briefly before testing it. Text reaches the
 * buffer through the output operation, and a refusal there comes back as that same flag. The entry
 * owns the buffer and either frees its storage or hands it to the caller.
 */
#include "demangle/rust_demangle.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "demangle/demangle.h"
#include "util/char_class.h"

namespace varn {

namespace {

// Generous bounds that no real symbol comes near: output and work grow with
// the input, but never less than these floors are allowed.
constexpr size_t rust_output_floor = 64 * 1024;
constexpr uint64_t rust_step_floor = 64 * 1024;
// Applied to the symbol's length for both bounds: 40000 bytes allow 80000, while anything up to
// 32768 bytes gets the 65536 floor.
constexpr size_t rust_bound_factor = 2;
constexpr uint32_t rust_depth_limit = 1024;
// Without the recursion limit the nesting still has to fit on the stack.
constexpr uint32_t rust_unlimited_depth_limit = 8 * 1024;

// A growing text; it fails (and frees its storage) when an allocation fails
// or the text would pass its limit.
struct Demangle_text_buffer {
  char* data = nullptr;
  size_t length = 0;
  size_t capacity = 0;
  size_t limit = 0;
  // Stays set after fail(), and reserve and append then do nothing.
  bool errored = false;

  // Resetting data to null matters because the entry frees it again on its own failure path.
  void fail() {
    free(data);
    data = nullptr;
    length = 0;
    capacity = 0;
    errored = true;
  }

  void reserve(size_t n) {
    // The capacity is at least the length, so this subtraction cannot wrap.
    if (errored || capacity - length >= n) return;
    if (n > SIZE_MAX - length) return fail();
    size_t needed = length + n;
    if (needed > limit) return fail();
    // Starts at 4 and doubles: with length 6 and capacity 8, 10 more bytes need 16, which one
    // doubling reaches.
    size_t new_capacity = capacity == 0 ? 4 : capacity;
    while (new_capacity < needed) {
      if (new_capacity > SIZE_MAX / 2) return fail();
      new_capacity *= 2;
    }
    char* grown = static_cast<char*>(realloc(data, new_capacity));
    // A failed realloc leaves the old block allocated; fail() still finds it in data and frees it.
    if (grown == nullptr) return fail();
    data = grown;
    capacity = new_capacity;
  }

  void append(const char* text, size_t n) {
    reserve(n);
    // An empty identifier's text may be null.
    if (errored || n == 0) return;
    memcpy(data + length, text, n);
    length += n;
  }
};

// Adapts the buffer to the state's output operation; a false result makes print_rust_text set the
// state's error.
bool append_to_buffer(const char* text, size_t length, void* target) {
  auto* buffer = static_cast<Demangle_text_buffer*>(target);
  buffer->append(text, length);
  return !buffer->errored;
}

// The hash element of a legacy name: "h" and 16 lower-case hexadecimal digits
// using at least 5 distinct digit values (so a plain C++ name is not taken).
bool is_legacy_hash(const Rust_ident& ident) {
  if (ident.ascii_length != 17 || ident.ascii[0] != 'h') return false;
  unsigned seen = 0;
  for (size_t i = 1; i < 17; ++i) {
    char c = ident.ascii[i];
    int value = rust_lower_hex_value(c);
    if (value < 0) return false;
    // One bit for each digit value, so a repeated digit counts once.
    seen |= 1u << value;
  }
  int distinct = 0;
  // Each round clears the lowest set bit, so the loop runs once per distinct digit.
  for (; seen != 0; seen &= seen - 1) ++distinct;
  return distinct >= 5;
}

struct Legacy_escape {
  const char* code;
  char printed;
};

constexpr Legacy_escape legacy_escapes[] = {
    {"$C$", ','},  {"$SP$", '@'}, {"$BP$", '*'}, {"$RF$", '&'},
    {"$LT$", '<'}, {"$GT$", '>'}, {"$LP$", '('}, {"$RP$", ')'},
};

// Decodes the escape at TEXT (which starts with '$'); returns its length and
// sets *printed, or 0 when it is no valid escape.
size_t decode_legacy_escape(const char* text, size_t length, char* printed) {
  // The shortest escape, "$C$", takes three bytes.
  if (length < 3) return 0;
  for (const Legacy_escape& escape : legacy_escapes) {
    size_t code_length = strlen(escape.code);
    if (code_length <= length && memcmp(text, escape.code, code_length) == 0) {
      *printed = escape.printed;
      return code_length;
    }
  }
  // "$u" and two digits: a printable ASCII byte.
  if (length < 5 || text[1] != 'u' || text[4] != '$') return 0;
  // A first digit of at most 7 keeps the value within ASCII, and control codes below 0x20 are
  // refused: "$u20$" gives a space, "$u0a$" is no escape.
  int high = rust_lower_hex_value(text[2]);
  int low = rust_lower_hex_value(text[3]);
  if (high < 0 || high > 7 || low < 0 || high * 16 + low < 0x20) return 0;
  *printed = static_cast<char>(high * 16 + low);
  return 5;
}

// Undoes the legacy spelling of punctuation: "_$LT$T$u20$as$u20$core..fmt..Debug$GT$" prints as
// "<T as core::fmt::Debug>".
void print_legacy_ident(Rust_demangle_state& state, const char* text, size_t length) {
  // Only an underscore directly before an escape is dropped; "_foo" keeps its own.
  if (length >= 2 && text[0] == '_' && text[1] == '$') {
    ++text;
    --length;
  }
  size_t i = 0;
  while (i < length) {
    if (text[i] == '$') {
      char printed;
      size_t used = decode_legacy_escape(text + i, length - i, &printed);
      if (used == 0) {
        // An unreadable escape ends the decoding; the rest stands as it is.
        print_rust_text(state, text + i, length - i);
        return;
      }
      print_rust_text(state, &printed, 1);
      i += used;
    } else if (text[i] == '.') {
      if (i + 1 < length && text[i + 1] == '.') {
        print_rust_text(state, "::");
        i += 2;
      } else {
        print_rust_text(state, ".");
        ++i;
      }
    } else {
      size_t run = i;
      while (run < length && text[run] != '$' && text[run] != '.') ++run;
      print_rust_text(state, text + i, run - i);
      i = run;
    }
  }
}

// Punycode parameters.
constexpr uint32_t puny_base = 36;
constexpr uint32_t puny_tmin = 1;
constexpr uint32_t puny_tmax = 26;
constexpr uint32_t puny_skew = 38;
constexpr uint32_t puny_damp = 700;
constexpr uint32_t puny_initial_bias = 72;
// Inserted code points count up from here, just past ASCII, whose characters are copied in
// directly.
constexpr uint32_t puny_initial_n = 128;
// UTF-8 in at most 4 bytes reaches 21 bits.
constexpr uint32_t puny_largest_code_point = 0x1fffff;

// Letters are 0 to 25 and decimal digits 26 to 35; upper case is refused.
int puny_digit(char c) {
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= '0' && c <= '9') return c - '0' + 26;
  return -1;
}

// Gives the bias for the next delta from the size of the last one. A later delta of 1000 with 10
// points becomes 500, then 550; that exceeds 455, so it is divided by 35 to 15 with k at 36, and
// the result is 36 + 540 / 53 = 46. POINTS must not be zero.
uint64_t puny_adapt(uint64_t delta, uint64_t points, bool first) {
  delta = first ? delta / puny_damp : delta / 2;
  delta += delta / points;
  uint64_t k = 0;
  while (delta > ((puny_base - puny_tmin) * puny_tmax) / 2) {
    delta /= puny_base - puny_tmin;
    k += puny_base;
  }
  return k + ((puny_base - puny_tmin + 1) * delta) / (delta + puny_skew);
}

// OUT must have room for 4 bytes. For example 0xf6 gives 0xc3 0xb6. The last form relies on C
// staying within 21 bits, which the decoder's code point limit ensures.
size_t encode_utf8(uint32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xc0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3f));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xe0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out[2] = static_cast<char>(0x80 | (c & 0x3f));
    return 3;
  }
  out[0] = static_cast<char>(0xf0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3f));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
  out[3] = static_cast<char>(0x80 | (c & 0x3f));
  return 4;
}

// The code points of a punycode identifier; failures of allocation or of
// arithmetic error the state.
class Code_points {
 public:
  ~Code_points() { free(points_); }

  // Must succeed for the new count before each insert, which does no bounds check. When realloc
  // fails, points_ keeps the old block and the destructor frees it.
  bool reserve(Rust_demangle_state& state, size_t count) {
    if (count <= room_) return true;
    size_t room = room_ == 0 ? 4 : room_;
    while (room < count) {
      if (room > SIZE_MAX / 2 / sizeof(uint32_t)) return fail(state);
      room *= 2;
    }
    auto* grown = static_cast<uint32_t*>(realloc(points_, room * sizeof(uint32_t)));
    if (grown == nullptr) return fail(state);
    points_ = grown;
    room_ = room;
    return true;
  }

  void insert(size_t at, uint32_t c) {
    memmove(points_ + at + 1, points_ + at, (count_ - at) * sizeof(uint32_t));
    points_[at] = c;
    ++count_;
  }

  size_t count() const { return count_; }
  uint32_t operator[](size_t i) const { return points_[i]; }

 private:
  static bool fail(Rust_demangle_state& state) {
    state.errored = true;
    return false;
  }

  uint32_t* points_ = nullptr;
  size_t room_ = 0;
  size_t count_ = 0;
};

// Starts from the ASCII part and inserts one code point per delta. For "gdel" with "5qa" the
// digits 31, 16 and 0 give i = 31 + 16 * 35 = 591; with 5 positions, 591 / 5 = 118 moves n to 246
// and 591 % 5 = 1 is the place, so the result is "gödel".
void print_punycode_ident(Rust_demangle_state& state, const Rust_ident& ident) {
  Code_points points;
  if (!points.reserve(state, ident.ascii_length)) return;
  for (size_t i = 0; i < ident.ascii_length; ++i)
    points.insert(i, static_cast<unsigned char>(ident.ascii[i]));

  uint32_t n = puny_initial_n;
  uint64_t bias = puny_initial_bias;
  uint64_t i = 0;
  const char* p = ident.punycode;
  const char* end = p + ident.punycode_length;
  while (p < end) {
    uint64_t old_i = i;
    uint64_t w = 1;
    for (uint64_t k = puny_base;; k += puny_base) {
      // A punycode part that ends inside a delta prints nothing.
      if (p == end) return;
      int digit = puny_digit(*p++);
      // Dividing tests that i + digit * w fits in 32 bits without computing a product that might
      // not.
      if (digit < 0 || static_cast<uint64_t>(digit) > (UINT32_MAX - i) / w) {
        state.errored = true;
        return;
      }
      i += digit * w;
      // The threshold is k - bias held between 1 and 26; a digit below it is the last of its
      // delta.
      uint64_t t = k <= bias ? puny_tmin : (k >= bias + puny_tmax ? puny_tmax : k - bias);
      if (static_cast<uint64_t>(digit) < t) break;
      if (w > UINT32_MAX / (puny_base - t)) {
        state.errored = true;
        return;
      }
      w *= puny_base - t;
    }
    uint64_t total = points.count() + 1;
    bias = puny_adapt(i - old_i, total, old_i == 0);
    // Each full round of the positions moves n on by one; the limit is tested before the addition.
    if (i / total > puny_largest_code_point - n) {
      state.errored = true;
      return;
    }
    n += static_cast<uint32_t>(i / total);
    i %= total;
    // Insertions move the code points after them: long identifiers cost
    // steps of work like the grammar's items.
    uint64_t cost = 1 + (points.count() - i) / 32;
    if (cost > state.steps_left) {
      state.errored = true;
      return;
    }
    state.steps_left -= cost;
    if (!points.reserve(state, points.count() + 1)) return;
    points.insert(static_cast<size_t>(i), n);
    // The next delta counts on from just after the inserted point.
    ++i;
  }

  // Printing waits until the whole part is decoded, so a malformed one leaves no partial text.
  for (size_t k = 0; k < points.count(); ++k) {
    char utf8[4];
    print_rust_text(state, utf8, encode_utf8(points[k], utf8));
  }
}

// Reads the name twice: first without printing, to prove that its elements fill it exactly and
// that the last is a hash, then again to print. An ordinary C++ name is thus refused before any
// output.
bool demangle_rust_legacy(Rust_demangle_state& state) {
  // The name ends in "17h" and 16 hash digits.
  if (state.symbol_length <= 19 || memcmp(state.symbol + state.symbol_length - 19, "17h", 3) != 0)
    return false;
  Rust_ident last;
  while (state.next < state.symbol_length) {
    last = read_rust_ident(state);
    if (state.errored || last.ascii == nullptr) return false;
  }
  if (!is_legacy_hash(last)) return false;

  state.next = 0;
  // The 19 bytes are "17h" and the 16 digits; verbose output keeps the hash as a last element.
  if (!state.verbose) state.symbol_length -= 19;
  while (state.next < state.symbol_length && !state.errored) {
    if (state.next != 0) print_rust_text(state, "::");
    print_rust_ident(state, read_rust_ident(state));
  }
  return !state.errored;
}

}  // namespace

int rust_lower_hex_value(char c) {
  if (char_is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

void print_rust_text(Rust_demangle_state& state, const char* text, size_t length) {
  if (state.errored || state.skipping_printing) return;
  if (!state.output(text, length, state.output_target)) state.errored = true;
}

void print_rust_text(Rust_demangle_state& state, const char* text) {
  print_rust_text(state, text, strlen(text));
}

// Moves next past the identifier and returns pointers into the symbol itself, so nothing is copied
// or needs freeing. On an error the state is marked, and callers must test that before using the
// result.
Rust_ident read_rust_ident(Rust_demangle_state& state) {
  Rust_ident ident;
  if (state.errored) return ident;
  const char* symbol = state.symbol;
  size_t end = state.symbol_length;
  bool is_punycode = false;
  if (state.version == 0 && state.next < end && symbol[state.next] == 'u') {
    is_punycode = true;
    ++state.next;
  }
  if (state.next >= end || !char_is_digit(symbol[state.next])) {
    state.errored = true;
    return ident;
  }
  size_t length = 0;
  // A zero length is a single '0'; digits after it belong to whatever follows.
  if (symbol[state.next] == '0') {
    ++state.next;
  } else {
    while (state.next < end && char_is_digit(symbol[state.next])) {
      size_t digit = symbol[state.next] - '0';
      if (length > (SIZE_MAX - digit) / 10) {
        state.errored = true;
        return ident;
      }
      length = length * 10 + digit;
      ++state.next;
    }
  }
  // v0 separates the length from an identifier that starts with a digit or '_'.
  if (state.version == 0 && state.next < end && symbol[state.next] == '_') ++state.next;
  if (length > end - state.next) {
    state.errored = true;
    return ident;
  }
  const char* start = symbol + state.next;
  state.next += length;
  if (length != 0) {
    ident.ascii = start;
    ident.ascii_length = length;
  }
  if (is_punycode) {
    // The last '_' divides the parts: "gdel_5qa" gives "gdel" and "5qa", and without a '_' the
    // whole text is punycode.
    size_t split = length;
    while (split > 0 && start[split - 1] != '_') --split;
    // SPLIT is one past the last '_', or 0 when there is none.
    ident.punycode = start + split;
    ident.punycode_length = length - split;
    ident.ascii_length = split > 0 ? split - 1 : 0;
    ident.ascii = ident.ascii_length != 0 ? start : nullptr;
    if (ident.punycode_length == 0) state.errored = true;
  }
  return ident;
}

void print_rust_ident(Rust_demangle_state& state, const Rust_ident& ident) {
  // While printing is skipped, punycode is not decoded either, so it costs no steps.
  if (state.errored || state.skipping_printing) return;
  if (state.version == -1) {
    print_legacy_ident(state, ident.ascii, ident.ascii_length);
  } else if (ident.punycode == nullptr) {
    print_rust_text(state, ident.ascii, ident.ascii_length);
  } else {
    print_punycode_ident(state, ident);
  }
}

char* demangle_rust_symbol(const char* mangled, int options) {
  Rust_demangle_state state;
  if (strncmp(mangled, "_R", 2) == 0) {
    state.symbol = mangled + 2;
    state.version = 0;
  } else if (strncmp(mangled, "_ZN", 3) == 0) {
    state.symbol = mangled + 3;
    state.version = -1;
  } else {
    return nullptr;
  }
  const char* symbol = state.symbol;
  // Every v0 path tag is an upper-case letter.
  if (state.version == 0 && !char_is_upper(symbol[0])) return nullptr;

  // v0 ignores a suffix that begins with '.'.
  size_t length = 0;
  for (;; ++length) {
    char c = symbol[length];
    if (c == '\0' || (state.version == 0 && c == '.')) break;
    if (c == '_' || char_is_alnum(c)) continue;
    if (state.version == -1 && (c == '$' || c == '.' || c == ':' || c == '@')) continue;
    return nullptr;
  }
  state.symbol_length = length;

  Demangle_text_buffer buffer;
  size_t scaled = length > SIZE_MAX / rust_bound_factor ? SIZE_MAX : length * rust_bound_factor;
  buffer.limit = scaled > rust_output_floor ? scaled : rust_output_floor;
  state.output = append_to_buffer;
  state.output_target = &buffer;
  state.verbose = (options & DEMANGLE_OPT_VERBOSE) != 0;
  state.depth_limit = (options & DEMANGLE_OPT_NO_RECURSION_LIMIT) != 0 ? rust_unlimited_depth_limit
                                                                       : rust_depth_limit;
  state.steps_left = scaled > rust_step_floor ? scaled : rust_step_floor;

  if (state.version == -1) {
    // The end marker: an 'E' that is last or followed by a '.' suffix.
    size_t end = length;
    while (end > 0 && !(symbol[end - 1] == 'E' && (end == length || symbol[end] == '.'))) --end;
    // Without an end marker this is no legacy name; nothing has been allocated yet.
    if (end == 0) return nullptr;
    state.symbol_length = end - 1;
    if (!demangle_rust_legacy(state)) {
      free(buffer.data);
      return nullptr;
    }
  } else {
    demangle_rust_v0(state);
  }

  // Adds the terminating zero byte, which counts toward the limit and ensures that even an empty
  // text has storage to return.
  buffer.append("", 1);
  if (state.errored || buffer.errored) {
    free(buffer.data);
    return nullptr;
  }
  return buffer.data;
}

}  // namespace varn
