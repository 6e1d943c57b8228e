/* The grammar of every script text: linker scripts, version scripts,
   dynamic lists, defsym assignments and the three fragments that INCLUDE
   brings into a SECTIONS clause, an output section or a MEMORY clause.  The
   start token that the lexer hands out first selects the sub-language.

   A MEMORY definition may be empty, which makes the definition list
   ambiguous: 12 shift/reduce conflicts (resolved by shifting, so a
   definition is read as soon as one starts) and one reduce/reduce conflict
   (at the end of a MEMORY fragment, resolved for the fragment's end).  The
   build lets these through; a test keeps their number.  */

%code requires {
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "script/script.h"

namespace varn {

// A text of the script: a name, a quoted string's contents.
struct Parser_string {
  const char* value;
  size_t length;
};

// The section patterns and EXCLUDE_FILE names of one input-section
// statement, while they are read.
struct Wildcard_sections_info {
  std::vector<Wildcard_section>* sections;
  std::vector<std::string>* exclude;
};

}  // namespace varn
}

%code provides {
namespace varn {
int yylex(YYSTYPE* lvalp, Script_parse_context* context);
void yyerror(Script_parse_context* context, const char* message);
}  // namespace varn
}

%code {
#include "core/diagnostics.h"
#include "script/expression.h"
#include "script/script_tokens.h"

#define YYINITDEPTH 200
#define YYMAXDEPTH 10000

// Sets RESULT to NODE, an operator node just made, or stops the parse when
// NODE's tree is too deep to walk (script_exp_bounded has reported it).
#define VARN_BOUNDED(result, node)                        \
  do {                                                    \
    (result) = varn::script_exp_bounded(closure, (node)); \
    if ((result) == nullptr) YYABORT;                     \
  } while (0)

using varn::yyerror;
using varn::yylex;

namespace {

varn::Script_state* state_of(varn::Script_parse_context* context) {
  return context->script_state;
}


varn::Section_header_info no_header() {
  return varn::Section_header_info{nullptr, 0, nullptr, nullptr, nullptr, 0};
}

varn::Phdr_info no_phdr_info() { return varn::Phdr_info{0, 0, 0, 0, nullptr}; }

// NAME OP= OPERAND, that is NAME = NAME OP OPERAND with the operator node
// NODE; false (the tree freed, the error reported) when the tree is too
// deep, and the parse must stop.
template <typename Node>
bool add_compound_assignment(varn::Script_parse_context* context, const varn::Parser_string& name,
                             varn::Expression* operand) {
  varn::Expression* value = varn::script_exp_bounded(
      context, new Node(varn::make_name_expression(name.value, name.length), operand));
  if (value == nullptr) return false;
  varn::add_symbol_assignment(state_of(context), name.value, name.length, context->parsing_defsym,
                              value, false, false);
  context->skip_on_incompatible_target = false;
  return true;
}

void release_header(const varn::Section_header_info& header) {
  varn::Expression::release(header.address);
  varn::Expression::release(header.load_address);
  varn::Expression::release(header.align);
  varn::Expression::release(header.subalign);
}

}  // namespace
}

%define api.pure full
%define parse.error verbose
/* A state reduces without a lookahead only where that reduction is its only
   action; elsewhere a token that no entry takes is an error where it is
   read.  (Reducing by default there would also let the empty MEMORY
   definitions repeat forever before a wrong token.)  */
%define lr.default-reduction consistent
%define api.token.prefix {T_}
%param {varn::Script_parse_context* closure}

%union {
  varn::Parser_string string;
  uint64_t integer;
  varn::Expression* expr;
  int code;
  uint32_t phdr_type;
  varn::Section_header_info section_header;
  varn::Section_trailer_info section_trailer;
  varn::Input_section_desc input_section;
  varn::Wildcard_section wildcard_section;
  varn::Wildcard_sections_info wildcard_sections;
  varn::Phdr_info phdr_info;
  std::vector<std::string>* string_list;
  varn::Version_tree* version_tree;
  varn::Version_expression_list* version_expressions;
  varn::Version_dependency_list* version_dependencies;
}

/* The assignment operators, then the expression operators from the lowest
   precedence to the highest.  The order of these declarations and of the
   tokens below is the order of the token names in messages.  */
%token PLUSEQ 258 MINUSEQ 259 MULTEQ 260 DIVEQ 261 '=' LSHIFTEQ 262 RSHIFTEQ 263
       ANDEQ 264 OREQ 265
%right '?' ':'
%left OROR 266
%left ANDAND 267
%left '|'
%left '^'
%left '&'
%left EQ 268 NE 269
%left '<' '>' LE 270 GE 271
%left LSHIFT 272 RSHIFT 273
%left '+' '-'
%left '*' '/' '%'
%precedence UNARY 274

%token <string> STRING 275 QUOTED_STRING 276
%token <integer> INTEGER 277

