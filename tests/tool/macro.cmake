# A C program of two units that share a header, compiled with -g3, so that
# each .dwo holds a macro section for its unit and one for each header.  The
# objects are compiled in fixtures/macro-program/ with relative names, so
# that the skeleton units name <source>.dwo there, and linked into prog.
find_program(BUND_GCC gcc REQUIRED)

set(macro_dir ${BUND_TEST_OUT_DIR}/macro-program)
file(MAKE_DIRECTORY ${macro_dir})
set(macro_flags -m32 -g3 -gdwarf-4 -gsplit-dwarf)
add_custom_command(
  OUTPUT ${macro_dir}/prog ${macro_dir}/macro_main.dwo ${macro_dir}/macro_helper.dwo
  COMMAND ${BUND_GCC} ${macro_flags} -c ${BUND_TEST_DATA_DIR}/macro_main.c -o macro_main.o
  COMMAND ${BUND_GCC} ${macro_flags} -c ${BUND_TEST_DATA_DIR}/macro_helper.c -o macro_helper.o
  COMMAND ${BUND_GCC} -m32 macro_main.o macro_helper.o -o prog
  DEPENDS ${BUND_TEST_DATA_DIR}/macro_main.c ${BUND_TEST_DATA_DIR}/macro_helper.c
          ${BUND_TEST_DATA_DIR}/macro_shared.h
  WORKING_DIRECTORY ${macro_dir}
  COMMENT "Building the -g3 sample program for the macro tests"
  VERBATIM)
add_custom_target(macro_fixtures DEPENDS ${macro_dir}/prog)
add_dependencies(tool_tests macro_fixtures)
