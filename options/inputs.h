// The inputs named to the linker: their settings, the list of them with its
// groups and libraries, and the command-line record that the option handlers
// fill.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

namespace varn {

class General_options;
class Input_group;
class Input_library;

// The input format named by a format text: 0 elf, 1 binary.  Any other text
// is reported and taken as elf.
int parse_input_format(const char* text);

// The per-input settings taken from an option record where an input is named.
struct Input_file_settings {
  explicit Input_file_settings(const General_options& options);

  unsigned char as_needed;
  unsigned char bdynamic;
  int input_format;  // 0 elf, 1 binary
  unsigned char whole_archive;
  int incremental_disposition;
};

// One named input file.
struct Input_file_spec {
  // An empty spec with the default settings, as groups and libraries carry.
  Input_file_spec();
  // Kinds: 0 a file used as named, 1 a library name given to -l, 2 a file
  // name given to -l after ':', searched for in the library directories.
  Input_file_spec(std::string file_name, uint32_t file_kind, std::string extra_search,
                  bool symbols_only, const Input_file_settings& file_settings)
      : name(std::move(file_name)),
        kind(file_kind),
        extra_search_path(std::move(extra_search)),
        just_symbols(symbols_only),
        settings(file_settings) {}

  std::string name;
  uint32_t kind;
  std::string extra_search_path;
  unsigned char just_symbols;
  Input_file_settings settings;
  uint32_t serial_number = 0;  // given by the input list when the file is added
};

// What a script records about the inputs it names; nothing made here has one.
struct Script_info;

// One element of an input list: a file, a group or a library.  A group or a
// library is owned by its argument.
class Input_argument {
 public:
  explicit Input_argument(const Input_file_spec& file);
  explicit Input_argument(std::unique_ptr<Input_group> group);
  explicit Input_argument(std::unique_ptr<Input_library> library);
  ~Input_argument();
  Input_argument(Input_argument&&) noexcept;
  Input_argument& operator=(Input_argument&&) = delete;

  bool is_file() const { return is_file_; }
  bool is_group() const { return group_ != nullptr; }
  bool is_library() const { return library_ != nullptr; }
  const Input_file_spec& file() const { return file_; }
  Input_file_spec& file() { return file_; }
  Input_group* group() const { return group_.get(); }
  Input_library* library() const { return library_.get(); }
  Script_info* script_info() const { return script_info_; }
  void set_script_info(Script_info* info) { script_info_ = info; }

 private:
  bool is_file_;
  Input_file_spec file_;
  std::unique_ptr<Input_group> group_;
  std::unique_ptr<Input_library> library_;
  Script_info* script_info_ = nullptr;
};

// The elements of a list stay where they are as the list grows, so a
// reference to one stays valid.
using Input_argument_sequence = std::deque<Input_argument>;

class Input_group {
 public:
  Input_argument_sequence& members() { return members_; }
  const Input_argument_sequence& members() const { return members_; }

 private:
  Input_argument_sequence members_;
};

class Input_library {
 public:
  explicit Input_library(const Input_file_settings& settings) : settings_(settings) {}

  Input_argument_sequence& members() { return members_; }
  const Input_argument_sequence& members() const { return members_; }
  const Input_file_settings& settings() const { return settings_; }

 private:
  Input_argument_sequence members_;
  Input_file_settings settings_;
};

// The inputs of a run, in order, with the group or library that is open.
class Input_argument_list {
 public:
  // Numbers SPEC with the next serial number and appends it to the open
  // group or library, or to the list itself.
  Input_argument& add_file(Input_file_spec& spec);

  // Appends an empty group and opens it; groups nest in nothing.
  void open_group();
  void close_group();
  // Appends an empty library with SETTINGS and opens it; libraries nest in
  // nothing.
  void open_library(const Input_file_settings& settings);
  void close_library();

  bool in_group() const { return in_group_; }
  bool in_library() const { return in_library_; }
  uint32_t file_count() const { return file_count_; }
  const Input_argument_sequence& arguments() const { return arguments_; }

 private:
  Input_argument_sequence arguments_;
  bool in_group_ = false;
  bool in_library_ = false;
  uint32_t file_count_ = 0;
};

// "Group end without group start", also for the scripts' groups.
[[noreturn]] void report_group_end_without_start();

}  // namespace varn