%token ABSOLUTE 278 ADDR 279 ALIGN_K 280 ALIGNOF 281 ASSERT_K 282 AS_NEEDED 283 AT 284
       BIND 285 BLOCK 286 BYTE 287 CONSTANT 288 CONSTRUCTORS 289 COPY 290
       CREATE_OBJECT_SYMBOLS 291 DATA_SEGMENT_ALIGN 292 DATA_SEGMENT_END 293
       DATA_SEGMENT_RELRO_END 294 DEFINED 295 DSECT 296 ENTRY 297 EXCLUDE_FILE 298
       EXTERN 299 FILL 300 FLOAT 301 FORCE_COMMON_ALLOCATION 302 GLOBAL 303 GROUP 304
       HIDDEN 305 HLL 306 INCLUDE 307 INHIBIT_COMMON_ALLOCATION 308 INFO 309 INPUT 310
       KEEP 311 LEN 312 LENGTH 313 LOADADDR 314 LOCAL 315 LONG 316 MAP 317 MAX_K 318
       MEMORY 319 MIN_K 320 NEXT 321 NOCROSSREFS 322 NOFLOAT 323 NOLOAD 324
       ONLY_IF_RO 325 ONLY_IF_RW 326 ORG 327 ORIGIN 328 OUTPUT 329 OUTPUT_ARCH 330
       OUTPUT_FORMAT 331 OVERLAY 332 PHDRS 333 PROVIDE 334 PROVIDE_HIDDEN 335 QUAD 336
       SEARCH_DIR 337 SECTIONS 338 SEGMENT_START 339 SHORT 340 SIZEOF 341
       SIZEOF_HEADERS 342 SORT_BY_ALIGNMENT 343 SORT_BY_INIT_PRIORITY 344
       SORT_BY_NAME 345 SPECIAL 346 SQUAD 347 STARTUP 348 SUBALIGN 349 SYSLIB 350
       TARGET_K 351 TRUNCATE 352 VERSIONK 353 OPTION 354

/* The start tokens: which sub-language the text is.  */
%token PARSING_LINKER_SCRIPT 355 PARSING_VERSION_SCRIPT 356 PARSING_DEFSYM 357
       PARSING_DYNAMIC_LIST 358 PARSING_SECTIONS_BLOCK 359 PARSING_SECTION_COMMANDS 360
       PARSING_MEMORY_DEF 361

%type <string> string wildcard_name
%type <expr> parse_exp exp opt_at opt_align opt_subalign opt_fill
%type <code> section_type opt_constraint data_length memory_attr
%type <section_header> section_header opt_address_and_section_type
%type <section_trailer> section_trailer
%type <string_list> opt_phdr exclude_names
%type <input_section> input_section_no_keep
%type <wildcard_section> wildcard_file wildcard_section
%type <wildcard_sections> wildcard_sections
%type <phdr_type> phdr_type
%type <phdr_info> phdr_info
%type <version_tree> vers_tag
%type <version_expressions> vers_defns
%type <version_dependencies> verdep

/* What a parse that stops early leaves on its stack.  The version lists
   belong to the version-script information from the start.  */
%destructor { varn::Expression::release($$); } <expr>
%destructor { release_header($$); } <section_header>
%destructor {
  varn::Expression::release($$.fill);
  delete $$.phdrs;
} <section_trailer>
%destructor { delete $$; } <string_list>
%destructor {
  delete $$.sections;
  delete $$.exclude;
} <input_section> <wildcard_sections>
%destructor { varn::Expression::release($$.load_address); } <phdr_info>

%%

top:
    PARSING_LINKER_SCRIPT linker_script
  | PARSING_VERSION_SCRIPT version_script
  | PARSING_DEFSYM defsym_expr
  | PARSING_DYNAMIC_LIST dynamic_list_expr
  | PARSING_SECTIONS_BLOCK sections_block
  | PARSING_SECTION_COMMANDS section_cmds
  | PARSING_MEMORY_DEF memory_defs
  ;

linker_script:
    linker_script file_cmd
  | %empty
  ;

file_cmd:
    EXTERN '(' { varn::push_expression_lex_mode(closure); } extern_name_list ')'
      { varn::pop_lex_mode(closure); }
  | FORCE_COMMON_ALLOCATION
      { varn::script_parse_option(closure, "--define-common", 15); }
  | GROUP { varn::script_start_group(closure); } '(' input_list ')'
      { varn::script_end_group(closure); }
  | INHIBIT_COMMON_ALLOCATION
      { varn::script_parse_option(closure, "--no-define-common", 18); }
  | INPUT '(' input_list ')'
  | MEMORY '{' memory_defs '}'
  | OPTION '(' string ')'
      { varn::script_parse_option(closure, $3.value, $3.length); }
  | OUTPUT_FORMAT '(' string ')'
      {
        if (!varn::check_output_format(closure, $3.value, $3.length))
          YYABORT;
      }
  | OUTPUT_FORMAT '(' string ',' string ',' string ')'
      {
        if (!varn::check_output_format(closure, $3.value, $3.length))
          YYABORT;
      }
  | PHDRS '{' phdrs_defs '}'
  | SEARCH_DIR '(' string ')'
      { varn::script_add_search_dir(closure, $3.value, $3.length); }
  | SECTIONS '{' { varn::script_start_sections(closure); } sections_block '}'
      { varn::script_finish_sections(closure); }
  | TARGET_K '(' string ')'
      { varn::script_set_target(closure, $3.value, $3.length); }
  | VERSIONK '{' { varn::script_start_version(closure); } version_script '}'
      { varn::pop_lex_mode(closure); }
  | ENTRY '(' string ')'
      { varn::script_set_entry(closure, $3.value, $3.length); }
  | assignment end
  | ASSERT_K '(' parse_exp ',' string ')'
      { varn::script_add_assertion(closure, $3, $5.value, $5.length); }
  | INCLUDE string
      {
        // A failed INCLUDE fails the whole read; nothing half-read is
        // built on.
        if (!varn::script_include_file(varn::PARSING_LINKER_SCRIPT, closure, $2.value, $2.length))
          YYABORT;
      }
  | ignore_cmd
  | ';'
  ;

