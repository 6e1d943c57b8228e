#include "demangle/ada_demangle.h"

#include <cstdlib>
#include <cstring>

#include "util/alloc.h"
#include "util/char_class.h"

namespace varn {

namespace {

struct Ada_code {
  const char* code;
  const char* printed;
};

// Looked up in order; the first code that is a prefix of the text wins.
constexpr Ada_code ada_operators[] = {
    {"Oabs", "abs"},  {"Oand", "and"},    {"Omod", "mod"},  {"Onot", "not"},  {"Oor", "or"},
    {"Orem", "rem"},  {"Oxor", "xor"},    {"Oeq", "="},     {"One", "/="},    {"Olt", "<"},
    {"Ole", "<="},    {"Ogt", ">"},       {"Oge", ">="},    {"Oadd", "+"},    {"Osubtract", "-"},
    {"Oconcat", "&"}, {"Omultiply", "*"}, {"Odivide", "/"}, {"Oexpon", "**"},
};

// Suffixes after "___".
constexpr Ada_code ada_special_suffixes[] = {
    {"_elabb", "'Elab_Body"},     {"_elabs", "'Elab_Spec"}, {"_size", "'Size"},
    {"_alignment", "'Alignment"}, {"_assign", ".\":=\""},
};

// Stream attributes after an 'S'.
constexpr Ada_code ada_stream_attributes[] = {
    {"I", "'Input"},
    {"O", "'Output"},
    {"R", "'Read"},
    {"W", "'Write"},
};

template <size_t N>
const Ada_code* find_prefix(const Ada_code (&table)[N], const char* text) {
  for (const Ada_code& entry : table)
    if (strncmp(text, entry.code, strlen(entry.code)) == 0) return &entry;
  return nullptr;
}

// The output text.  It starts at the name's length plus 8 bytes, enough for
// nearly every name, and grows for the few (repeated stream attributes) that
// need more.
class Ada_output {
 public:
  explicit Ada_output(size_t room) : data_(static_cast<char*>(alloc_or_die(room))), room_(room) {}
  ~Ada_output() { free(data_); }
  Ada_output(const Ada_output&) = delete;
  Ada_output& operator=(const Ada_output&) = delete;

  void put(char c) { append(&c, 1); }
  void append(const char* text) { append(text, strlen(text)); }
  void append(const char* text, size_t length) {
    // One byte stays free for the terminating NUL.
    if (room_ - length_ <= length) {
      size_t room = room_;
      while (room - length_ <= length) room *= 2;
      data_ = static_cast<char*>(realloc_or_die(data_, room));
      room_ = room;
    }
    memcpy(data_ + length_, text, length);
    length_ += length;
  }

  // The finished text, now owned by the caller.
  char* release() {
    data_[length_] = '\0';
    char* text = data_;
    data_ = nullptr;
    return text;
  }

 private:
  char* data_;
  size_t room_;
  size_t length_ = 0;
};

bool is_lower_or_digit(char c) { return char_is_lower(c) || char_is_digit(c); }

// Skips an 'X' and the 'n' and 'b' bytes after it.
const char* skip_x_suffix(const char* p) {
  if (*p != 'X') return p;
  ++p;
  while (*p == 'n' || *p == 'b') ++p;
  return p;
}

// Reads NAME into OUT; false when it is no Ada name this demangler reads.
bool demangle_into(const char* name, Ada_output& out) {
  const char* p = name;
  for (;;) {
    // An entity: an identifier or an operator.
    if (char_is_lower(*p)) {
      do out.put(*p++);
      while (is_lower_or_digit(*p) || (p[0] == '_' && is_lower_or_digit(p[1])));
    } else if (*p == 'O') {
      const Ada_code* op = find_prefix(ada_operators, p);
      if (op == nullptr) return false;
      out.put('"');
      out.append(op->printed);
      out.put('"');
      p += strlen(op->code);
    } else {
      return false;
    }

    // Suffix letters.
    if (p[0] == 'T' && p[1] == 'K') {
      if (p[2] == 'B' && p[3] == '\0') return true;
      if (p[2] == '_' && p[3] == '_') {
        out.put('.');
        p += 4;
        continue;
      }
      return false;
    }
    if (p[0] == 'E') return false;
    if ((p[0] == 'P' || p[0] == 'N') && p[1] == '\0') return true;
    p = skip_x_suffix(p);
    if (p[0] == 'S') {
      if (p[1] == '\0') return false;
      if (char_is_alpha(p[1]) && (p[2] == '_' || p[2] == '\0')) {
        const Ada_code* attribute = find_prefix(ada_stream_attributes, p + 1);
        if (attribute == nullptr) return false;
        out.append(attribute->printed);
        p += 2;
      }
    }
    if (p[0] == 'D' && char_is_alpha(p[1])) {
      if (p[1] == 'A') {
        out.append(".Adjust");
        return true;
      }
      if (p[1] == 'F') {
        out.append(".Finalize");
        return true;
      }
      return false;
    }

    // Separators.
    if (p[0] == '_') {
      if (p[1] == '_' && char_is_digit(p[2])) {
        // An overloading number is dropped.
        p += 2;
        while (char_is_digit(*p) || (*p == '_' && char_is_digit(p[1]))) ++p;
        p = skip_x_suffix(p);
      } else if (p[1] == '_' && p[2] == '_' && p[3] != '_') {
        const Ada_code* suffix = find_prefix(ada_special_suffixes, p + 2);
        if (suffix == nullptr) return false;
        out.append(suffix->printed);
        return true;
      } else if (p[1] == '_') {
        out.put('.');
        p += 2;
        continue;
      } else if (p[1] == 'B' || p[1] == 'E') {
        // An entry body or a barrier evaluation.
        p += 2;
        while (char_is_digit(*p)) ++p;
        return p[0] == 's' && p[1] == '\0';
      } else {
        return false;
      }
    }

    // A nested subprogram's number.
    if (p[0] == '.') {
      if (!char_is_digit(p[1])) return false;
      ++p;
      while (char_is_digit(*p)) ++p;
    }
    return *p == '\0';
  }
}

char* ada_fallback(const char* name) {
  size_t length = strlen(name);
  char* text = static_cast<char*>(alloc_or_die(length + 3));
  if (name[0] == '<') {
    memcpy(text, name, length + 1);
  } else {
    text[0] = '<';
    memcpy(text + 1, name, length);
    text[length + 1] = '>';
    text[length + 2] = '\0';
  }
  return text;
}

}  // namespace

char* demangle_ada_name(const char* mangled) {
  const char* name = mangled;
  if (strncmp(name, "_ada_", 5) == 0) name += 5;
  if (!char_is_lower(name[0])) return ada_fallback(name);
  Ada_output out(strlen(name) + 8);
  if (!demangle_into(name, out)) return ada_fallback(name);
  return out.release();
}

}  // namespace varn
