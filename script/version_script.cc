// Version scripts and dynamic lists: the trees the grammar builds and the
// lookup of a symbol's version.
#include "script/version_script.h"

namespace varn {

Version_script_info::~Version_script_info() {
  for (Version_dependency_list* list : dependency_lists_) delete list;
  for (Version_expression_list* list : expression_lists_) delete list;
  for (Version_tree* tree : version_trees_) delete tree;
  for (Exact* exact : exact_) delete exact;
}

}  // namespace varn