/* Accepted and ignored.  */
ignore_cmd:
    OUTPUT_ARCH '(' string ')'
  ;

extern_name_list:
    extern_name_list_body
  ;

/* Names separated by blanks or commas.  */
extern_name_list_body:
    string
      { varn::script_add_symbol_reference(state_of(closure), $1.value, $1.length); }
  | extern_name_list_body string
      { varn::script_add_symbol_reference(state_of(closure), $2.value, $2.length); }
  | extern_name_list_body ',' string
      { varn::script_add_symbol_reference(state_of(closure), $3.value, $3.length); }
  ;

/* Commas between the files are optional.  */
input_list:
    input_list_element
  | input_list opt_comma input_list_element
  ;

input_list_element:
    string
      { varn::script_add_file(closure, $1.value, $1.length); }
  | '-' STRING
      { varn::script_add_library(closure, $2.value, $2.length); }
  | AS_NEEDED { varn::script_start_as_needed(closure); } '(' input_list ')'
      { varn::script_end_as_needed(closure); }
  ;

/* The body of a SECTIONS clause.  */
sections_block:
    sections_block section_block_cmd
  | %empty
  ;

section_block_cmd:
    ENTRY '(' string ')'
      { varn::script_set_entry(closure, $3.value, $3.length); }
  | assignment end
  | ASSERT_K '(' parse_exp ',' string ')'
      { varn::script_add_assertion(closure, $3, $5.value, $5.length); }
  | INCLUDE string
      {
        // A failed INCLUDE fails the whole read; nothing half-read is
        // built on.
        if (!varn::script_include_file(varn::PARSING_SECTIONS_BLOCK, closure, $2.value, $2.length))
          YYABORT;
      }
  | string section_header
      {
        varn::script_start_output_section(closure, $1.value, $1.length, $2);
        // The statement holds the header's trees now.
        $2 = no_header();
      }
    '{' section_cmds '}' section_trailer
      { varn::script_finish_output_section(closure, $7); }
  ;

/* What stands between an output section's name and its "{", read in
   expression mode up to the constraint.  */
section_header:
      { varn::push_expression_lex_mode(closure); }
    opt_address_and_section_type opt_at opt_align opt_subalign
      { varn::pop_lex_mode(closure); }
    opt_constraint
      {
        $$ = $2;
        $$.load_address = $3;
        $$.align = $4;
        $$.subalign = $5;
        $$.constraint = $7;
      }
  ;

opt_address_and_section_type:
    ':'
      { $$ = no_header(); }
  | '(' ')' ':'
      { $$ = no_header(); }
  | exp ':'
      {
        $$ = no_header();
        $$.address = $1;
      }
  | exp '(' ')' ':'
      {
        $$ = no_header();
        $$.address = $1;
      }
  | '(' section_type ')' ':'
      {
        $$ = no_header();
        $$.section_type = $2;
      }
  | exp '(' section_type ')' ':'
      {
        $$ = no_header();
        $$.address = $1;
        $$.section_type = $3;
      }
  ;

section_type:
    NOLOAD
      { $$ = varn::script_section_type(closure, 1); }
  | DSECT
      { $$ = varn::script_section_type(closure, 2); }
  | COPY
      { $$ = varn::script_section_type(closure, 3); }
  | INFO
      { $$ = varn::script_section_type(closure, 4); }
  | OVERLAY
      { $$ = varn::script_section_type(closure, 5); }
  ;

opt_at:
    %empty
      { $$ = nullptr; }
  | AT '(' exp ')'
      { $$ = $3; }
  ;

opt_align:
    %empty
      { $$ = nullptr; }
  | ALIGN_K '(' exp ')'
      { $$ = $3; }
  ;

opt_subalign:
    %empty
      { $$ = nullptr; }
  | SUBALIGN '(' exp ')'
      { $$ = $3; }
  ;

opt_constraint:
    %empty
      { $$ = 0; }
  | ONLY_IF_RO
      { $$ = 1; }
  | ONLY_IF_RW
      { $$ = 2; }
  | SPECIAL
      { $$ = 3; }
  ;

/* What follows an output section's "}".  The regions are set while the
   section is still the last element.  */
section_trailer:
    opt_memspec opt_at_memspec opt_phdr opt_fill opt_comma
      {
        $$.fill = $4;
        $$.phdrs = $3;
      }
  ;

