// The option registry: descriptors by long name and by short name, and in
// registration order for the help text.
#include <string>
#include <unordered_map>

#include "core/varn.h"
#include "options/options.h"

namespace varn {
namespace options {

bool option_registration_open;

namespace {

constexpr Check_site short_name_range_site{"options/registry.cc", 86, "register_option"};
constexpr Check_site short_name_free_site{"options/registry.cc", 89, "register_option"};

// Created at the first registration.
std::unordered_map<std::string, One_option*>* long_option_map;
One_option* short_option_table[128];

}  // namespace

void register_option(One_option* option) {
  option_help_order.push_back(option);
  if (long_option_map == nullptr)
    long_option_map = new std::unordered_map<std::string, One_option*>;
  // A later registration of a name wins.
  if (!option->long_name.empty()) (*long_option_map)[option->long_name] = option;
  signed char short_name = static_cast<signed char>(option->short_name);
  VARN_CHECK(short_name >= 0, short_name_range_site);
  if (short_name == 0) return;
  VARN_CHECK(short_option_table[short_name] == nullptr, short_name_free_site);
  short_option_table[short_name] = option;
}

}  // namespace options
}  // namespace varn
