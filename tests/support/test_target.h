// A 32-bit little-endian target for tests only: the program itself never
// records one.  Its output sections are plain ones, its code fill is 0x90.
#pragma once

#include <string>

#include "core/target.h"
#include "output/output.h"

namespace varn_test {

inline const varn::Target_info test_target_info = {32,     false,  3,      4,     false,
                                                   0x1000, 0x1000, 0xff02, 0xff03};

class Test_target : public varn::Sized_target<32, false> {
 public:
  Test_target() : varn::Sized_target<32, false>(&test_target_info) {}

  // The sections the target made, in order (not owned).
  std::vector<varn::Output_section*> made;
  std::vector<varn::Output_section*> notified;

 protected:
  std::string do_code_fill(size_t length) const override { return std::string(length, '\x90'); }
  varn::Output_section* do_make_output_section(const char* name, uint32_t type,
                                               uint64_t flags) override {
    auto* section = new varn::Output_section(name, flags);
    section->set_type(type);
    made.push_back(section);
    return section;
  }
  void do_new_output_section(varn::Output_section* section) override {
    notified.push_back(section);
  }
  unsigned int do_reloc_symbol_index(uint64_t r_info, unsigned int) const override {
    return static_cast<unsigned int>(r_info >> 8);
  }
};

}  // namespace varn_test
