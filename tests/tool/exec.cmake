# Linked 32-bit programs for the executable tests, built from the sample
# sources tests/data/exec_*.cc in several variants.  Each variant is compiled
# in its own directory fixtures/exec/<variant>/ with relative names, so that
# the skeleton units name <source>.dwo relative to that directory, and then
# linked into fixtures/exec/<variant>/prog by the compiler driver.
find_program(BUND_GXX g++ REQUIRED)

set(exec_sources exec_main exec_ledger exec_names)
set(exec_fixture_outputs)

# exec_variant(NAME FLAGS...): FLAGS go to both compiling and linking.
function(exec_variant name)
  set(dir ${BUND_TEST_OUT_DIR}/exec/${name})
  file(MAKE_DIRECTORY ${dir})
  set(commands)
  set(objects)
  set(outputs ${dir}/prog)
  set(depends ${BUND_TEST_DATA_DIR}/exec_stock.h)
  foreach(source ${exec_sources})
    list(APPEND commands COMMAND ${BUND_GXX} -m32 ${ARGN} -c ${BUND_TEST_DATA_DIR}/${source}.cc
         -o ${source}.o)
    list(APPEND objects ${source}.o)
    list(APPEND outputs ${dir}/${source}.o)
    if(NOT name STREQUAL "nodebug")
      list(APPEND outputs ${dir}/${source}.dwo)
    endif()
    list(APPEND depends ${BUND_TEST_DATA_DIR}/${source}.cc)
  endforeach()
  add_custom_command(
    OUTPUT ${outputs}
    ${commands}
    COMMAND ${BUND_GXX} -m32 ${ARGN} ${objects} -o prog
    DEPENDS ${depends}
    WORKING_DIRECTORY ${dir}
    COMMENT "Building the ${name} variant of the sample program for the executable tests"
    VERBATIM)
  set(exec_fixture_outputs ${exec_fixture_outputs} ${outputs} PARENT_SCOPE)
endfunction()

set(exec_split -gdwarf-4 -gsplit-dwarf)
exec_variant(plain ${exec_split})
exec_variant(types ${exec_split} -fdebug-types-section)
# The executable's own debug sections compressed in both forms.
exec_variant(zlib_gnu ${exec_split} -fdebug-types-section -gz=zlib-gnu)
exec_variant(zlib ${exec_split} -gz=zlib)
# No debugging information at all.
exec_variant(nodebug)
# DWARF 5 skeleton units, as plain -g -gsplit-dwarf makes them.
exec_variant(dwarf5 -g -gsplit-dwarf)

# A program compiled in two subdirectories, as recursive and CMake builds
# do, and linked in the directory above them: each skeleton names its .dwo
# file relative to the directory its unit was compiled in.
set(subdirs_dir ${BUND_TEST_OUT_DIR}/exec/subdirs)
file(MAKE_DIRECTORY ${subdirs_dir}/app/core ${subdirs_dir}/app/names)
add_custom_command(
  OUTPUT ${subdirs_dir}/app/prog ${subdirs_dir}/app/core/exec_main.dwo
         ${subdirs_dir}/app/core/exec_ledger.dwo ${subdirs_dir}/app/names/exec_names.dwo
  COMMAND ${BUND_GXX} -m32 ${exec_split} -c ${BUND_TEST_DATA_DIR}/exec_main.cc -o exec_main.o
  COMMAND ${BUND_GXX} -m32 ${exec_split} -c ${BUND_TEST_DATA_DIR}/exec_ledger.cc -o exec_ledger.o
  COMMAND ${CMAKE_COMMAND} -E chdir ../names ${BUND_GXX} -m32 ${exec_split} -c
          ${BUND_TEST_DATA_DIR}/exec_names.cc -o exec_names.o
  COMMAND ${CMAKE_COMMAND} -E chdir .. ${BUND_GXX} -m32 core/exec_main.o core/exec_ledger.o
          names/exec_names.o -o prog
  DEPENDS ${BUND_TEST_DATA_DIR}/exec_main.cc ${BUND_TEST_DATA_DIR}/exec_ledger.cc
          ${BUND_TEST_DATA_DIR}/exec_names.cc ${BUND_TEST_DATA_DIR}/exec_stock.h
  WORKING_DIRECTORY ${subdirs_dir}/app/core
  COMMENT "Building the sample program in two subdirectories"
  VERBATIM)
list(APPEND exec_fixture_outputs ${subdirs_dir}/app/prog)

add_custom_target(exec_fixtures DEPENDS ${exec_fixture_outputs})
add_dependencies(tool_tests exec_fixtures)
