// The C++ demangler's constant tables and the component constructors.
#include "demangle/cxx_tree.h"

namespace varn {

namespace {

// Holds the demangler's constant tables and makes tree nodes for the parser. The constructors draw
// entries from the fixed pool in the parse state through take_entry and fill the two operand words
// according to the kind; cxx_new_component first checks its operands against ctor_classes. A null
// result means a full pool or a refused operand, and since many constructors refuse null operands,
// a failure deep in the parse tends to travel upwards by itself. Nodes point into the tables and
// the caller's text instead of copying them. cxx_find_operator searches the operator table by
// code.
#define CXX_TEXT(s) s, static_cast<int>(sizeof(s) - 1)

// Which operands the generic constructor insists on, per kind.
enum Ctor_class : unsigned char { ctor_none, ctor_left, ctor_right, ctor_both, ctor_own };

// Indexed by the kind's number, so entries and Cxx_kind must stay in step: kind 76,
// CK_PACK_EXPANSION, is the second entry of the row for 75..79, ctor_left. A new kind needs its
// entry at the same position; an entry left off the end would silently become ctor_none, the zero
// value.
constexpr Ctor_class ctor_classes[CK_KIND_COUNT] = {
    ctor_both, ctor_both, ctor_both,  ctor_both,  ctor_both,   // 0..4
    ctor_own,  ctor_own,  ctor_own,   ctor_own,   ctor_left,   // 5..9
    ctor_left, ctor_both, ctor_left,  ctor_left,  ctor_left,   // 10..14
    ctor_left, ctor_left, ctor_left,  ctor_left,  ctor_left,   // 15..19
    ctor_left, ctor_left, ctor_left,  ctor_left,  ctor_own,    // 20..24
    ctor_none, ctor_none, ctor_none,  ctor_none,  ctor_none,   // 25..29
    ctor_none, ctor_none, ctor_none,  ctor_both,  ctor_left,   // 30..34
    ctor_left, ctor_left, ctor_left,  ctor_left,  ctor_own,    // 35..39
    ctor_left, ctor_none, ctor_right, ctor_both,  ctor_own,    // 40..44
    ctor_both, ctor_none, ctor_none,  ctor_left,  ctor_right,  // 45..49
    ctor_own,  ctor_own,  ctor_left,  ctor_left,  ctor_left,   // 50..54
    ctor_both, ctor_both, ctor_both,  ctor_both,  ctor_both,   // 55..59
    ctor_left, ctor_both, ctor_both,  ctor_both,  ctor_left,   // 60..64
    ctor_both, ctor_own,  ctor_own,   ctor_left,  ctor_left,   // 65..69
    ctor_left, ctor_own,  ctor_own,   ctor_own,   ctor_left,   // 70..74
    ctor_left, ctor_left, ctor_both,  ctor_none,  ctor_both,   // 75..79
    ctor_none, ctor_none, ctor_left,  ctor_right, ctor_right,  // 80..84
    ctor_both, ctor_left,                                      // 85..86
};

// Hands out the next unused pool entry, or null when the pool is full. Entries are not given back
// one by one.
cxx_component* take_entry(cxx_parse_state* st, int kind) {
  if (st->components_used >= st->components_capacity) return nullptr;
  cxx_component* c = &st->components[st->components_used++];
  // Every field is set, so the pool need not be cleared beforehand. Constructors that fill in one
  // operand rely on the other being null already.
  c->kind = kind;
  c->print_guard = 0;
  c->left.comp = nullptr;
  c->right.comp = nullptr;
  c->accumulator = 0;
  c->saturating = 0;
  return c;
}

}  // namespace

// CXX_TEXT supplies two fields, the pointer and the length without the terminator: "int" gives 3.
// The first 26 rows stand in the order of the Itanium type letters a to z, so 'i' is row 8, int.
// The blank rows keep the places of k, p, q, r and u; removing one would shift every row after it.
// The last column decides how print_literal writes a value of the type.
const Cxx_builtin_row cxx_builtin_rows[cxx_builtin_row_count] = {
    {CXX_TEXT("signed char"), CXX_TEXT("signed char"), CXX_PRINT_DEFAULT},
    {CXX_TEXT("bool"), CXX_TEXT("boolean"), CXX_PRINT_BOOL},
    {CXX_TEXT("char"), CXX_TEXT("byte"), CXX_PRINT_DEFAULT},
    {CXX_TEXT("double"), CXX_TEXT("double"), CXX_PRINT_FLOATING},
    {CXX_TEXT("long double"), CXX_TEXT("long double"), CXX_PRINT_FLOATING},
    {CXX_TEXT("float"), CXX_TEXT("float"), CXX_PRINT_FLOATING},
    {CXX_TEXT("__float128"), CXX_TEXT("__float128"), CXX_PRINT_FLOATING},
    {CXX_TEXT("unsigned char"), CXX_TEXT("unsigned char"), CXX_PRINT_DEFAULT},
    {CXX_TEXT("int"), CXX_TEXT("int"), CXX_PRINT_INT},
    {CXX_TEXT("unsigned int"), CXX_TEXT("unsigned"), CXX_PRINT_UNSIGNED},
    {CXX_TEXT(""), CXX_TEXT(""), CXX_PRINT_DEFAULT},
    {CXX_TEXT("long"), CXX_TEXT("long"), CXX_PRINT_LONG},
    {CXX_TEXT("unsigned long"), CXX_TEXT("unsigned long"), CXX_PRINT_UNSIGNED_LONG},
    {CXX_TEXT("__int128"), CXX_TEXT("__int128"), CXX_PRINT_DEFAULT},
    {CXX_TEXT("unsigned __int128"), CXX_TEXT("unsigned __int128"), CXX_PRINT_DEFAULT},
    {CXX_TEXT(""), CXX_TEXT(""), CXX_PRINT_DEFAULT},
    {CXX_TEXT(""), CXX_TEXT(""), CXX_PRINT_DEFAULT},
    {CXX_TEXT(""), CXX_TEXT(""), CXX_PRINT_DEFAULT},
    {CXX_TEXT("short"), CXX_TEXT("short"), CXX_PRINT_DEFAULT},
    {CXX_TEXT("unsigned short"), CXX_TEXT("unsigned short"), CXX_PRINT_DEFAULT},
    {CXX_TEXT(""), CXX_TEXT(""), CXX_PRINT_DEFAULT},
    {CXX_TEXT("void"), CXX_TEXT("void"), CXX_PRINT_VOID},
    {CXX_TEXT("wchar_t"), CXX_TEXT("char"), CXX_PRINT_DEFAULT},
    {CXX_TEXT("long long"), CXX_TEXT("long"), CXX_PRINT_LONG_LONG},
    {CXX_TEXT("unsigned long long"), CXX_TEXT("unsigned long long"), CXX_PRINT_UNSIGNED_LONG_LONG},
    {CXX_TEXT("..."), CXX_TEXT("..."), CXX_PRINT_DEFAULT},
    {CXX_TEXT("decimal32"), CXX_TEXT("decimal32"), CXX_PRINT_DEFAULT},
    {CXX_TEXT("decimal64"), CXX_TEXT("decimal64"), CXX_PRINT_DEFAULT},
    {CXX_TEXT("decimal128"), CXX_TEXT("decimal128"), CXX_PRINT_DEFAULT},
    {CXX_TEXT("half"), CXX_TEXT("half"), CXX_PRINT_FLOATING},
    {CXX_TEXT("char8_t"), CXX_TEXT("char8_t"), CXX_PRINT_DEFAULT},
    {CXX_TEXT("char16_t"), CXX_TEXT("char16_t"), CXX_PRINT_DEFAULT},
    {CXX_TEXT("char32_t"), CXX_TEXT("char32_t"), CXX_PRINT_DEFAULT},
    {CXX_TEXT("decltype(nullptr)"), CXX_TEXT("decltype(nullptr)"), CXX_PRINT_DEFAULT},
};

// Must stay sorted by code, because cxx_find_operator halves the range by comparing codes.
// Capitals come before small letters in byte order, so "aS" precedes "aa". A new row also means
// raising cxx_operator_row_count. Names such as "sizeof " end in a space that separates the word
// from its operand; the last number is the count of operands.
const Cxx_operator_row cxx_operator_rows[cxx_operator_row_count + 1] = {
    {"aN", CXX_TEXT("&="), 2},
    {"aS", CXX_TEXT("="), 2},
    {"aa", CXX_TEXT("&&"), 2},
    {"ad", CXX_TEXT("&"), 1},
    {"an", CXX_TEXT("&"), 2},
    {"at", CXX_TEXT("alignof "), 1},
    {"aw", CXX_TEXT("co_await "), 1},
    {"az", CXX_TEXT("alignof "), 1},
    {"cc", CXX_TEXT("const_cast"), 2},
    {"cl", CXX_TEXT("()"), 2},
    {"cm", CXX_TEXT(","), 2},
    {"co", CXX_TEXT("~"), 1},
    {"dV", CXX_TEXT("/="), 2},
    {"dX", CXX_TEXT("[...]="), 3},
    {"da", CXX_TEXT("delete[] "), 1},
    {"dc", CXX_TEXT("dynamic_cast"), 2},
    {"de", CXX_TEXT("*"), 1},
    {"di", CXX_TEXT("="), 2},
    {"dl", CXX_TEXT("delete "), 1},
    {"ds", CXX_TEXT(".*"), 2},
    {"dt", CXX_TEXT("."), 2},
    {"dv", CXX_TEXT("/"), 2},
    {"dx", CXX_TEXT("]="), 2},
    {"eO", CXX_TEXT("^="), 2},
    {"eo", CXX_TEXT("^"), 2},
    {"eq", CXX_TEXT("=="), 2},
    {"fL", CXX_TEXT("..."), 3},
    {"fR", CXX_TEXT("..."), 3},
    {"fl", CXX_TEXT("..."), 2},
    {"fr", CXX_TEXT("..."), 2},
    {"ge", CXX_TEXT(">="), 2},
    {"gs", CXX_TEXT("::"), 1},
    {"gt", CXX_TEXT(">"), 2},
    {"ix", CXX_TEXT("[]"), 2},
    {"lS", CXX_TEXT("<<="), 2},
    {"le", CXX_TEXT("<="), 2},
    {"li", CXX_TEXT("operator\"\" "), 1},
    {"ls", CXX_TEXT("<<"), 2},
    {"lt", CXX_TEXT("<"), 2},
    {"mI", CXX_TEXT("-="), 2},
    {"mL", CXX_TEXT("*="), 2},
    {"mi", CXX_TEXT("-"), 2},
    {"ml", CXX_TEXT("*"), 2},
    {"mm", CXX_TEXT("--"), 1},
    {"na", CXX_TEXT("new[]"), 3},
    {"ne", CXX_TEXT("!="), 2},
    {"ng", CXX_TEXT("-"), 1},
    {"nt", CXX_TEXT("!"), 1},
    {"nw", CXX_TEXT("new"), 3},
    {"oR", CXX_TEXT("|="), 2},
    {"oo", CXX_TEXT("||"), 2},
    {"or", CXX_TEXT("|"), 2},
    {"pL", CXX_TEXT("+="), 2},
    {"pl", CXX_TEXT("+"), 2},
    {"pm", CXX_TEXT("->*"), 2},
    {"pp", CXX_TEXT("++"), 1},
    {"ps", CXX_TEXT("+"), 1},
    {"pt", CXX_TEXT("->"), 2},
    {"qu", CXX_TEXT("?"), 3},
    {"rM", CXX_TEXT("%="), 2},
    {"rS", CXX_TEXT(">>="), 2},
    {"rc", CXX_TEXT("reinterpret_cast"), 2},
    {"rm", CXX_TEXT("%"), 2},
    {"rs", CXX_TEXT(">>"), 2},
    {"sP", CXX_TEXT("sizeof..."), 1},
    {"sZ", CXX_TEXT("sizeof..."), 1},
    {"sc", CXX_TEXT("static_cast"), 2},
    {"ss", CXX_TEXT("<=>"), 2},
    {"st", CXX_TEXT("sizeof "), 1},
    {"sz", CXX_TEXT("sizeof "), 1},
    {"tr", CXX_TEXT("throw"), 0},
    {"tw", CXX_TEXT("throw "), 1},
    {nullptr, nullptr, 0, 0},
};

// The columns are the letter, the short form, the full form and the class's own name. The two
// forms differ where the short one is a typedef: for 's' they are std::string and the whole
// basic_string instance, and the own name is basic_string. 't' names a namespace, so it has no
// class name.
const Cxx_std_abbrev_row cxx_std_abbrev_rows[cxx_std_abbrev_row_count] = {
    {'t', CXX_TEXT("std"), CXX_TEXT("std"), nullptr, 0},
    {'a', CXX_TEXT("std::allocator"), CXX_TEXT("std::allocator"), CXX_TEXT("allocator")},
    {'b', CXX_TEXT("std::basic_string"), CXX_TEXT("std::basic_string"), CXX_TEXT("basic_string")},
    {'s', CXX_TEXT("std::string"),
     CXX_TEXT("std::basic_string<char, std::char_traits<char>, std::allocator<char> >"),
     CXX_TEXT("basic_string")},
    {'i', CXX_TEXT("std::istream"), CXX_TEXT("std::basic_istream<char, std::char_traits<char> >"),
     CXX_TEXT("basic_istream")},
    {'o', CXX_TEXT("std::ostream"), CXX_TEXT("std::basic_ostream<char, std::char_traits<char> >"),
     CXX_TEXT("basic_ostream")},
    {'d', CXX_TEXT("std::iostream"), CXX_TEXT("std::basic_iostream<char, std::char_traits<char> >"),
     CXX_TEXT("basic_iostream")},
};

cxx_component* cxx_new_component(cxx_parse_state* st, int kind, cxx_component* left,
                                 cxx_component* right) {
  // The range test comes before the lookup, since kind indexes ctor_classes directly.
  if (kind < 0 || kind >= CK_KIND_COUNT) return nullptr;
  switch (ctor_classes[kind]) {
    case ctor_both:
      if (left == nullptr || right == nullptr) return nullptr;
      break;
    case ctor_left:
      if (left == nullptr) return nullptr;
      break;
    case ctor_right:
      if (right == nullptr) return nullptr;
      break;
    case ctor_none:
      break;
    // These kinds are refused here whatever the operands are. Many of them keep a number, a text
    // or a table row in an operand word, which this function could not store.
    case ctor_own:
      return nullptr;
  }
  // The entry is taken after the checks, so a refused call uses up no room in the pool.
  cxx_component* c = take_entry(st, kind);
  if (c == nullptr) return nullptr;
  c->left.comp = left;
  c->right.comp = right;
  return c;
}

cxx_component* cxx_new_identifier(cxx_parse_state* st, const char* text, int length) {
  cxx_component* c = take_entry(st, CK_IDENTIFIER);
  // An identifier needs at least one character. The entry has been taken by now, so a refused text
  // still uses up a place in the pool.
  if (c == nullptr || text == nullptr || length <= 0) return nullptr;
  // The text is not copied and need not end in a zero byte, so readers must go by the length in
  // the right operand, and the characters must outlive the tree.
  c->left.text = text;
  c->right.number = length;
  return c;
}

// Laid out like an identifier, with text on the left and length on the right, but under its own
// kind. The pointer is kept as given, so it has to stay valid as long as the node.
cxx_component* cxx_new_std_abbrev(cxx_parse_state* st, const char* text, int length) {
  cxx_component* c = take_entry(st, CK_STD_ABBREV);
  if (c == nullptr) return nullptr;
  c->left.text = text;
  c->right.number = length;
  return c;
}

cxx_component* cxx_new_builtin(cxx_parse_state* st, const Cxx_builtin_row* row) {
  cxx_component* c = take_entry(st, CK_BUILTIN);
  if (c == nullptr) return nullptr;
  // The node refers to the table row itself, which is how print_literal gets at the print class.
  c->left.builtin = row;
  return c;
}

// The row must not be null: cxx_operator_is reads its code without a test. cxx_find_operator gives
// null for an unknown code, so check its result before passing it on.
cxx_component* cxx_new_operator(cxx_parse_state* st, const Cxx_operator_row* row) {
  cxx_component* c = take_entry(st, CK_OPERATOR);
  if (c == nullptr) return nullptr;
  c->left.op = row;
  return c;
}

cxx_component* cxx_new_vendor_operator(cxx_parse_state* st, int arity, cxx_component* name) {
  cxx_component* c = take_entry(st, CK_VENDOR_OPERATOR);
  if (c == nullptr || name == nullptr) return nullptr;
  // Arity and name take the places that hold a table row in an ordinary operator. The separate
  // kind makes cxx_operator_is answer false before it reads the left operand as a row.
  c->left.number = arity;
  c->right.comp = name;
  return c;
}

// The kind is not checked, here or in cxx_new_numbered, so the caller must pass one whose operands
// are read back in the same layout.
cxx_component* cxx_new_number_kind(cxx_parse_state* st, int kind, int number) {
  cxx_component* c = take_entry(st, kind);
  if (c == nullptr) return nullptr;
  c->left.number = number;
  return c;
}

// A null sub is accepted and stored; a full pool is the one cause of a null result.
cxx_component* cxx_new_numbered(cxx_parse_state* st, int kind, cxx_component* sub, int number) {
  cxx_component* c = take_entry(st, kind);
  if (c == nullptr) return nullptr;
  c->left.comp = sub;
  c->right.number = number;
  return c;
}

cxx_component* cxx_new_structor(cxx_parse_state* st, int kind, int variant, cxx_component* name) {
  cxx_component* c = take_entry(st, kind);
  if (c == nullptr || name == nullptr) return nullptr;
  // The variant goes on the left and the name on the right, so code that walks down left operands
  // must not treat this node as an ordinary wrapper.
  c->left.number = variant;
  c->right.comp = name;
  return c;
}

cxx_component* cxx_new_char(cxx_parse_state* st, char ch) {
  cxx_component* c = take_entry(st, CK_CHAR);
  if (c == nullptr) return nullptr;
  // Going through unsigned char keeps bytes above 127 positive where char is signed: 0xE9 is
  // stored as 233, not -23.
  c->left.number = static_cast<unsigned char>(ch);
  return c;
}

// Adds a node to the list of substitutions. The pointer is stored, so a later reference shares the
// subtree. The position in the list is the order of adding, which makes the order of calls matter.
// Null is refused, so the result of a failed parse can be passed straight in.
bool cxx_add_substitution(cxx_parse_state* st, cxx_component* c) {
  if (c == nullptr || st->substitutions_used >= st->substitutions_capacity) return false;
  st->substitutions[st->substitutions_used++] = c;
  return true;
}

// A binary search over the half-open range from low to high; the empty row after the table lies
// outside it. Looking up "pl" probes "li", "pm", "ne", "oo" and "pL" before it meets "pl" at row
// 53.
const Cxx_operator_row* cxx_find_operator(char first, char second) {
  int low = 0;
  int high = cxx_operator_row_count;
  while (low < high) {
    int middle = low + (high - low) / 2;
    const Cxx_operator_row* row = &cxx_operator_rows[middle];
    // Compared as unsigned bytes: the table is sorted in byte order.
    unsigned char a = static_cast<unsigned char>(first), b = static_cast<unsigned char>(second);
    unsigned char c0 = static_cast<unsigned char>(row->code[0]);
    unsigned char c1 = static_cast<unsigned char>(row->code[1]);
    if (a == c0 && b == c1) return row;
    // The second character counts just when the first ones are equal, the same order the table is
    // sorted in.
    if (a < c0 || (a == c0 && b < c1)) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  // The range is empty, so no row has this code.
  return nullptr;
}

}  // namespace varn
