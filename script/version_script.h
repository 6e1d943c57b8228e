// Version scripts and dynamic lists: version trees with their global and
// local patterns (in C, C++ or Java spelling) and dependencies, and the
// lookup that tells which version a symbol name gets and whether it is
// global there.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace varn {

// One pattern of a version script.
struct Version_expression {
  Version_expression(std::string pattern_text, int language_code, bool is_exact)
      : pattern(std::move(pattern_text)), language(language_code), exact_match(is_exact) {}

  std::string pattern;
  int language;  // Version_script_info::Language
  // The pattern came quoted and is compared literally.
  bool exact_match;
  // A global exact entry made from it has been used.
  mutable bool matched = false;
};

struct Version_expression_list {
  std::vector<Version_expression> expressions;
};

struct Version_dependency_list {
  std::vector<std::string> dependencies;
};

// One version: its tag (empty for the anonymous version), its patterns and
// the versions it depends on.
struct Version_tree {
  std::string tag;
  const Version_expression_list* global = nullptr;
  const Version_expression_list* local = nullptr;
  const Version_dependency_list* dependencies = nullptr;
};

// The version-script information of one script state; it owns every list
// and tree made for it.
class Version_script_info {
 public:
  enum Language { LANGUAGE_C = 0, LANGUAGE_CXX = 1, LANGUAGE_JAVA = 2 };

  Version_script_info() = default;
  ~Version_script_info();
  Version_script_info(const Version_script_info&) = delete;
  Version_script_info& operator=(const Version_script_info&) = delete;

  // A new tree with an empty tag and no dependencies, appended to the trees.
  Version_tree* new_version_tree(const Version_expression_list* global,
                                 const Version_expression_list* local);
  // Appends a copy of PATTERN (LENGTH bytes) to LIST, made when null.
  Version_expression_list* add_version_expression(Version_expression_list* list,
                                                  const char* pattern, size_t length, int language,
                                                  bool exact_match);
  // Appends a copy of the version name to LIST, made when null.
  Version_dependency_list* add_version_dependency(Version_dependency_list* list, const char* name,
                                                  size_t length);
  // Names TREE (when TAG is given) and gives it DEPENDENCIES.
  void register_version_node(const char* tag, size_t length, Version_tree* tree,
                             const Version_dependency_list* dependencies);

  const std::vector<Version_tree*>& version_trees() const { return version_trees_; }

  // Builds the lookup structures from the trees; later VERSION clauses are
  // refused once this has run.
  void finalize();
  bool is_finalized() const { return is_finalized_; }

  // The version that SYMBOL_NAME (may be null) gets and whether it is global
  // there; false, leaving the outputs untouched, when nothing names it.
  bool get_symbol_version(const char* symbol_name, std::string* version, bool* is_global) const;
  // Whether the script knows NAME and does not make it global.
  bool symbol_is_local(const char* symbol_name) const;

 private:
  // What an exact name maps to.
  struct Version_tree_match {
    const Version_tree* real;
    bool is_global;
    const Version_expression* expression;
    // A second version that names the same symbol, or null.
    const Version_tree* ambiguous;
  };
  using Exact = std::unordered_map<std::string, Version_tree_match>;
  struct Glob {
    const Version_expression* expression;
    const Version_tree* version;
    bool is_global;
  };

  // Enters EXPRESSION of TREE in its language's exact-name table.
  void add_exact_name(const Version_expression& expression, const Version_tree* tree,
                      bool is_global);

  std::vector<Version_dependency_list*> dependency_lists_;
  std::vector<Version_expression_list*> expression_lists_;
  std::vector<Version_tree*> version_trees_;
  Exact* exact_[3] = {nullptr, nullptr, nullptr};
  std::vector<Glob> globs_;
  const Version_tree* default_version_ = nullptr;
  bool default_is_global_ = false;
  bool is_finalized_ = false;
};

}  // namespace varn
