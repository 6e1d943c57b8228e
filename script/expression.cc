// Script expressions: printing in script syntax and evaluation to a value
// relative to an output section.
#include "script/expression.h"

#include <algorithm>
#include <cstring>

#include "core/diagnostics.h"
#include "core/elf_constants.h"
#include "core/parameters.h"
#include "core/target.h"
#include "options/options.h"
#include "output/layout.h"
#include "output/output.h"
#include "script/script-sections.h"
#include "script/script.h"
#include "script/symtab.h"

namespace varn {

namespace {

// Evaluates and prints trees of script expression nodes. eval_at_dot and eval_without_dot both go
// through eval_maybe_dot, which packs the inputs and out pointers into an Eval_context and calls
// the node's value(); operator nodes re-enter it through eval_operand for the operands they use.
// Besides the number, a result may carry an output section, meaning it is relative to that
// section, and an alignment. A value that is not known yet clears the validity flag and names its
// cause in the shared Eval_unknown, while plain errors are reported at once and yield 0 without
// clearing the flag.
constexpr Check_site eval_maybe_dot_site{"script/expression.cc", 72, "eval_maybe_dot"};
constexpr Check_site eval_at_dot_site{"script/expression.cc", 107, "eval_at_dot"};
constexpr Check_site symbol_value_site{"script/expression.cc", 213, "value"};
constexpr Check_site constant_value_site{"script/expression.cc", 275, "value"};
constexpr Check_site constant_print_site{"script/expression.cc", 290, "print"};
constexpr Check_site sizeof_headers_site{"script/expression.cc", 340, "value"};

// Warnings about section-relative operands matter only for relocatable
// output, where the result must still be expressible as a relocation.
bool warn_about_relative_operands() { return Run_context::options().relocatable.value; }

// The text goes through "%s" so that a percent sign in a translated message is not read as a
// conversion.
void warn_relative(const char* text) {
  if (warn_about_relative_operands()) report_warning("%s", text);
}

// A null pointer means the caller does not care about the section. Operators with an absolute
// result need not call this, because eval_maybe_dot has already stored null.
void set_result_section(const Eval_context* context, Output_section* section) {
  if (context->result_section_pointer != nullptr) *context->result_section_pointer = section;
}

// The stored alignment can only grow here, so several contributions to one result end in their
// maximum: 4, then 16, then 8 leaves 16.
void raise_result_alignment(const Eval_context* context, uint64_t alignment) {
  if (context->result_alignment_pointer != nullptr &&
      *context->result_alignment_pointer < alignment)
    *context->result_alignment_pointer = alignment;
}

// Evaluates an operand of the node whose record is CONTEXT: the enclosing
// dot and validity, with the out pointers given here.
// A value is valid only when every operand it used was.
uint64_t eval_operand(Expression* operand, const Eval_context* context,
                      Output_section** result_section, uint64_t* result_alignment) {
  // The operand gets a flag of its own, because eval_maybe_dot overwrites whatever flag it is
  // given. Passing the node's flag directly would let a valid right operand hide an invalid left
  // one.
  bool operand_valid = true;
  // The three nulls are the symbol type, visibility and nonvis pointers. They are cut off here, so
  // a symbol passes these on only when it is the whole expression, not when it is an operand.
  uint64_t value = operand->eval_maybe_dot(
      context->symtab, context->layout, context->check_assertions, context->is_dot_available,
      context->dot_value, context->dot_section, result_section, result_alignment, nullptr, nullptr,
      nullptr, &operand_valid, context->unknown);
  // The flag is only ever lowered, never set back to true.
  if (!operand_valid) *context->is_valid_pointer = false;
  return value;
}

// Null tells the caller that there is no script to consult, either because no layout was given or
// because it has no script state.
const Sections_clause* sections_clause_of(const Output_layout* layout) {
  if (layout == nullptr || layout->script_state() == nullptr) return nullptr;
  return &layout->script_state()->sections_clause();
}

}  // namespace

// The entries.

uint64_t Expression::eval_maybe_dot(const Link_symbol_table* symtab, const Output_layout* layout,
                                    bool check_assertions, bool is_dot_available,
                                    uint64_t dot_value, Output_section* dot_section,
                                    Output_section** result_section, uint64_t* result_alignment,
                                    unsigned char* type, unsigned char* vis, unsigned char* nonvis,
                                    bool* is_valid, Eval_unknown* unknown) {
  // Results start out absolute; a node stores a section only when its value is relative to one.
  // The alignment is not reset, so the caller has to initialize it.
  if (result_section != nullptr) *result_section = nullptr;
  bool valid = true;
  // This stands in when the caller passes no record, so that nodes can note an unknown value
  // without testing for null.
  Eval_unknown local_unknown;
  Eval_context context{symtab,
                       layout,
                       check_assertions,
                       is_dot_available,
                       dot_value,
                       dot_section,
                       result_section,
                       result_alignment,
                       type,
                       vis,
                       nonvis,
                       &valid,
                       unknown != nullptr ? unknown : &local_unknown};
  uint64_t result = value(&context);
  // A caller that passes no flag asserts that the value must be known by now; an unknown one then
  // fails the check instead of returning a placeholder.
  if (is_valid != nullptr)
    *is_valid = valid;
  else
    VARN_CHECK(valid, eval_maybe_dot_site);
  return result;
}

// Turns the cause noted during an evaluation into one error message. It is called after the whole
// tree has been evaluated, so nodes only note what is unknown and do not report it themselves.
void report_unknown_value(const Eval_unknown& unknown) {
  switch (unknown.kind) {
    case Eval_unknown::section:
      report_error(_("section '%s' referenced in expression before it is placed"),
                   unknown.name.c_str());
      return;
    case Eval_unknown::symbol:
      report_error(_("symbol '%s' referenced in expression before its value is known"),
                   unknown.name.c_str());
      return;
    case Eval_unknown::none:
      break;
  }
  // Reached when the evaluation was invalid but no cause was recorded.
  report_error(_("expression referenced a value before it was known"));
}

uint64_t Expression::eval_at_dot(const Link_symbol_table* symtab, const Output_layout* layout,
                                 bool check_assertions, uint64_t dot_value,
                                 Output_section* dot_section, Output_section** result_section,
                                 uint64_t* result_alignment, bool is_section_dot_assignment,
                                 bool* is_valid) {
  // The section is collected locally because the dot adjustment below needs it even when the
  // caller passed no result_section.
  Output_section* section = nullptr;
  bool valid = false;
  Eval_unknown unknown;
  uint64_t result =
      eval_maybe_dot(symtab, layout, check_assertions, true, dot_value, dot_section, &section,
                     result_alignment, nullptr, nullptr, nullptr, &valid, &unknown);
  if (is_valid != nullptr) *is_valid = valid;
  // The error is reported even to callers that receive the flag, so they need not report it again.
  // The result is still returned and may be a placeholder.
  if (!valid) report_unknown_value(unknown);
  // Only an absolute result is adjusted. One that already has a section, such as dot plus a
  // constant, is passed on unchanged.
  if (is_section_dot_assignment && section == nullptr) {
    // An absolute value assigned to dot inside an output section is an
    // address, while dot there counts from the section.
    VARN_CHECK(dot_section != nullptr, eval_at_dot_site);
    // With the section at 0x1000, a result of 0x20 becomes 0x1020 and is then marked as belonging
    // to that section.
    result += dot_section->address();
    section = dot_section;
  }
  if (result_section != nullptr) *result_section = section;
  return result;
}

// For expressions outside any dot context. A dot in the tree reports an error and counts as 0, and
// no section or alignment is handed back because both pointers are null.
uint64_t Expression::eval_without_dot(const Link_symbol_table* symtab, const Output_layout* layout,
                                      bool check_assertions, bool* is_valid) {
  bool valid = false;
  Eval_unknown unknown;
  uint64_t result = eval_maybe_dot(symtab, layout, check_assertions, false, 0, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, &valid, &unknown);
  if (is_valid != nullptr) *is_valid = valid;
  if (!valid) report_unknown_value(unknown);
  return result;
}

// Only the single character "." means dot; a longer name that starts with one, such as ".text", is
// a symbol.
Expression* make_name_expression(const char* name, size_t length) {
  if (length == 1 && name[0] == '.') return new Dot_expression();
  return new Symbol_expression(name, length);
}

// Operand walks.

Unary_expression::~Unary_expression() { Expression::release(arg_); }

// The walk goes down to the symbol nodes, which mark their symbols as really referenced. Nothing
// is evaluated, so it can run before any value is known. A missing operand is skipped.
void Unary_expression::flag_named_symbols(Link_symbol_table* symtab) const {
  if (arg_ != nullptr) arg_->flag_named_symbols(symtab);
}

void Binary_expression::flag_named_symbols(Link_symbol_table* symtab) const {
  if (left_ != nullptr) left_->flag_named_symbols(symtab);
  if (right_ != nullptr) right_->flag_named_symbols(symtab);
}

// The parentheses are printed every time, so the text keeps the tree's grouping without regard to
// precedence: a product inside a sum comes out as (a + (b * c)).
void Binary_expression::print_infix(FILE* out, const char* op) const {
  fputc('(', out);
  left_->print(out);
  fprintf(out, " %s ", op);
  right_->print(out);
  fputc(')', out);
}

// The call syntax already delimits both operands, so no outer parentheses are added.
void Binary_expression::print_function(FILE* out, const char* name) const {
  fprintf(out, "%s(", name);
  left_->print(out);
  fputs(", ", out);
  right_->print(out);
  fputc(')', out);
}

// Evaluates both operands, the left one first, each with its own section and alignment, so that
// the operator can decide what its result inherits. Since both are evaluated in every case, errors
// in either are reported even when the other alone settles the result.
Binary_expression::Operands Binary_expression::eval_operands(const Eval_context* context) const {
  Operands operands;
  operands.left = eval_operand(left_, context, &operands.left_section, &operands.left_alignment);
  operands.right =
      eval_operand(right_, context, &operands.right_section, &operands.right_alignment);
  return operands;
}

// All three operands are marked, including the branch that an evaluation will not choose, since
// the condition is not known here.
void Trinary_expression::flag_named_symbols(Link_symbol_table* symtab) const {
  if (arg1_ != nullptr) arg1_->flag_named_symbols(symtab);
  if (arg2_ != nullptr) arg2_->flag_named_symbols(symtab);
  if (arg3_ != nullptr) arg3_->flag_named_symbols(symtab);
}

// Leaves.

void Integer_expression::print(FILE* out) const {
  // The number is printed in hexadecimal whatever its notation in the script was; 16 comes out as
  // 0x10.
  fprintf(out, "0x%llx", static_cast<unsigned long long>(value_));
}

uint64_t Integer_expression::value(const Eval_context*) { return value_; }

void Symbol_expression::print(FILE* out) const { fputs(name_.c_str(), out); }

uint64_t Symbol_expression::value(const Eval_context* context) {
  Link_symbol* symbol = context->symtab->lookup(name_.c_str());
  // An undefined symbol is a final error, not a value to wait for: it is reported here and the
  // validity flag stays as it was, so the entry functions add no second message.
  if (symbol == nullptr || !symbol->is_defined()) {
    report_error(_("undefined symbol '%s' referenced in expression"), name_.c_str());
    return 0;
  }
  // A script symbol whose assignment has not been evaluated yet holds a
  // placeholder, not its value.
  if (symbol->is_script_value_pending()) {
    *context->is_valid_pointer = false;
    // Evaluation goes on after the note. The placeholder is still returned, and the cleared flag
    // is what tells the caller not to rely on it.
    context->unknown->note(Eval_unknown::symbol, name_);
  }
  // The symbol's output section makes the result relative to it; a symbol with a null section
  // gives an absolute result.
  set_result_section(context, symbol->output_section());
  // These pointers are set only when the symbol is evaluated directly, as in a plain assignment of
  // one symbol to another; operands receive nulls.
  if (context->type_pointer != nullptr) *context->type_pointer = symbol->type();
  if (context->vis_pointer != nullptr) *context->vis_pointer = symbol->visibility();
  if (context->nonvis_pointer != nullptr) *context->nonvis_pointer = symbol->nonvis();
  // Symbol records exist for 32-bit targets only.
  VARN_CHECK(Run_context::target().get_size() == 32, symbol_value_site);
  return symbol->value();
}

// Unlike value(), this accepts a name that the table does not hold and leaves it alone.
void Symbol_expression::flag_named_symbols(Link_symbol_table* symtab) const {
  Link_symbol* symbol = symtab->lookup(name_.c_str());
  if (symbol != nullptr) symbol->set_real_reference();
}

void Dot_expression::print(FILE* out) const { fputc('.', out); }

uint64_t Dot_expression::value(const Eval_context* context) {
  // This is the path taken under eval_without_dot, where dot_value is merely a filler 0.
  if (!context->is_dot_available) {
    report_error(_("invalid reference to dot symbol outside of SECTIONS clause"));
    return 0;
  }
  // Dot is relative to the section it is in. With a null dot_section the result stays absolute.
  set_result_section(context, context->dot_section);
  return context->dot_value;
}

void Defined_expression::print(FILE* out) const { fprintf(out, "DEFINED(%s)", name_.c_str()); }

// A name missing from the table counts as undefined and raises no error. A symbol that is defined
// but still waits for its script value gives 1 and leaves the result valid, because only its
// existence matters.
uint64_t Defined_expression::value(const Eval_context* context) {
  Link_symbol* symbol = context->symtab->lookup(name_.c_str());
  return symbol != nullptr && symbol->is_defined() ? 1 : 0;
}

void Constant_expression::print(FILE* out) const {
  switch (constant_) {
    case CONSTANT_MAXPAGESIZE:
      fputs("CONSTANT(MAXPAGESIZE)", out);
      return;
    case CONSTANT_COMMONPAGESIZE:
      fputs("CONSTANT(COMMONPAGESIZE)", out);
      return;
    default:
      check_failed<constant_print_site>();
  }
}

uint64_t Constant_expression::value(const Eval_context*) {
  // Rejecting other constants first lets the code below treat everything that is not MAXPAGESIZE
  // as COMMONPAGESIZE.
  VARN_CHECK(constant_ == CONSTANT_MAXPAGESIZE || constant_ == CONSTANT_COMMONPAGESIZE,
             constant_value_site);
  const General_options& options = Run_context::options();
  uint64_t max_page_size = options.max_page_size.value;
  // An option value of 0 means not set, so the target's own page size applies.
  if (max_page_size == 0) max_page_size = Run_context::target().abi_pagesize();
  if (constant_ == CONSTANT_MAXPAGESIZE) return max_page_size;
  uint64_t common_page_size = options.common_page_size.value;
  if (common_page_size == 0) common_page_size = Run_context::target().common_pagesize();
  // The common page size is capped by the maximum: with a maximum of 0x1000 and a common size of
  // 0x10000, the answer is 0x1000.
  return std::min(max_page_size, common_page_size);
}

void Sizeof_headers_expression::print(FILE* out) const { fputs("SIZEOF_HEADERS", out); }

// The file header and the program headers: the segments the layout has, and
// those the SECTIONS clause will still make.
uint64_t Sizeof_headers_expression::value(const Eval_context* context) {
  uint64_t segment_count = context->layout->segments().size();
  const Sections_clause* clause = sections_clause_of(context->layout);
  // Once the clause has created its segments, the layout's list already includes them, and adding
  // an estimate would count them twice.
  if (clause != nullptr && clause->saw_sections_clause() && !clause->segments_created()) {
    if (clause->phdrs_elements() != nullptr) {
      // An explicit PHDRS list settles the count, so the sections need not be examined.
      segment_count += clause->phdrs_elements()->size();
    } else {
      bool saw_note = false;
      bool saw_tls = false;
      bool saw_interp = false;
      // Each special class adds one segment however many sections it has, hence flags instead of
      // counters. This is an estimate: several PT_NOTE segments, for example, would still count as
      // one.
      for (const Output_section* section : context->layout->sections()) {
        if ((section->flags() & elf::SHF_ALLOC) == 0) continue;
        // The tests exclude each other, so a section counts for one class only, with notes taking
        // precedence over TLS.
        if (section->type() == elf::SHT_NOTE)
          saw_note = true;
        else if ((section->flags() & elf::SHF_TLS) != 0)
          saw_tls = true;
        else if (strcmp(section->name(), ".interp") == 0)
          saw_interp = true;
      }
      // Text and data, plus one segment for each special class seen.
      segment_count += 2 + (saw_note ? 1 : 0) + (saw_tls ? 1 : 0) + (saw_interp ? 1 : 0);
    }
  }
  // The sizes are those of the ELF file header and of one program header. A 64-bit output with no
  // segments yet, one note section and one TLS section counts 2 + 1 + 1 = 4 segments, giving 64 +
  // 56 * 4 = 288 bytes.
  switch (Run_context::target().get_size()) {
    case 32:
      return 52 + 32 * segment_count;
    case 64:
      return 64 + 56 * segment_count;
    default:
      check_failed<sizeof_headers_site>();
  }
}

// Unary operators.

namespace {

// The operand of a unary operator whose result is absolute.
uint64_t eval_absolute_operand(Expression* operand, const Eval_context* context,
                               const char* warning) {
  // The section is caught in a local and used only for the warning. The result's own section stays
  // null, which is what makes it absolute, while the operand's alignment is still passed on.
  Output_section* section = nullptr;
  uint64_t value = eval_operand(operand, context, &section, context->result_alignment_pointer);
  if (section != nullptr) warn_relative(warning);
  return value;
}

}  // namespace

void Unary_minus::print(FILE* out) const {
  fputs("(- ", out);
  arg()->print(out);
  fputc(')', out);
}

uint64_t Unary_minus::value(const Eval_context* context) {
  // Values are unsigned 64-bit numbers, so negation wraps: minus 1 is 0xffffffffffffffff. Adding
  // such a value subtracts, again by wrapping.
  return -eval_absolute_operand(arg(), context, _("unary minus applied to section relative value"));
}

void Unary_logical_not::print(FILE* out) const {
  fputs("(! ", out);
  arg()->print(out);
  fputc(')', out);
}

uint64_t Unary_logical_not::value(const Eval_context* context) {
  return eval_absolute_operand(arg(), context,
                               _("unary logical_not applied to section relative value")) == 0
             ? 1
             : 0;
}

void Unary_bitwise_not::print(FILE* out) const {
  fputs("(~ ", out);
  arg()->print(out);
  fputc(')', out);
}

uint64_t Unary_bitwise_not::value(const Eval_context* context) {
  // All 64 bits are inverted, even for a 32-bit target: the complement of 0xfff is
  // 0xfffffffffffff000.
  return ~eval_absolute_operand(arg(), context,
                                _("unary bitwise_not applied to section relative value"));
}

void Absolute_expression::print(FILE* out) const {
  fputs("ABSOLUTE(", out);
  arg()->print(out);
  fputc(')', out);
}

uint64_t Absolute_expression::value(const Eval_context* context) {
  // The number itself is not changed, only its tie to a section is dropped. Since this is what the
  // script asked for, no warning is given, in contrast to the other unary operators.
  uint64_t value = eval_operand(arg(), context, nullptr, context->result_alignment_pointer);
  set_result_section(context, nullptr);
  return value;
}

void Segment_start_expression::print(FILE* out) const {
  fprintf(out, "SEGMENT_START(\"%s\", ", segment_name_.c_str());
  arg()->print(out);
  fputc(')', out);
}

uint64_t Segment_start_expression::value(const Eval_context* context) {
  const General_options& options = Run_context::options();
  // An option given on the command line wins over the script's default. The operand is then not
  // evaluated at all, so it can neither report an error nor make the result invalid.
  if (segment_name_ == ".text" && options.Ttext.was_given) return options.Ttext.value;
  if (segment_name_ == ".data" && options.Tdata.was_given) return options.Tdata.value;
  if (segment_name_ == ".bss" && options.Tbss.was_given) return options.Tbss.value;
  // Any other segment name, or one of the three without its option, falls back to the default
  // operand, made absolute.
  uint64_t value = eval_operand(arg(), context, nullptr, context->result_alignment_pointer);
  set_result_section(context, nullptr);
  return value;
}

void Assert_expression::print(FILE* out) const {
  fputs("ASSERT(", out);
  arg()->print(out);
  fprintf(out, ", %s)", message_.c_str());
}

uint64_t Assert_expression::value(const Eval_context* context) {
  // The operand's section and alignment pass straight through, so wrapping an expression in ASSERT
  // does not change what it yields.
  uint64_t value = eval_operand(arg(), context, context->result_section_pointer,
                                context->result_alignment_pointer);
  // Evaluations with check_assertions off stay silent, so an expression can be evaluated
  // repeatedly before its values are final.
  if (value == 0 && context->check_assertions) report_error("%s", message_.c_str());
  return value;
}

// Binary operators.

namespace {

// An operator whose result is absolute whatever its operands are.
void absolute_result(const Binary_expression::Operands& operands, const char* warning) {
  // Nothing is written to the context: its section is already null and the operands' alignments
  // are dropped on purpose.
  if (operands.left_section != nullptr || operands.right_section != nullptr) warn_relative(warning);
}

// Addition and the bitwise operators keep the section of the one relative
// operand.
void additive_result(const Eval_context* context, const Binary_expression::Operands& operands,
                     const char* warning) {
  // Two relative operands have no common base to keep, so the result becomes absolute and no
  // alignment is passed on. This holds even when both are in the same section.
  if (operands.left_section != nullptr && operands.right_section != nullptr) {
    warn_relative(warning);
  } else if (operands.left_section != nullptr) {
    // An offset of 0x10 in a section plus the constant 4 gives 0x14, still relative to that
    // section and with its operand's alignment.
    set_result_section(context, operands.left_section);
    raise_result_alignment(context, operands.left_alignment);
  } else if (operands.right_section != nullptr) {
    set_result_section(context, operands.right_section);
    raise_result_alignment(context, operands.right_alignment);
  }
}

void comparison_result(const Binary_expression::Operands& operands, const char* warning) {
  // Operands in the same section, or two absolute ones, compare meaningfully and cause no warning.
  // A relative operand against an absolute one does, as do two different sections.
  if (operands.left_section != operands.right_section) warn_relative(warning);
}

}  // namespace

void Binary_mult::print(FILE* out) const { print_infix(out, "*"); }

uint64_t Binary_mult::value(const Eval_context* context) {
  Operands operands = eval_operands(context);
  absolute_result(operands, _("binary mult applied to section relative value"));
  return operands.left * operands.right;
}

void Binary_div::print(FILE* out) const { print_infix(out, "/"); }

uint64_t Binary_div::value(const Eval_context* context) {
  Operands operands = eval_operands(context);
  absolute_result(operands, _("binary div applied to section relative value"));
  // Checked here because integer division by zero is undefined in C++. The 0 that is returned
  // keeps the evaluation going so that further errors can be found.
  if (operands.right == 0) {
    report_error(_("div by zero"));
    return 0;
  }
  return operands.left / operands.right;
}

void Binary_mod::print(FILE* out) const { print_infix(out, "%"); }

uint64_t Binary_mod::value(const Eval_context* context) {
  Operands operands = eval_operands(context);
  absolute_result(operands, _("binary mod applied to section relative value"));
  // The remainder has the same undefined case as division and is handled in the same way.
  if (operands.right == 0) {
    report_error(_("mod by zero"));
    return 0;
  }
  return operands.left % operands.right;
}

void Binary_add::print(FILE* out) const { print_infix(out, "+"); }

uint64_t Binary_add::value(const Eval_context* context) {
  Operands operands = eval_operands(context);
  additive_result(context, operands, _("binary add applied to section relative value"));
  return operands.left + operands.right;
}

void Binary_sub::print(FILE* out) const { print_infix(out, "-"); }

// The difference of two addresses in one section is absolute.
uint64_t Binary_sub::value(const Eval_context* context) {
  Operands operands = eval_operands(context);
  // A relative value minus an absolute one stays in its section, so dot - 4 still moves with it.
  // The reverse, an absolute value minus a relative one, falls into the warning case below.
  if (operands.left_section != nullptr && operands.right_section == nullptr) {
    set_result_section(context, operands.left_section);
    raise_result_alignment(context, operands.left_alignment);
  } else if (operands.right_section != nullptr && operands.left_section != operands.right_section) {
    warn_relative(_("binary sub applied to section relative value"));
  }
  // The subtraction wraps when the right operand is larger: 4 - 8 gives 0xfffffffffffffffc.
  return operands.left - operands.right;
}

void Binary_lshift::print(FILE* out) const { print_infix(out, "<<"); }

uint64_t Binary_lshift::value(const Eval_context* context) {
  Operands operands = eval_operands(context);
  absolute_result(operands, _("binary lshift applied to section relative value"));
  // Shifting a 64-bit value by 64 or more is undefined in C++, so only the low six bits of the
  // count are used: 1 << 65 is computed as 1 << 1 and gives 2.
  return operands.left << (operands.right & 63);
}

void Binary_rshift::print(FILE* out) const { print_infix(out, ">>"); }

uint64_t Binary_rshift::value(const Eval_context* context) {
  Operands operands = eval_operands(context);
  absolute_result(operands, _("binary rshift applied to section relative value"));
  // The count is masked as for the left shift. The value is unsigned, so zeros come in from the
  // top.
  return operands.left >> (operands.right & 63);
}

void Binary_eq::print(FILE* out) const { print_infix(out, "=="); }

uint64_t Binary_eq::value(const Eval_context* context) {
  Operands operands = eval_operands(context);
  comparison_result(operands, _("binary eq applied to section relative value"));
  // Only the numbers are compared. Equal offsets in two different sections therefore give 1, with
  // the warning above as the only hint in relocatable output.
  return operands.left == operands.right ? 1 : 0;
}

void Binary_ne::print(FILE* out) const { print_infix(out, "!="); }

uint64_t Binary_ne::value(const Eval_context* context) {
  Operands operands = eval_operands(context);
  comparison_result(operands, _("binary ne applied to section relative value"));
  return operands.left != operands.right ? 1 : 0;
}

void Binary_le::print(FILE* out) const { print_infix(out, "<="); }

uint64_t Binary_le::value(const Eval_context* context) {
  Operands operands = eval_operands(context);
  comparison_result(operands, _("binary le applied to section relative value"));
  return operands.left <= operands.right ? 1 : 0;
}

void Binary_ge::print(FILE* out) const { print_infix(out, ">="); }

uint64_t Binary_ge::value(const Eval_context* context) {
  Operands operands = eval_operands(context);
  comparison_result(operands, _("binary ge applied to section relative value"));
  return operands.left >= operands.right ? 1 : 0;
}

void Binary_lt::print(FILE* out) const { print_infix(out, "<"); }

uint64_t Binary_lt::value(const Eval_context* context) {
  Operands operands = eval_operands(context);
  comparison_result(operands, _("binary lt applied to section relative value"));
  // All ordering operators compare unsigned values: -1 < 0 gives 0, because -1 is the largest
  // 64-bit number.
  return operands.left < operands.right ? 1 : 0;
}

void Binary_gt::print(FILE* out) const { print_infix(out, ">"); }

uint64_t Binary_gt::value(const Eval_context* context) {
  Operands operands = eval_operands(context);
  comparison_result(operands, _("binary gt applied to section relative value"));
  return operands.left > operands.right ? 1 : 0;
}

void Binary_bitwise_and::print(FILE* out) const { print_infix(out, "&"); }

uint64_t Binary_bitwise_and::value(const Eval_context* context) {
  Operands operands = eval_operands(context);
  additive_result(context, operands, _("binary bitwise_and applied to section relative value"));
  // Masking dot with an absolute constant keeps its section, so the usual way to round down, dot &
  // ~0xfff, still gives a relative value.
  return operands.left & operands.right;
}

void Binary_bitwise_xor::print(FILE* out) const { print_infix(out, "^"); }

uint64_t Binary_bitwise_xor::value(const Eval_context* context) {
  Operands operands = eval_operands(context);
  additive_result(context, operands, _("binary bitwise_xor applied to section relative value"));
  return operands.left ^ operands.right;
}

void Binary_bitwise_or::print(FILE* out) const { print_infix(out, "|"); }

uint64_t Binary_bitwise_or::value(const Eval_context* context) {
  Operands operands = eval_operands(context);
  additive_result(context, operands, _("binary bitwise_or applied to section relative value"));
  return operands.left | operands.right;
}

void Binary_logical_and::print(FILE* out) const { print_infix(out, "&&"); }

uint64_t Binary_logical_and::value(const Eval_context* context) {
  Operands operands = eval_operands(context);
  absolute_result(operands, _("binary logical_and applied to section relative value"));
  // Any nonzero operand counts as true and the result is exactly 0 or 1. The right operand has
  // already been evaluated, so a false left one does not suppress its errors.
  return operands.left != 0 && operands.right != 0 ? 1 : 0;
}

void Binary_logical_or::print(FILE* out) const { print_infix(out, "||"); }

uint64_t Binary_logical_or::value(const Eval_context* context) {
  Operands operands = eval_operands(context);
  absolute_result(operands, _("binary logical_or applied to section relative value"));
  // As with the logical and, a true left operand does not keep the right one from being evaluated.
  return operands.left != 0 || operands.right != 0 ? 1 : 0;
}

namespace {

// MAX and MIN: the chosen operand's alignment; a section only when both
// operands agree on it.
uint64_t choose_operand(const Eval_context* context, const Binary_expression::Operands& operands,
                        bool take_larger, const char* warning) {
  // False on a tie, in which case the right operand is returned; the two numbers are equal then,
  // so only section and alignment need care.
  bool take_left = take_larger ? operands.left > operands.right : operands.left < operands.right;
  // Two absolute operands also agree, both sections being null, and give an absolute result
  // without a warning.
  if (operands.left_section == operands.right_section)
    set_result_section(context, operands.left_section);
  else
    warn_relative(warning);
  // On a tie either operand could be meant, so the stricter alignment is kept: equal values
  // aligned to 4 and 16 give 16.
  if (operands.left == operands.right)
    raise_result_alignment(context, std::max(operands.left_alignment, operands.right_alignment));
  else
    raise_result_alignment(context, take_left ? operands.left_alignment : operands.right_alignment);
  return take_left ? operands.left : operands.right;
}

}  // namespace

void Max_expression::print(FILE* out) const { print_function(out, "MAX"); }

uint64_t Max_expression::value(const Eval_context* context) {
  return choose_operand(context, eval_operands(context), true,
                        _("max applied to section relative value"));
}

void Min_expression::print(FILE* out) const { print_function(out, "MIN"); }

uint64_t Min_expression::value(const Eval_context* context) {
  return choose_operand(context, eval_operands(context), false,
                        _("min applied to section relative value"));
}

void Align_expression::print(FILE* out) const { print_function(out, "ALIGN"); }

// ALIGN rounds with a remainder, so any alignment works, not only powers of
// two; the result alignment records the power of two it implies.
uint64_t Align_expression::value(const Eval_context* context) {
  // The alignment operand is evaluated first, so its errors come before those of the value. Its
  // section serves the warning only and does not reach the result.
  Output_section* align_section = nullptr;
  uint64_t align = eval_operand(right(), context, &align_section, nullptr);
  if (align_section != nullptr) warn_relative(_("aligning to section relative value"));
  if (context->result_alignment_pointer != nullptr && align > *context->result_alignment_pointer) {
    // Clearing the lowest set bit until one is left gives the largest power of two not above the
    // alignment: 24 is 16 + 8, the 8 goes, and 16 is recorded.
    uint64_t power = align;
    while ((power & (power - 1)) != 0) power &= power - 1;
    *context->result_alignment_pointer = power;
  }
  // The rounded result belongs to the value's section. The value's own alignment is not collected,
  // as the null pointer shows.
  uint64_t value = eval_operand(left(), context, context->result_section_pointer, nullptr);
  // Alignments 0 and 1 change nothing; returning here also keeps 0 away from the remainder below.
  if (align <= 1) return value;
  // Aligning 26 to 12 gives 37 here; 37 % 12 is 1, so the result is 36. A value that is already a
  // multiple stays: 24 gives 35, minus 11 is 24.
  uint64_t rounded = value + align - 1;
  return rounded - rounded % align;
}

void Trinary_cond::print(FILE* out) const {
  fputc('(', out);
  arg1()->print(out);
  fputs(" ? ", out);
  arg2()->print(out);
  fputs(" : ", out);
  arg3()->print(out);
  fputc(')', out);
}

uint64_t Trinary_cond::value(const Eval_context* context) {
  Output_section* condition_section = nullptr;
  uint64_t condition = eval_operand(arg1(), context, &condition_section, nullptr);
  // Only the chosen branch is evaluated, so errors and unknown values in the other one do not
  // matter. Section and alignment come from that branch alone, but an unknown condition still
  // makes the result invalid.
  return eval_operand(condition != 0 ? arg2() : arg3(), context, context->result_section_pointer,
                      context->result_alignment_pointer);
}

// Section properties.

void Section_expression::print(FILE* out) const {
  fprintf(out, "%s(%s)", keyword_text(), section_name_.c_str());
}

// A section that exists answers itself; one the SECTIONS clause has not made
// yet answers with what the clause plans for it.
uint64_t Section_expression::value(const Eval_context* context) {
  // The first section with the name answers. Existing sections come before the clause because
  // their own properties are more current than the plan.
  if (context->layout != nullptr) {
    for (Output_section* section : context->layout->sections())
      if (section_name_ == section->name()) return section_value(context, section);
  }
  const Sections_clause* clause = sections_clause_of(context->layout);
  if (clause != nullptr && clause->saw_sections_clause() && clause->elements() != nullptr) {
    uint64_t address = 0;
    uint64_t load_address = 0;
    uint64_t addralign = 0;
    uint64_t size = 0;
    bool is_placed = false;
    // Each element is asked in turn whether it describes the named section, and the first that
    // does fills in the figures. Which of them matters is left to the subclass, and so is whether
    // is_placed counts.
    for (Sections_element* element : *clause->elements())
      if (element->output_section_info(section_name_.c_str(), &address, &load_address, &addralign,
                                       &size, &is_placed))
        return planned_section_value(context, address, load_address, addralign, size, is_placed);
  }
  // Neither the layout nor the script knows the name, so waiting would not help: this is an error
  // and not an unknown value.
  report_error("%s called on nonexistent output section '%s'", keyword_text(),
               section_name_.c_str());
  return 0;
}

// Both steps belong together: the flag tells the callers that the value is only a placeholder, and
// the note lets report_unknown_value name the section.
void Section_expression::note_unplaced(const Eval_context* context) const {
  *context->is_valid_pointer = false;
  context->unknown->note(Eval_unknown::section, section_name_);
}

const char* Addr_expression::keyword_text() const { return "ADDR"; }

uint64_t Addr_expression::section_value(const Eval_context* context, Output_section* section) {
  // The section is set before the address is tested, so a result that is still unknown is already
  // marked as relative to its section.
  set_result_section(context, section);
  if (section->is_address_valid()) return section->address();
  note_unplaced(context);
  return 0;
}

uint64_t Addr_expression::planned_section_value(const Eval_context* context, uint64_t address,
                                                uint64_t, uint64_t, uint64_t, bool is_placed) {
  // A planned section has no object yet, so the result stays absolute. The planned address is
  // returned even when it is not final, with the flag cleared.
  if (!is_placed) note_unplaced(context);
  return address;
}

const char* Loadaddr_expression::keyword_text() const { return "LOADADDR"; }

uint64_t Loadaddr_expression::section_value(const Eval_context* context, Output_section* section) {
  // An explicit load address is an absolute number. Without one, the load address equals the
  // section's address, and the result is relative to the section exactly as for ADDR.
  if (section->has_load_address()) return section->load_address();
  set_result_section(context, section);
  if (section->is_address_valid()) return section->address();
  note_unplaced(context);
  return 0;
}

uint64_t Loadaddr_expression::planned_section_value(const Eval_context* context, uint64_t,
                                                    uint64_t load_address, uint64_t, uint64_t,
                                                    bool is_placed) {
  // Follows the same rule as ADDR for planned sections, using the planned load address.
  if (!is_placed) note_unplaced(context);
  return load_address;
}

const char* Sizeof_expression::keyword_text() const { return "SIZEOF"; }

uint64_t Sizeof_expression::section_value(const Eval_context*, Output_section* section) {
  // This is the running size, so the answer reflects what the section holds at the time of the
  // evaluation. It is an absolute number and is treated as valid even if the section has no
  // address yet.
  return section->current_data_size_for_child();
}

// A statement without a section holds nothing, placed or not.
uint64_t Sizeof_expression::planned_section_value(const Eval_context*, uint64_t, uint64_t, uint64_t,
                                                  uint64_t size, bool) {
  return size;
}

const char* Alignof_expression::keyword_text() const { return "ALIGNOF"; }

uint64_t Alignof_expression::section_value(const Eval_context*, Output_section* section) {
  // The alignment is available without an address, so an existing section never makes the result
  // invalid.
  return section->addralign();
}

uint64_t Alignof_expression::planned_section_value(const Eval_context* context, uint64_t, uint64_t,
                                                   uint64_t addralign, uint64_t, bool is_placed) {
  // In contrast to SIZEOF, a planned alignment counts as unknown until the section has been
  // placed.
  if (!is_placed) note_unplaced(context);
  return addralign;
}

}  // namespace varn
