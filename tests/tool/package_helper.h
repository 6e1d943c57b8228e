// Readers of packages for the package tool's tests: the independent readers'
// dumps cut into units, and the section headers of a package file.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace varn_test {

// A scratch directory of its own, made empty: BUND_TEST_OUT_DIR/NAME.
std::string scratch_directory(const std::string& name);

// The names of the files in DIR.
std::set<std::string> names_in(const std::string& dir);

// What llvm-dwarfdump prints on standard output for ARGS.
std::string dump(const std::vector<std::string>& args);

std::vector<std::string> lines_of(const std::string& text);

// The signatures of one index as llvm-dwarfdump lists them, in slot order.
std::vector<uint64_t> index_signatures(const std::string& text, const std::string& section);

// Units of a --show-form dump keyed by "CU <dwo_id>" or "TU <signature>",
// with DIE offsets and unit-relative references made relative to the unit,
// so that the same unit reads the same wherever it lies.  With
// DROP_REFERENCE_NAMES the names printed after references are left out.
std::map<std::string, std::string> units_of(const std::string& text, bool drop_reference_names);

uint64_t hex_value(const std::string& text);

// The first line in which two dumps differ, or nothing.
std::string first_difference(const std::string& a, const std::string& b);

// Section headers of a package: name, offset, size.
struct Header {
  std::string name;
  uint32_t type, offset, size, align;
};

std::vector<Header> headers_of(const std::string& file_bytes);

const Header* header(const std::vector<Header>& headers, const std::string& name);

// The bytes of the section NAME of the package FILE_BYTES; empty when it has
// none.
std::string section_bytes(const std::string& file_bytes, const std::string& name);

// One index section read from a package file, by signature: the column
// kinds and, for each unit, its (offset, size) per kind.
struct Index {
  uint32_t count = 0;  // the header's unit count
  uint32_t slots = 0;
  std::vector<uint32_t> kinds;
  std::map<uint64_t, std::map<uint32_t, std::pair<uint32_t, uint32_t>>> units;
};

// The index SECTION of the package file PACKAGE; empty when it has none.
Index read_index(const std::string& package, const std::string& section);

}  // namespace varn_test