opt_memspec:
    '>' string
      { varn::set_memory_region(closure, $2.value, $2.length, true); }
  | %empty
  ;

opt_at_memspec:
    AT '>' string
      { varn::set_memory_region(closure, $3.value, $3.length, false); }
  | %empty
  ;

opt_phdr:
    opt_phdr ':' string
      { $$ = varn::string_list_append($1, $3.value, $3.length); }
  | %empty
      { $$ = nullptr; }
  ;

opt_fill:
    '=' parse_exp
      { $$ = $2; }
  | %empty
      { $$ = nullptr; }
  ;

/* The statements of one output section.  */
section_cmds:
    section_cmds section_cmd
  | %empty
  ;

section_cmd:
    assignment end
  | input_section_spec
  | data_length '(' parse_exp ')'
      { varn::script_add_data(closure, $1, $3); }
  | ASSERT_K '(' parse_exp ',' string ')'
      { varn::script_add_assertion(closure, $3, $5.value, $5.length); }
  | FILL '(' parse_exp ')'
      { varn::script_add_fill(closure, $3); }
  | CONSTRUCTORS
  | SORT_BY_NAME '(' CONSTRUCTORS ')'
  | INCLUDE string
      {
        // A failed INCLUDE fails the whole read; nothing half-read is
        // built on.
        if (!varn::script_include_file(varn::PARSING_SECTION_COMMANDS, closure, $2.value, $2.length))
          YYABORT;
      }
  | ';'
  ;

data_length:
    QUAD
      { $$ = varn::QUAD; }
  | SQUAD
      { $$ = varn::SQUAD; }
  | LONG
      { $$ = varn::LONG; }
  | SHORT
      { $$ = varn::SHORT; }
  | BYTE
      { $$ = varn::BYTE; }
  ;

input_section_spec:
    input_section_no_keep
      { varn::add_input_section(closure, $1, false); }
  | KEEP '(' input_section_no_keep ')'
      { varn::add_input_section(closure, $3, true); }
  ;

input_section_no_keep:
    string
      {
        $$.file_name = $1.value;
        $$.file_name_length = $1.length;
        $$.file_sort = 0;
        $$.sections = nullptr;
        $$.exclude = nullptr;
      }
  | wildcard_file '(' wildcard_sections ')'
      {
        $$.file_name = $1.name;
        $$.file_name_length = $1.name_length;
        $$.file_sort = $1.sort;
        $$.sections = $3.sections;
        $$.exclude = $3.exclude;
      }
  ;

wildcard_file:
    wildcard_name
      {
        $$.name = $1.value;
        $$.name_length = $1.length;
        $$.sort = 0;
      }
  | SORT_BY_NAME '(' wildcard_name ')'
      {
        $$.name = $3.value;
        $$.name_length = $3.length;
        $$.sort = 1;
      }
  ;

wildcard_sections:
    wildcard_sections opt_comma wildcard_section
      {
        $$ = $1;
        if ($$.sections == nullptr)
          $$.sections = varn::new_section_pattern_list($3);
        else
          $$.sections->push_back($3);
      }
  | wildcard_section
      {
        $$.sections = varn::new_section_pattern_list($1);
        $$.exclude = nullptr;
      }
  | wildcard_sections opt_comma EXCLUDE_FILE '(' exclude_names ')'
      {
        $$ = $1;
        if ($$.exclude == nullptr) {
          $$.exclude = $5;
        } else {
          $$.exclude->insert($$.exclude->end(), $5->begin(), $5->end());
          delete $5;
        }
      }
  | EXCLUDE_FILE '(' exclude_names ')'
      {
        $$.sections = nullptr;
        $$.exclude = $3;
      }
  ;

wildcard_section:
    wildcard_name
      {
        $$.name = $1.value;
        $$.name_length = $1.length;
        $$.sort = 0;
      }
  | SORT_BY_NAME '(' wildcard_section ')'
      {
        $$ = $3;
        $$.sort = varn::script_wrap_sort(closure, true, $3.sort);
      }
  | SORT_BY_ALIGNMENT '(' wildcard_section ')'
      {
        $$ = $3;
        $$.sort = varn::script_wrap_sort(closure, false, $3.sort);
      }
  | SORT_BY_INIT_PRIORITY '(' wildcard_name ')'
      {
        $$.name = $3.value;
        $$.name_length = $3.length;
        $$.sort = 5;
      }
  ;

exclude_names:
    exclude_names opt_comma wildcard_name
      { $$ = varn::string_list_append($1, $3.value, $3.length); }
  | wildcard_name
      { $$ = varn::new_string_list($1.value, $1.length); }
  ;

wildcard_name:
    string
  | '*'
      {
        $$.value = "*";
        $$.length = 1;
      }
  | '?'
      {
        $$.value = "?";
        $$.length = 1;
      }
  ;

/* The body of a MEMORY clause: definitions separated by optional commas.  */
memory_defs:
    memory_defs opt_comma memory_def
  | memory_def
  ;

