# An object whose C++ symbol names the version-script tests read.
find_program(BUND_GXX g++ REQUIRED)

set(symtab_fixture_dir ${BUND_TEST_OUT_DIR}/symtab)
file(MAKE_DIRECTORY ${symtab_fixture_dir})
add_custom_command(
  OUTPUT ${symtab_fixture_dir}/version_names.o
  COMMAND ${BUND_GXX} -m32 -c ${BUND_TEST_DATA_DIR}/version_names.cc
          -o ${symtab_fixture_dir}/version_names.o
  DEPENDS ${BUND_TEST_DATA_DIR}/version_names.cc
  COMMENT "Compiling the version-script fixture version_names.o"
  VERBATIM)
add_custom_target(script_symtab_fixtures DEPENDS ${symtab_fixture_dir}/version_names.o)
add_dependencies(script_tests script_symtab_fixtures)
