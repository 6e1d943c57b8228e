// The C++ demangler's driver: recognising a name, the per-call pools, the
// parse (with a retry in the older grammar), the limits and the printing.
#include "demangle/cxx_demangle.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "demangle/cxx_print.h"
#include "demangle/cxx_tree.h"
#include "demangle/demangle.h"
#include "util/char_class.h"

namespace varn {

namespace {

// Names up to the length limit fit these arrays on the call's stack; longer
// ones (allowed only without the depth limits) get one heap block.
constexpr int max_limited_length = 1024;
// Two components and one substitution are reserved for each byte of the name, the same ratio that
// reserve and init_parse_state use: a name of 1024 bytes may take 2048 components and 1024
// substitutions.
constexpr int stack_components = 2 * max_limited_length;
constexpr int stack_substitutions = max_limited_length;

enum Name_kind { kind_mangled, kind_global_ctors, kind_global_dtors, kind_type };

// Room for one run's pools: on the stack when small enough, else on the heap.
struct Pools {
  cxx_component stack_components_array[stack_components];
  cxx_component* stack_substitutions_array[stack_substitutions];
  void* heap = nullptr;
  cxx_component* components = nullptr;
  cxx_component** substitutions = nullptr;

  Pools() = default;
  // A copy would point into the other object's arrays and free the same heap block a second time.
  Pools(const Pools&) = delete;
  Pools& operator=(const Pools&) = delete;
  ~Pools() { std::free(heap); }