memory_def:
    string memory_attr ':' memory_origin '=' parse_exp opt_comma memory_length '=' parse_exp
      {
        varn::script_add_memory_region(closure, $1.value, $1.length, $2, $6, $10);
      }
  | INCLUDE string
      {
        if (!varn::script_include_file(varn::PARSING_MEMORY_DEF, closure, $2.value, $2.length))
          YYABORT;
      }
  | %empty
  ;

memory_attr:
    '(' string ')'
      { $$ = varn::script_parse_memory_attr(closure, $2.value, $2.length, false); }
  | '(' '!' string ')'
      { $$ = varn::script_parse_memory_attr(closure, $3.value, $3.length, true); }
  | %empty
      { $$ = 0; }
  ;

memory_origin:
    ORIGIN
  | ORG
  | 'o'
  ;

memory_length:
    LENGTH
  | LEN
  | 'l'
  ;

/* The body of a PHDRS clause.  */
phdrs_defs:
    phdrs_defs phdr_def
  | %empty
  ;

phdr_def:
    string phdr_type phdr_info ';'
      { varn::script_add_phdr(closure, $1.value, $1.length, $2, $3); }
  ;

phdr_type:
    string
      { $$ = varn::script_phdr_string_to_type(closure, $1.value, $1.length); }
  | INTEGER
      { $$ = static_cast<uint32_t>($1); }
  ;

phdr_info:
    %empty
      { $$ = no_phdr_info(); }
  | string phdr_info
      { $$ = varn::script_phdr_word(closure, $1.value, $1.length, false, 0, $2); }
  | PHDRS phdr_info
      {
        $$ = $2;
        $$.includes_phdrs = 1;
      }
  | string '(' INTEGER ')' phdr_info
      {
        $$ = varn::script_phdr_word(closure, $1.value, $1.length, true,
                                    static_cast<uint32_t>($3), $5);
      }
  | AT '(' parse_exp ')' phdr_info
      {
        $$ = $5;
        varn::Expression::release($$.load_address);
        $$.load_address = $3;
      }
  ;

/* Symbol assignments: plain, compound (the name's own node stands on the
   left), HIDDEN, PROVIDE and PROVIDE_HIDDEN.  */
assignment:
    string '=' parse_exp
      {
        varn::add_symbol_assignment(state_of(closure), $1.value, $1.length,
                                    closure->parsing_defsym, $3, false, false);
        closure->skip_on_incompatible_target = false;
      }
  | string PLUSEQ parse_exp
      {
        if (!add_compound_assignment<varn::Binary_add>(closure, $1, $3))
          YYABORT;
      }
  | string MINUSEQ parse_exp
      {
        if (!add_compound_assignment<varn::Binary_sub>(closure, $1, $3))
          YYABORT;
      }
  | string MULTEQ parse_exp
      {
        if (!add_compound_assignment<varn::Binary_mult>(closure, $1, $3))
          YYABORT;
      }
  | string DIVEQ parse_exp
      {
        if (!add_compound_assignment<varn::Binary_div>(closure, $1, $3))
          YYABORT;
      }
  | string LSHIFTEQ parse_exp
      {
        if (!add_compound_assignment<varn::Binary_lshift>(closure, $1, $3))
          YYABORT;
      }
  | string RSHIFTEQ parse_exp
      {
        if (!add_compound_assignment<varn::Binary_rshift>(closure, $1, $3))
          YYABORT;
      }
  | string ANDEQ parse_exp
      {
        if (!add_compound_assignment<varn::Binary_bitwise_and>(closure, $1, $3))
          YYABORT;
      }
  | string OREQ parse_exp
      {
        if (!add_compound_assignment<varn::Binary_bitwise_or>(closure, $1, $3))
          YYABORT;
      }
  | HIDDEN '(' string '=' parse_exp ')'
      {
        varn::add_symbol_assignment(state_of(closure), $3.value, $3.length,
                                    closure->parsing_defsym, $5, false, true);
        closure->skip_on_incompatible_target = false;
      }
  | PROVIDE '(' string '=' parse_exp ')'
      {
        varn::add_symbol_assignment(state_of(closure), $3.value, $3.length,
                                    closure->parsing_defsym, $5, true, false);
        closure->skip_on_incompatible_target = false;
      }
  | PROVIDE_HIDDEN '(' string '=' parse_exp ')'
      {
        varn::add_symbol_assignment(state_of(closure), $3.value, $3.length,
                                    closure->parsing_defsym, $5, true, true);
        closure->skip_on_incompatible_target = false;
      }
  ;

/* An expression read in expression mode; the mode is popped once the token
   after it has been read.  */
parse_exp:
      { varn::push_expression_lex_mode(closure); }
    exp
      {
        varn::pop_lex_mode(closure);
        $$ = $2;
      }
  ;

