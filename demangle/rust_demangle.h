// Rust symbol demangling: legacy "_ZN...E" names with a hash element and v0
// "_R" names.  The state and identifier operations below are shared by the
// entry (rust_demangle.cc) and the v0 grammar (rust_v0_demangle.cc).
#pragma once

#include <cstddef>
#include <cstdint>

namespace varn {

// The readable form of a Rust symbol as a new text (release it with free), or
// null when the name is not a Rust symbol this demangler can read.
char* demangle_rust_symbol(const char* mangled, int options);

// Where printed text goes; returns false once the output can take no more.
using Rust_output_operation = bool (*)(const char* text, size_t length, void* target);

// One demangling call's state; it lives on the caller's stack.
struct Rust_demangle_state {
  const char* symbol = nullptr;  // after the "_R" or "_ZN" prefix
  size_t symbol_length = 0;      // bytes of symbol that are demangled
  void* output_target = nullptr;
  Rust_output_operation output = nullptr;
  size_t next = 0;  // index of the next byte to read
  // Once set nothing more is printed or parsed and the result is none.
  bool errored = false;
  // Parse without printing (v0 instantiating crate, impl paths).
  bool skipping_printing = false;
  bool verbose = false;
  int version = 0;  // -1 legacy, 0 v0
  // Recursion counter and the level at which it fails the name.
  uint32_t depth = 0;
  uint32_t depth_limit = 0;
  // Lifetimes bound by enclosing binders (v0).
  uint64_t bound_lifetime_depth = 0;
  // Work still allowed (items read, back references followed, lifetimes
  // bound, punycode code points inserted), so no name costs more than a
  // bounded amount of it.
  uint64_t steps_left = 0;
};

// An identifier: its ASCII part (null when empty) and, for v0 punycode
// identifiers, the punycode part (null when absent).
struct Rust_ident {
  const char* ascii = nullptr;
  size_t ascii_length = 0;
  const char* punycode = nullptr;
  size_t punycode_length = 0;

  bool empty() const { return ascii == nullptr && punycode == nullptr; }
};

// The value of a lower-case hexadecimal digit, or -1.
int rust_lower_hex_value(char c);

// Prints TEXT unless the state has errored or is skipping printing.
void print_rust_text(Rust_demangle_state& state, const char* text, size_t length);
void print_rust_text(Rust_demangle_state& state, const char* text);

Rust_ident read_rust_ident(Rust_demangle_state& state);
void print_rust_ident(Rust_demangle_state& state, const Rust_ident& ident);

// The v0 grammar: the main path, then the optional instantiating crate; the
// whole symbol must be consumed.
void demangle_rust_v0(Rust_demangle_state& state);

}  // namespace varn
