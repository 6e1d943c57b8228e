# Split-DWARF objects for the package tests, compiled from the sample program
# tests/data/pkg_*.cc in several variants; each variant goes to its own
# directory fixtures/pkg/<variant>/ as <source>.o and <source>.dwo.
find_program(BUND_GXX g++ REQUIRED)
find_program(BUND_CLANGXX clang++ REQUIRED)

set(pkg_sources pkg_main pkg_shapes pkg_names)
set(pkg_fixture_outputs)

# pkg_variant(NAME COMPILER FLAGS...)
function(pkg_variant name compiler)
  set(dir ${BUND_TEST_OUT_DIR}/pkg/${name})
  file(MAKE_DIRECTORY ${dir})
  set(outputs)
  foreach(source ${pkg_sources})
    add_custom_command(
      OUTPUT ${dir}/${source}.o ${dir}/${source}.dwo
      COMMAND ${compiler} ${ARGN} -c ${BUND_TEST_DATA_DIR}/${source}.cc -o ${dir}/${source}.o
      DEPENDS ${BUND_TEST_DATA_DIR}/${source}.cc ${BUND_TEST_DATA_DIR}/pkg_shapes.h
      WORKING_DIRECTORY ${dir}
      COMMENT "Compiling the ${name} variant of ${source}.cc"
      VERBATIM)
    list(APPEND outputs ${dir}/${source}.o ${dir}/${source}.dwo)
  endforeach()
  set(pkg_fixture_outputs ${pkg_fixture_outputs} ${outputs} PARENT_SCOPE)
endfunction()

set(gxx32 ${BUND_GXX} -m32 -gdwarf-4 -gsplit-dwarf)
set(clang32 ${BUND_CLANGXX} --target=i386-linux-gnu -gdwarf-4 -gsplit-dwarf)
pkg_variant(plain ${gxx32})
pkg_variant(types ${gxx32} -fdebug-types-section)
pkg_variant(o2 ${gxx32} -O2 -fdebug-types-section)
pkg_variant(zlib ${gxx32} -fdebug-types-section -gz=zlib)
pkg_variant(zlib-gnu ${gxx32} -gz=zlib-gnu)
pkg_variant(clang ${clang32})
pkg_variant(clang-types ${clang32} -O2 -fdebug-types-section)
# What both compilers make for plain -g -gsplit-dwarf: DWARF 5 split units.
pkg_variant(dwarf5 ${BUND_GXX} -m32 -g -gsplit-dwarf)
pkg_variant(clang-dwarf5 ${BUND_CLANGXX} --target=i386-linux-gnu -g -gsplit-dwarf)
# Macro information: a .debug_macro.dwo section for the unit, then one for
# each header.
pkg_variant(macro ${gxx32} -g3)

add_custom_target(pkg_fixtures DEPENDS ${pkg_fixture_outputs})
add_dependencies(tool_tests pkg_fixtures)