exp:
    '(' exp ')'
      { $$ = $2; }
  | '-' exp %prec UNARY
      { VARN_BOUNDED($$, new varn::Unary_minus($2)); }
  | '!' exp %prec UNARY
      { VARN_BOUNDED($$, new varn::Unary_logical_not($2)); }
  | '~' exp %prec UNARY
      { VARN_BOUNDED($$, new varn::Unary_bitwise_not($2)); }
  | '+' exp %prec UNARY
      { $$ = $2; }
  | exp '*' exp
      { VARN_BOUNDED($$, new varn::Binary_mult($1, $3)); }
  | exp '/' exp
      { VARN_BOUNDED($$, new varn::Binary_div($1, $3)); }
  | exp '%' exp
      { VARN_BOUNDED($$, new varn::Binary_mod($1, $3)); }
  | exp '+' exp
      { VARN_BOUNDED($$, new varn::Binary_add($1, $3)); }
  | exp '-' exp
      { VARN_BOUNDED($$, new varn::Binary_sub($1, $3)); }
  | exp LSHIFT exp
      { VARN_BOUNDED($$, new varn::Binary_lshift($1, $3)); }
  | exp RSHIFT exp
      { VARN_BOUNDED($$, new varn::Binary_rshift($1, $3)); }
  | exp EQ exp
      { VARN_BOUNDED($$, new varn::Binary_eq($1, $3)); }
  | exp NE exp
      { VARN_BOUNDED($$, new varn::Binary_ne($1, $3)); }
  | exp LE exp
      { VARN_BOUNDED($$, new varn::Binary_le($1, $3)); }
  | exp GE exp
      { VARN_BOUNDED($$, new varn::Binary_ge($1, $3)); }
  | exp '<' exp
      { VARN_BOUNDED($$, new varn::Binary_lt($1, $3)); }
  | exp '>' exp
      { VARN_BOUNDED($$, new varn::Binary_gt($1, $3)); }
  | exp '&' exp
      { VARN_BOUNDED($$, new varn::Binary_bitwise_and($1, $3)); }
  | exp '^' exp
      { VARN_BOUNDED($$, new varn::Binary_bitwise_xor($1, $3)); }
  | exp '|' exp
      { VARN_BOUNDED($$, new varn::Binary_bitwise_or($1, $3)); }
  | exp ANDAND exp
      { VARN_BOUNDED($$, new varn::Binary_logical_and($1, $3)); }
  | exp OROR exp
      { VARN_BOUNDED($$, new varn::Binary_logical_or($1, $3)); }
  | exp '?' exp ':' exp
      { VARN_BOUNDED($$, new varn::Trinary_cond($1, $3, $5)); }
  | INTEGER
      { $$ = new varn::Integer_expression($1); }
  | string
      { $$ = varn::script_exp_name(closure, $1.value, $1.length); }
  | MAX_K '(' exp ',' exp ')'
      { VARN_BOUNDED($$, new varn::Max_expression($3, $5)); }
  | MIN_K '(' exp ',' exp ')'
      { VARN_BOUNDED($$, new varn::Min_expression($3, $5)); }
  | DEFINED '(' string ')'
      { $$ = new varn::Defined_expression($3.value, $3.length); }
  | SIZEOF_HEADERS
      { $$ = new varn::Sizeof_headers_expression(); }
  | ALIGNOF '(' string ')'
      { $$ = new varn::Alignof_expression($3.value, $3.length); }
  | SIZEOF '(' string ')'
      { $$ = new varn::Sizeof_expression($3.value, $3.length); }
  | ADDR '(' string ')'
      { $$ = new varn::Addr_expression($3.value, $3.length); }
  | LOADADDR '(' string ')'
      { $$ = new varn::Loadaddr_expression($3.value, $3.length); }
  | ORIGIN '(' string ')'
      { $$ = varn::script_exp_origin(closure, $3.value, $3.length); }
  | LENGTH '(' string ')'
      { $$ = varn::script_exp_length(closure, $3.value, $3.length); }
  | CONSTANT '(' string ')'
      { $$ = varn::script_exp_constant($3.value, $3.length); }
  | ABSOLUTE '(' exp ')'
      { VARN_BOUNDED($$, new varn::Absolute_expression($3)); }
  | ALIGN_K '(' exp ')'
      { VARN_BOUNDED($$, new varn::Align_expression(new varn::Dot_expression(), $3)); }
  | ALIGN_K '(' exp ',' exp ')'
      { VARN_BOUNDED($$, new varn::Align_expression($3, $5)); }
  | BLOCK '(' exp ')'
      { VARN_BOUNDED($$, new varn::Align_expression(new varn::Dot_expression(), $3)); }
  | DATA_SEGMENT_ALIGN '(' exp ',' exp ')'
      { VARN_BOUNDED($$, varn::script_exp_data_segment_align(closure, $3, $5)); }
  | DATA_SEGMENT_RELRO_END '(' exp ',' exp ')'
      { $$ = varn::script_exp_data_segment_relro_end(closure, $3, $5); }
  | DATA_SEGMENT_END '(' exp ')'
      { $$ = $3; }
  | SEGMENT_START '(' string ',' exp ')'
      { VARN_BOUNDED($$, varn::script_exp_segment_start(closure, $3.value, $3.length, $5)); }
  | ASSERT_K '(' exp ',' string ')'
      { VARN_BOUNDED($$, new varn::Assert_expression($3, $5.value, $5.length)); }
  ;

