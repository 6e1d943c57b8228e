// Version scripts and dynamic lists: the trees the grammar builds and the
// lookup of a symbol's version.
#include "script/version_script.h"

#include <fnmatch.h>

#include <cstdlib>
#include <cstring>

#include "core/diagnostics.h"
#include "core/varn.h"
#include "demangle/demangle.h"

namespace varn {

namespace {

constexpr Check_site get_symbol_version_site{"script/script.cc", 2279, "get_symbol_version"};
constexpr Check_site get_name_to_match_site{"script/script.cc", 2226, "get_name_to_match"};

// The names of one symbol to compare, per language, each made once and
// only when a table or a pattern of that language asks for it.
class Names_to_match {
 public:
  explicit Names_to_match(const char* symbol_name) : symbol_name_(symbol_name) {}
  ~Names_to_match() {
    free(cxx_name_);
    free(java_name_);
  }
  Names_to_match(const Names_to_match&) = delete;
  Names_to_match& operator=(const Names_to_match&) = delete;

  // The name LANGUAGE compares, or null when there is none (no symbol name,
  // or it does not demangle).
  const char* get(int language) {
    switch (language) {
      case Version_script_info::LANGUAGE_C:
        return symbol_name_;
      case Version_script_info::LANGUAGE_CXX:
        return demangled(&cxx_name_, &cxx_done_, DEMANGLE_OPT_PARAMETERS | DEMANGLE_OPT_QUALIFIERS);
      case Version_script_info::LANGUAGE_JAVA:
        return demangled(&java_name_, &java_done_,
                         DEMANGLE_OPT_PARAMETERS | DEMANGLE_OPT_QUALIFIERS | DEMANGLE_OPT_JAVA);
    }
    check_failed<get_name_to_match_site>();
  }

 private:
  const char* demangled(char** name, bool* done, int options) {
    if (!*done) {
      *done = true;
      if (symbol_name_ != nullptr) *name = symbol_demangle(symbol_name_, options);
    }
    return *name;
  }

