// The C++ demangler's printer: the print state, the staging buffer and the
// operations the per-kind printers share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "demangle/cxx_demangle.h"
#include "demangle/cxx_tree.h"

namespace varn {

struct cxx_template_frame {
  cxx_template_frame* next;
  const cxx_component* instance;
};

struct cxx_pending_modifier {
  cxx_pending_modifier* next;
  cxx_component* modifier;
  int printed;
  cxx_template_frame* templates;
};

struct cxx_print_path_frame {
  const cxx_component* component;
  cxx_print_path_frame* parent;
  // The template frames in scope when the component was entered.
  const cxx_template_frame* templates;
};

inline constexpr int cxx_buffer_size = 256;

struct cxx_print_state {
  char buffer[cxx_buffer_size];
  size_t used;
  char last_char;
  Cxx_sink sink;
  void* sink_arg;
  cxx_template_frame* templates;
  cxx_pending_modifier* modifiers;
  int failed;
  int depth;
  int lambda_params;
  int pack_index;
  unsigned long flush_count;
  cxx_print_path_frame* path;
  const cxx_component* current_template;
  // Bounds on one printing pass: shared subtrees can make the output of a
  // short name grow exponentially.
  uint64_t output_total;
  uint64_t output_cap;
  uint64_t steps;
  uint64_t step_cap;
};

void cxx_print_init(cxx_print_state* ps, Cxx_sink sink, void* sink_arg, uint64_t output_cap);
void cxx_put_char(cxx_print_state* ps, char c);
void cxx_put_text(cxx_print_state* ps, const char* text);
void cxx_put_bytes(cxx_print_state* ps, const char* bytes, size_t count);
void cxx_put_number(cxx_print_state* ps, int value);
void cxx_flush(cxx_print_state* ps);
void cxx_print_component(cxx_print_state* ps, int options, cxx_component* c);
cxx_component* cxx_lookup_template_arg(cxx_print_state* ps, const cxx_component* param);
cxx_component* cxx_index_template_args(cxx_component* list, int index);
cxx_component* cxx_find_pack(cxx_print_state* ps, cxx_component* c);
int cxx_pack_length(const cxx_component* list);
void cxx_print_subexpression(cxx_print_state* ps, int options, cxx_component* c);
void cxx_print_expression_operator(cxx_print_state* ps, int options, cxx_component* c);

// The expression and literal kinds (a separate file).
void cxx_print_expression_kind(cxx_print_state* ps, int options, cxx_component* c);

}  // namespace varn