/* The defsym text: exactly one assignment, without a terminator.  */
defsym_expr:
    string '=' parse_exp
      {
        varn::add_symbol_assignment(state_of(closure), $1.value, $1.length,
                                    closure->parsing_defsym, $3, false, false);
        closure->skip_on_incompatible_target = false;
      }
  ;

/* A dynamic list: anonymous trees whose names are in their local lists.  */
dynamic_list_expr:
    dynamic_list_nodes
  ;

dynamic_list_nodes:
    dynamic_list_node
  | dynamic_list_nodes dynamic_list_node
  ;

dynamic_list_node:
    '{' vers_defns ';' '}' ';'
      { varn::new_version_tree(closure, nullptr, $2); }
  ;

/* A version script, or the body of a VERSION clause.  */
version_script:
    vers_nodes
  ;

vers_nodes:
    vers_node
  | vers_nodes vers_node
  ;

vers_node:
    '{' vers_tag '}' ';'
      { varn::script_register_vers_node(closure, nullptr, 0, $2, nullptr); }
  | string '{' vers_tag '}' ';'
      { varn::script_register_vers_node(closure, $1.value, $1.length, $3, nullptr); }
  | string '{' vers_tag '}' verdep ';'
      { varn::script_register_vers_node(closure, $1.value, $1.length, $3, $5); }
  ;

verdep:
    string
      { $$ = varn::add_version_dependency(closure, nullptr, $1.value, $1.length); }
  | verdep string
      { $$ = varn::add_version_dependency(closure, $1, $2.value, $2.length); }
  ;

vers_tag:
    %empty
      { $$ = varn::new_version_tree(closure, nullptr, nullptr); }
  | vers_defns ';'
      { $$ = varn::new_version_tree(closure, $1, nullptr); }
  | GLOBAL ':' vers_defns ';'
      { $$ = varn::new_version_tree(closure, $3, nullptr); }
  | LOCAL ':' vers_defns ';'
      { $$ = varn::new_version_tree(closure, nullptr, $3); }
  | GLOBAL ':' vers_defns ';' LOCAL ':' vers_defns ';'
      { $$ = varn::new_version_tree(closure, $3, $7); }
  ;

vers_defns:
    STRING
      { $$ = varn::add_version_expression(closure, nullptr, $1.value, $1.length, false); }
  | QUOTED_STRING
      { $$ = varn::add_version_expression(closure, nullptr, $1.value, $1.length, true); }
  | vers_defns ';' STRING
      { $$ = varn::add_version_expression(closure, $1, $3.value, $3.length, false); }
  | vers_defns ';' QUOTED_STRING
      { $$ = varn::add_version_expression(closure, $1, $3.value, $3.length, true); }
  | EXTERN string '{' { varn::push_version_language(closure, $2.value, $2.length); }
    vers_defns opt_semicolon '}'
      {
        $$ = $5;
        varn::pop_language(closure);
      }
  | vers_defns ';' EXTERN string '{'
      { varn::push_version_language(closure, $4.value, $4.length); }
    vers_defns opt_semicolon '}'
      {
        $$ = varn::merge_version_expressions($1, $7);
        varn::pop_language(closure);
      }
  | EXTERN
      { $$ = varn::add_version_expression(closure, nullptr, "extern", 6, true); }
  | vers_defns ';' EXTERN
      { $$ = varn::add_version_expression(closure, $1, "extern", 6, true); }
  ;

string:
    STRING
  | QUOTED_STRING
  ;

end:
    ';'
  | ','
  ;

opt_semicolon:
    ';'
  | %empty
  ;

opt_comma:
    ','
  | %empty
  ;

%%

// The tables are those of the productions above.
static_assert(YYNTOKENS == 130);
static_assert(YYNNTS == 70);
static_assert(YYNSTATES == 556);