  // Must run before the pools are used, and once per object, since the destructor frees just the
  // block that heap holds last. On false there is no block, and the destructor frees null.
  bool reserve(size_t length) {
    if (length <= static_cast<size_t>(max_limited_length)) {
      components = stack_components_array;
      substitutions = stack_substitutions_array;
      return true;
    }
    // Counters are signed 32-bit: twice the length must fit.
    if (length > static_cast<size_t>(INT_MAX / 2)) return false;
    size_t component_bytes, substitution_bytes, total;
    if (__builtin_mul_overflow(2 * length, sizeof(cxx_component), &component_bytes) ||
        __builtin_mul_overflow(length, sizeof(cxx_component*), &substitution_bytes) ||
        __builtin_add_overflow(component_bytes, substitution_bytes, &total)) {
      return false;
    }
    heap = std::malloc(total);
    if (heap == nullptr) return false;
    components = static_cast<cxx_component*>(heap);
    // One block serves both arrays, components first. Their size is a multiple of a pointer's
    // alignment because a component holds pointers itself, so no padding is needed in between.
    substitutions = reinterpret_cast<cxx_component**>(static_cast<char*>(heap) + component_bytes);
    return true;
  }
};

bool is_clone_start(char c) { return char_is_lower(c) || char_is_digit(c) || c == '_'; }

// ".name" suffixes that the compiler adds to clones of a function.
cxx_component* parse_clone_suffix(cxx_parse_state* st, cxx_component* encoding) {
  const char* suffix = st->cursor;
  // Each call takes one suffix with its numbers: from ".constprop.0.isra.1" this step reads
  // ".constprop" and the loop below ".0"; the next call from parse_by_kind wraps the result again
  // with ".isra.1".
  if (cxx_peek(st) == '.' && is_clone_start(cxx_peek(st, 1))) {
    cxx_advance(st, 2);
    while (is_clone_start(cxx_peek(st))) cxx_advance(st, 1);
  }
  while (cxx_peek(st) == '.' && char_is_digit(cxx_peek(st, 1))) {
    cxx_advance(st, 2);
    while (char_is_digit(cxx_peek(st))) cxx_advance(st, 1);
  }
  cxx_component* name = cxx_new_identifier(st, suffix, static_cast<int>(st->cursor - suffix));
  return cxx_new_component(st, CK_CLONE_SUFFIXED, encoding, name);
}

// cxx_demangle_sink has already matched the prefix that KIND stands for, so the fixed advances
// below cannot pass the end of the name.
cxx_component* parse_by_kind(cxx_parse_state* st, Name_kind kind) {
  switch (kind) {
    case kind_mangled: {
      cxx_advance(st, 2);
      cxx_component* result = cxx_parse_encoding(st, true);
      if ((st->options & DEMANGLE_OPT_PARAMETERS) != 0) {
        while (result != nullptr && cxx_peek(st) == '.' && is_clone_start(cxx_peek(st, 1))) {
          result = parse_clone_suffix(st, result);
        }
      }
      return result;
    }
    case kind_global_ctors:
    case kind_global_dtors: {
      // Steps over "_GLOBAL_" (8 bytes), the separator, the 'I' or 'D' and the underscore after
      // it.
      cxx_advance(st, 11);
      cxx_component* name;
      if (cxx_peek(st) == '_' && cxx_peek(st, 1) == 'Z') {
        cxx_advance(st, 2);
        name = cxx_parse_encoding(st, false);
      } else {
        name = cxx_new_identifier(st, st->cursor, static_cast<int>(st->end - st->cursor));
      }
      st->cursor = st->end;
      return cxx_new_component(st, kind == kind_global_ctors ? CK_GLOBAL_CTORS : CK_GLOBAL_DTORS,
                               name, nullptr);
    }
    case kind_type:
      return cxx_parse_type(st);
  }
  return nullptr;
}

// Runs before each attempt. Resetting the counters lets the second attempt reuse the same pools,
// so components of the first must not be used after it.
void init_parse_state(cxx_parse_state* st, const char* mangled, size_t length, int options,
                      Pools* pools, int grammar) {
  st->start = mangled;
  st->end = mangled + length;
  st->options = options;
  st->cursor = mangled;
  st->components = pools->components;
  st->components_used = 0;
  st->components_capacity = static_cast<int>(2 * length);
  st->substitutions = pools->substitutions;
  st->substitutions_used = 0;
  st->substitutions_capacity = static_cast<int>(length);
  st->last_name = nullptr;
  st->in_expression = 0;
  st->in_conversion_type = 0;
  st->unresolved_name_grammar = grammar;
  st->depth = 0;
  st->reference_temporary_name = 0;
  // Re-reading after checkpoints is bounded by the name's length.
  st->reparse_budget = 4 * static_cast<int64_t>(length) + 64;
  st->nesting = 0;
  st->too_deep = 0;
}

}  // namespace

// The whole tree is built before anything is printed, so a name that fails to parse never reaches
// the sink; only a failure while printing can leave it with part of the text.
int cxx_demangle_sink(const char* mangled, int options, Cxx_sink sink, void* sink_arg) {
  Name_kind kind;
  if (mangled[0] == '_' && mangled[1] == 'Z') {
    kind = kind_mangled;
  } else if (std::strncmp(mangled, "_GLOBAL_", 8) == 0 &&
             (mangled[8] == '.' || mangled[8] == '_' || mangled[8] == '$') &&
             (mangled[9] == 'I' || mangled[9] == 'D') && mangled[10] == '_') {
    kind = mangled[9] == 'I' ? kind_global_ctors : kind_global_dtors;
  } else if ((options & DEMANGLE_OPT_TYPES) != 0) {
    // Types are read only on request, since an ordinary identifier such as "i" is also the code of
    // a type.
    kind = kind_type;
  } else {
    return 0;
  }

  size_t length = std::strlen(mangled);
  if ((options & DEMANGLE_OPT_NO_RECURSION_LIMIT) == 0 && length > max_limited_length) return 0;
  // The tree lives in these pools, so they must outlive the printing below.
  Pools pools;
  if (!pools.reserve(length)) return 0;

  cxx_parse_state st;
  cxx_component* tree = nullptr;
  // The grammar field starts as 1, and -1 after the parse is the sign that the newer rule was
  // used. A failure without that sign ends the loop, because the older grammar would not change
  // the result.
  for (int grammar = 1;; grammar = 0) {
    init_parse_state(&st, mangled, length, options, &pools, grammar);
    tree = parse_by_kind(&st, kind);
    if ((options & DEMANGLE_OPT_PARAMETERS) != 0 && st.cursor != st.end) tree = nullptr;
    // A rule refused for nesting too deep may have been skipped over rather
    // than failing its caller: the name fails, in either grammar.
    if (st.too_deep) return 0;
    // A failure after the newer unresolved-name grammar was used is tried
    // once more with the older one.
    if (tree != nullptr || grammar == 0 || st.unresolved_name_grammar != -1) break;
  }
  if (tree == nullptr) return 0;

  cxx_print_state ps;
  // Substitutions share subtrees, so a short name can describe an enormous text; the cap bounds
  // it. A name of 100 bytes gets 1048576 + 6400 = 1054976.
  uint64_t output_cap = (uint64_t{1} << 20) + 64 * static_cast<uint64_t>(length);
  cxx_print_init(&ps, sink, sink_arg, output_cap);
  cxx_print_component(&ps, options, tree);
  // The last piece may still sit in the print buffer and the sink may refuse it, so failed is read
  // only after the flush.
  cxx_flush(&ps);
  return ps.failed ? 0 : 1;
}

bool cxx_growing_text_append(const char* bytes, size_t count, void* record) {
  auto* text = static_cast<cxx_growing_text*>(record);
  if (text->allocation_failed) return false;
  size_t need = text->length + count + 1;
  if (need > text->allocated) {
    size_t size = text->allocated == 0 ? 2 : text->allocated;
    // A first piece of 5 bytes needs 6 with its zero, so the size goes 2, 4, 8. Size 0 marks that
    // one more doubling would overflow.
    while (size < need) {
      if (size > SIZE_MAX / 2) {
        size = 0;
        break;
      }
      size *= 2;
    }
    char* grown = size == 0 ? nullptr : static_cast<char*>(std::realloc(text->text, size));
    if (grown == nullptr) {
      // The old block is still allocated here, whether realloc failed or was not called. The
      // record then stays failed and refuses later pieces.
      std::free(text->text);
      text->text = nullptr;
      text->length = 0;
      text->allocated = 0;
      text->allocation_failed = true;
      return false;
    }
    text->text = grown;
    text->allocated = size;
  }
  std::memcpy(text->text + text->length, bytes, count);
  text->text[text->length + count] = '\0';
  text->length += count;
  return true;
}

char* cxx_demangle_alloc(const char* mangled, int options, size_t* allocated) {
  cxx_growing_text text{nullptr, 0, 0, false};
  int ok = cxx_demangle_sink(mangled, options, cxx_growing_text_append, &text);
  // Tested before ok, which is 0 in this case too; the append has already freed the text.
  if (text.allocation_failed) {
    if (allocated != nullptr) *allocated = 1;
    return nullptr;
  }
  if (!ok) {
    // Pieces delivered before the failure are still held by the record.
    std::free(text.text);
    if (allocated != nullptr) *allocated = 0;
    return nullptr;
  }
  if (allocated != nullptr) *allocated = text.allocated;
  return text.text;
}

}  // namespace varn
