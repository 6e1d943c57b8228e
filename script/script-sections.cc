// The SECTIONS machinery: elements of a SECTIONS clause, output-section and
// input-section statements, memory regions and the clause state.
#include "script/script-sections.h"

#include "core/diagnostics.h"

namespace varn {

void Sections_element::set_memory_region(Memory_region*, bool) {
  report_error(_("Attempt to set a memory region for a non-output section"));
}

// The clause owns everything its parses made: the elements (each
// output-section statement its own statements), the regions and the PHDRS
// entries.
Sections_clause::~Sections_clause() {
  if (elements_)
    for (Sections_element* element : *elements_) delete element;
  if (memory_regions_)
    for (Memory_region* region : *memory_regions_) delete region;
  if (phdrs_elements_)
    for (Phdrs_element* phdrs : *phdrs_elements_) delete phdrs;
}

}  // namespace varn
