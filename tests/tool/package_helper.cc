// Readers of packages for the package tool's tests.
#include "tool/package_helper.h"

#include <dirent.h>

#include <cctype>
#include <cstring>
#include <regex>
#include <sstream>

#include "support/elf_file.h"
#include "support/run.h"

namespace varn_test {

// Any earlier contents are deleted first, so a rerun never sees files left by the last one. NAME
// may hold slashes, since mkdir -p makes the parents, but no single quote, which would end the
// shell's quoting.
std::string scratch_directory(const std::string& name) {
  std::string dir = std::string(BUND_TEST_OUT_DIR) + "/" + name;
  run_shell("rm -rf '" + dir + "' && mkdir -p '" + dir + "'");
  return dir;
}

std::set<std::string> names_in(const std::string& dir) {
  std::set<std::string> names;
  // A directory that cannot be opened gives the same empty set as one without entries.
  // Subdirectories and dot files are listed too.
  DIR* stream = opendir(dir.c_str());
  if (stream == nullptr) return names;
  while (const dirent* entry = readdir(stream)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  closedir(stream);
  return names;
}

std::string dump(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"llvm-dwarfdump"};
  argv.insert(argv.end(), args.begin(), args.end());
  // The reader's own complaints about the objects' ranges (which live in
  // the skeleton units) do not matter here.
  return run_program(argv).out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline drops the newline, so a final newline adds no empty line, and a last line without one
  // still counts.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<uint64_t> index_signatures(const std::string& text, const std::string& section) {
  std::vector<uint64_t> signatures;
  bool inside = false;
  static const std::regex row("^ +[0-9]+ 0x([0-9a-f]{16}) ");
  for (const std::string& line : lines_of(text)) {
    // Each "contents:" heading switches collection on or off, so the rows of the other index in
    // the same dump are passed over.
    if (line.find(" contents:") != std::string::npos) inside = line.find(section) == 0;
    std::smatch m;
    if (inside && std::regex_search(line, m, row))
      signatures.push_back(std::stoull(m[1].str(), nullptr, 16));
  }
  return signatures;
}

namespace {

bool is_hex8_at(const std::string& line, size_t at) {
  if (line.size() < at + 8) return false;
  for (size_t i = at; i < at + 8; ++i)
    if (!isxdigit(static_cast<unsigned char>(line[i]))) return false;
  return true;
}

// Replaces the eight hex digits at AT with their value less START.
void rebase_hex8(std::string* line, size_t at, uint64_t start) {
  char hex[16];
  // The result is padded to eight digits so that the columns after it stay put: 00000051 less a
  // START of 0x40 becomes 00000011. The value must not be below START.
  snprintf(hex, sizeof hex, "%08llx",
           (unsigned long long)(std::stoull(line->substr(at, 8), nullptr, 16) - start));
  line->replace(at, 8, hex);
}

}  // namespace

std::map<std::string, std::string> units_of(const std::string& text, bool drop_reference_names) {
  static const std::string dwo_id = "DW_AT_GNU_dwo_id [DW_FORM_data8]\t(0x";
  static const std::string signature = "type_signature = 0x";
  static const char* const reference_forms[] = {"[DW_FORM_ref1]\t(0x", "[DW_FORM_ref2]\t(0x",
                                                "[DW_FORM_ref4]\t(0x", "[DW_FORM_ref8]\t(0x",
                                                "[DW_FORM_ref_udata]\t(0x"};
  std::map<std::string, std::string> units;
  std::string key, body;
  uint64_t start = 0;
  // Files the finished unit under its key. A unit without a key is dropped, and of two with one
  // key the first stays. Trailing blank lines are cut because they depend on what follows the unit
  // in the dump.
  auto flush = [&] {
    while (body.size() >= 2 && body.compare(body.size() - 2, 2, "\n\n") == 0) body.pop_back();
    if (!key.empty() && units.count(key) == 0) units[key] = body;
    key.clear();
    body.clear();
  };
  for (const std::string& line : lines_of(text)) {
    if (line.find(" contents:") != std::string::npos) {
      flush();
      continue;
    }
    // A DIE line starts like "0x0000000b:", with the colon in column 10.
    bool at_offset =
        line.compare(0, 2, "0x") == 0 && is_hex8_at(line, 2) && line.size() > 10 && line[10] == ':';
    if (at_offset && (line.compare(10, 15, ": Compile Unit:") == 0 ||
                      line.compare(10, 12, ": Type Unit:") == 0)) {
      flush();
      // The unit's header line gives the base for the offsets below it, but stays out of the body,
      // as it tells where the unit lies.
      start = std::stoull(line.substr(2, 8), nullptr, 16);
      size_t s = line.find(signature);
      // A type unit has its key in the header line; a compile unit gets one only when its dwo_id
      // attribute is met below.
      if (line.compare(10, 12, ": Type Unit:") == 0 && s != std::string::npos)
        key = "TU " + line.substr(s + signature.size(), 16);
      continue;
    }
    size_t id = line.find(dwo_id);
    if (id != std::string::npos && key.empty()) {
      size_t from = id + dwo_id.size();
      key = "CU " + line.substr(from, line.find(')', from) - from);
    }
    std::string normal = line;
    if (at_offset) rebase_hex8(&normal, 2, start);
    for (const char* form : reference_forms) {
      size_t at = normal.find(form);
      if (at == std::string::npos) continue;
      at += strlen(form);
      // A reference not printed as eight hex digits is left as it is.
      if (!is_hex8_at(normal, at)) continue;
      rebase_hex8(&normal, at, start);
      // Cuts all that follows the digits, the closing parenthesis included.
      if (drop_reference_names) normal.erase(at + 8);
    }
    body += normal + "\n";
  }
  // No heading follows the last unit, so it is filed here.
  flush();
  return units;
}

uint64_t hex_value(const std::string& text) { return std::stoull(text, nullptr, 16); }

std::string first_difference(const std::string& a, const std::string& b) {
  std::vector<std::string> la = lines_of(a), lb = lines_of(b);
  for (size_t i = 0; i < la.size() || i < lb.size(); ++i) {
    // The shorter text reads as "<end>" past its last line, so a missing tail counts as a
    // difference.
    std::string x = i < la.size() ? la[i] : "<end>", y = i < lb.size() ? lb[i] : "<end>";
    if (x != y) return "line " + std::to_string(i) + ":\n  " + x + "\n  " + y;
  }
  return "";
}

std::vector<Header> headers_of(const std::string& f) {
  std::vector<Header> headers;
  // Offsets are those of a 32-bit ELF file, with section headers of 40 bytes. The null header at
  // index 0 is kept, so positions in the result are section indexes.
  uint32_t shoff = get32(f, 32), count = get16(f, 48), shstrndx = get16(f, 50);
  uint32_t names = get32(f, shoff + 40 * shstrndx + 16);
  for (uint32_t i = 0; i < count; ++i) {
    size_t h = shoff + 40 * i;
    headers.push_back({f.c_str() + names + get32(f, h), get32(f, h + 4), get32(f, h + 16),
                       get32(f, h + 20), get32(f, h + 32)});
  }
  return headers;
}

// The result points into HEADERS, which must outlive it unchanged; the first of several equal
// names is found.
const Header* header(const std::vector<Header>& headers, const std::string& name) {
  for (const Header& h : headers)
    if (h.name == name) return &h;
  return nullptr;
}

std::string section_bytes(const std::string& file_bytes, const std::string& name) {
  std::vector<Header> headers = headers_of(file_bytes);
  const Header* h = header(headers, name);
  return h == nullptr ? std::string() : file_bytes.substr(h->offset, h->size);
}

Index read_index(const std::string& package, const std::string& section) {
  Index index;
  std::string x = section_bytes(read_bytes(package), section);
  if (x.empty()) return index;
  uint32_t columns = get32(x, 4), units = get32(x, 8);
  index.count = units;
  index.slots = get32(x, 12);
  // After the 16-byte header come 8 bytes of signature and 4 of row number per slot, then the
  // kinds, the offsets and the sizes. With 16 slots, 4 columns and 1 unit these last three start
  // at 208, 224 and 240.
  size_t kinds = 16 + 12 * size_t{index.slots};
  size_t offsets = kinds + 4 * columns, sizes = offsets + 4 * size_t{units} * columns;
  for (uint32_t c = 0; c < columns; ++c) index.kinds.push_back(get32(x, kinds + 4 * c));
  for (uint32_t slot = 0; slot < index.slots; ++slot) {
    uint32_t row = get32(x, 16 + 8 * size_t{index.slots} + 4 * slot);
    // Rows count from 1; 0 marks an empty slot.
    if (row == 0) continue;
    auto& unit = index.units[get64(x, 16 + 8 * slot)];
    for (uint32_t c = 0; c < columns; ++c) {
      // Both tables run row by row: row 2, column 1 of 4 columns lies at 4 * (1 * 4 + 1) = 20.
      size_t cell = 4 * (size_t{row - 1} * columns + c);
      unit[index.kinds[c]] = {get32(x, offsets + cell), get32(x, sizes + cell)};
    }
  }
  return index;
}

}  // namespace varn_test