  const char* symbol_name_;
  char* cxx_name_ = nullptr;
  char* java_name_ = nullptr;
  bool cxx_done_ = false;
  bool java_done_ = false;
};

// A pattern without wildcards matches only itself, so it can go into the
// exact-name table.
bool has_wildcard(const std::string& pattern) {
  return pattern.find_first_of("*?[") != std::string::npos;
}

}  // namespace

Version_script_info::~Version_script_info() {
  for (Version_dependency_list* list : dependency_lists_) delete list;
  for (Version_expression_list* list : expression_lists_) delete list;
  for (Version_tree* tree : version_trees_) delete tree;
  for (Exact* exact : exact_) delete exact;
}

Version_tree* Version_script_info::new_version_tree(const Version_expression_list* global,
                                                    const Version_expression_list* local) {
  Version_tree* tree = new Version_tree;
  tree->global = global;
  tree->local = local;
  version_trees_.push_back(tree);
  return tree;
}

Version_expression_list* Version_script_info::add_version_expression(Version_expression_list* list,
                                                                     const char* pattern,
                                                                     size_t length, int language,
                                                                     bool exact_match) {
  if (list == nullptr) {
    list = new Version_expression_list;
    expression_lists_.push_back(list);
  }
  list->expressions.emplace_back(std::string(pattern, length), language, exact_match);
  return list;
}

Version_dependency_list* Version_script_info::add_version_dependency(Version_dependency_list* list,
                                                                     const char* name,
                                                                     size_t length) {
  if (list == nullptr) {
    list = new Version_dependency_list;
    dependency_lists_.push_back(list);
  }
  list->dependencies.emplace_back(name, length);
  return list;
}

void Version_script_info::register_version_node(const char* tag, size_t length, Version_tree* tree,
                                                const Version_dependency_list* dependencies) {
  tree->dependencies = dependencies;
  if (tag != nullptr) tree->tag.assign(tag, length);
}

// The lookup structures, built once:
// - a quoted pattern, or one without wildcards, is an exact name of its
//   language.  When two versions name it, the first stands (a global entry
//   beats a local one) and the other is kept as the ambiguity to warn of;
// - the C pattern "*" is the catch-all: the default version (again the
//   first, a global one beating a local one);
// - every other pattern goes to the glob list in script order, each version
//   with its global patterns before its local ones.  The lookup walks the
//   list backwards, so the last-listed pattern that matches wins.
void Version_script_info::finalize() {
  if (is_finalized_) return;
  for (const Version_tree* tree : version_trees_) {
    for (int pass = 0; pass < 2; ++pass) {
      bool is_global = pass == 0;
      const Version_expression_list* list = is_global ? tree->global : tree->local;
      if (list == nullptr) continue;
      for (const Version_expression& expression : list->expressions) {
        bool known_language =
            expression.language >= LANGUAGE_C && expression.language <= LANGUAGE_JAVA;
        if (known_language && (expression.exact_match || !has_wildcard(expression.pattern))) {
          add_exact_name(expression, tree, is_global);
        } else if (expression.pattern == "*" && expression.language == LANGUAGE_C) {
          if (default_version_ == nullptr || (is_global && !default_is_global_)) {
            default_version_ = tree;
            default_is_global_ = is_global;
          }
        } else {
          globs_.push_back(Glob{&expression, tree, is_global});
        }
      }
    }
  }
  is_finalized_ = true;
}

void Version_script_info::add_exact_name(const Version_expression& expression,
                                         const Version_tree* tree, bool is_global) {
  int language = expression.language;
  if (exact_[language] == nullptr) exact_[language] = new Exact;
  auto inserted = exact_[language]->emplace(
      expression.pattern, Version_tree_match{tree, is_global, &expression, nullptr});
  if (inserted.second) return;
  Version_tree_match& match = inserted.first->second;
  if (match.real == tree) {
    // Global and local in one version: global.
    if (is_global && !match.is_global) {
      match.is_global = true;
      match.expression = &expression;
    }
    return;
  }
  if (is_global && !match.is_global) {
    match.ambiguous = match.real;
    match.real = tree;
    match.is_global = true;
    match.expression = &expression;
  } else if (match.ambiguous == nullptr) {
    match.ambiguous = tree;
  }
}

bool Version_script_info::get_symbol_version(const char* symbol_name, std::string* version,
                                             bool* is_global) const {
  VARN_CHECK(is_finalized_, get_symbol_version_site);
  Names_to_match names(symbol_name);

  for (int language = LANGUAGE_C; language <= LANGUAGE_JAVA; ++language) {
    const Exact* exact = exact_[language];
    if (exact == nullptr) continue;
    const char* name = names.get(language);
    if (name == nullptr) {
      if (language == LANGUAGE_JAVA) break;
      continue;
    }
    auto found = exact->find(name);
    if (found == exact->end()) continue;
    const Version_tree_match& match = found->second;
    if (match.ambiguous != nullptr)
      report_warning(_("using '%s' as version for '%s' which is also named in version '%s' in "
                       "script"),
                     match.real->tag.c_str(), name, match.ambiguous->tag.c_str());
    if (version != nullptr) *version = match.real->tag;
    *is_global = match.is_global;
    if (match.is_global) match.expression->matched = true;
    return true;
  }

  for (auto glob = globs_.rbegin(); glob != globs_.rend(); ++glob) {
    const char* name = names.get(glob->expression->language);
    if (name == nullptr || fnmatch(glob->expression->pattern.c_str(), name, FNM_NOESCAPE) != 0)
      continue;
    if (version != nullptr) *version = glob->version->tag;
    *is_global = glob->is_global;
    return true;
  }

  if (default_version_ == nullptr) return false;
  if (version != nullptr) *version = default_version_->tag;
  *is_global = default_is_global_;
  return true;
}

bool Version_script_info::symbol_is_local(const char* symbol_name) const {
  bool is_global = false;
  return get_symbol_version(symbol_name, nullptr, &is_global) && !is_global;
}

}  // namespace varn