// The parser's token numbers are the lexer's.
#define VARN_SAME_TOKEN(name) static_assert(int{T_##name} == int{varn::name});
VARN_SAME_TOKEN(PLUSEQ)
VARN_SAME_TOKEN(MINUSEQ)
VARN_SAME_TOKEN(MULTEQ)
VARN_SAME_TOKEN(DIVEQ)
VARN_SAME_TOKEN(LSHIFTEQ)
VARN_SAME_TOKEN(RSHIFTEQ)
VARN_SAME_TOKEN(ANDEQ)
VARN_SAME_TOKEN(OREQ)
VARN_SAME_TOKEN(OROR)
VARN_SAME_TOKEN(ANDAND)
VARN_SAME_TOKEN(EQ)
VARN_SAME_TOKEN(NE)
VARN_SAME_TOKEN(LE)
VARN_SAME_TOKEN(GE)
VARN_SAME_TOKEN(LSHIFT)
VARN_SAME_TOKEN(RSHIFT)
VARN_SAME_TOKEN(UNARY)
VARN_SAME_TOKEN(STRING)
VARN_SAME_TOKEN(QUOTED_STRING)
VARN_SAME_TOKEN(INTEGER)
VARN_SAME_TOKEN(ABSOLUTE)
VARN_SAME_TOKEN(ADDR)
VARN_SAME_TOKEN(ALIGN_K)
VARN_SAME_TOKEN(ALIGNOF)
VARN_SAME_TOKEN(ASSERT_K)
VARN_SAME_TOKEN(AS_NEEDED)
VARN_SAME_TOKEN(AT)
VARN_SAME_TOKEN(BIND)
VARN_SAME_TOKEN(BLOCK)
VARN_SAME_TOKEN(BYTE)
VARN_SAME_TOKEN(CONSTANT)
VARN_SAME_TOKEN(CONSTRUCTORS)
VARN_SAME_TOKEN(COPY)
VARN_SAME_TOKEN(CREATE_OBJECT_SYMBOLS)
VARN_SAME_TOKEN(DATA_SEGMENT_ALIGN)
VARN_SAME_TOKEN(DATA_SEGMENT_END)
VARN_SAME_TOKEN(DATA_SEGMENT_RELRO_END)
VARN_SAME_TOKEN(DEFINED)
VARN_SAME_TOKEN(DSECT)
VARN_SAME_TOKEN(ENTRY)
VARN_SAME_TOKEN(EXCLUDE_FILE)
VARN_SAME_TOKEN(EXTERN)
VARN_SAME_TOKEN(FILL)
VARN_SAME_TOKEN(FLOAT)
VARN_SAME_TOKEN(FORCE_COMMON_ALLOCATION)
VARN_SAME_TOKEN(GLOBAL)
VARN_SAME_TOKEN(GROUP)
VARN_SAME_TOKEN(HIDDEN)
VARN_SAME_TOKEN(HLL)
VARN_SAME_TOKEN(INCLUDE)
VARN_SAME_TOKEN(INHIBIT_COMMON_ALLOCATION)
VARN_SAME_TOKEN(INFO)
VARN_SAME_TOKEN(INPUT)
VARN_SAME_TOKEN(KEEP)
VARN_SAME_TOKEN(LEN)
VARN_SAME_TOKEN(LENGTH)
VARN_SAME_TOKEN(LOADADDR)
VARN_SAME_TOKEN(LOCAL)
VARN_SAME_TOKEN(LONG)
VARN_SAME_TOKEN(MAP)
VARN_SAME_TOKEN(MAX_K)
VARN_SAME_TOKEN(MEMORY)
VARN_SAME_TOKEN(MIN_K)
VARN_SAME_TOKEN(NEXT)
VARN_SAME_TOKEN(NOCROSSREFS)
VARN_SAME_TOKEN(NOFLOAT)
VARN_SAME_TOKEN(NOLOAD)
VARN_SAME_TOKEN(ONLY_IF_RO)
VARN_SAME_TOKEN(ONLY_IF_RW)
VARN_SAME_TOKEN(ORG)
VARN_SAME_TOKEN(ORIGIN)
VARN_SAME_TOKEN(OUTPUT)
VARN_SAME_TOKEN(OUTPUT_ARCH)
VARN_SAME_TOKEN(OUTPUT_FORMAT)
VARN_SAME_TOKEN(OVERLAY)
VARN_SAME_TOKEN(PHDRS)
VARN_SAME_TOKEN(PROVIDE)
VARN_SAME_TOKEN(PROVIDE_HIDDEN)
VARN_SAME_TOKEN(QUAD)
VARN_SAME_TOKEN(SEARCH_DIR)
VARN_SAME_TOKEN(SECTIONS)
VARN_SAME_TOKEN(SEGMENT_START)
VARN_SAME_TOKEN(SHORT)
VARN_SAME_TOKEN(SIZEOF)
VARN_SAME_TOKEN(SIZEOF_HEADERS)
VARN_SAME_TOKEN(SORT_BY_ALIGNMENT)
VARN_SAME_TOKEN(SORT_BY_INIT_PRIORITY)
VARN_SAME_TOKEN(SORT_BY_NAME)
VARN_SAME_TOKEN(SPECIAL)
VARN_SAME_TOKEN(SQUAD)
VARN_SAME_TOKEN(STARTUP)
VARN_SAME_TOKEN(SUBALIGN)
VARN_SAME_TOKEN(SYSLIB)
VARN_SAME_TOKEN(TARGET_K)
VARN_SAME_TOKEN(TRUNCATE)
VARN_SAME_TOKEN(VERSIONK)
VARN_SAME_TOKEN(OPTION)
VARN_SAME_TOKEN(PARSING_LINKER_SCRIPT)
VARN_SAME_TOKEN(PARSING_VERSION_SCRIPT)
VARN_SAME_TOKEN(PARSING_DEFSYM)
VARN_SAME_TOKEN(PARSING_DYNAMIC_LIST)
VARN_SAME_TOKEN(PARSING_SECTIONS_BLOCK)
VARN_SAME_TOKEN(PARSING_SECTION_COMMANDS)
VARN_SAME_TOKEN(PARSING_MEMORY_DEF)
#undef VARN_SAME_TOKEN

namespace varn {

void yyerror(Script_parse_context* context, const char* message) {
  report_script_error(context, message);
}

int script_grammar_parse(Script_parse_context* context) { return yyparse(context); }

const char* script_token_name(int code) { return yytname[YYTRANSLATE(code)]; }

}  // namespace varn
