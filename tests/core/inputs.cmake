# Objects that the input-object tests read, compiled from tests/data/inputs
# by the machine's compilers: split-DWARF objects in 32-bit mode, plain and
# with both forms of compressed sections, and two that the tool refuses
# (64-bit and big-endian).
find_program(BUND_GXX g++ REQUIRED)
find_program(BUND_CLANGXX clang++ REQUIRED)

set(input_fixture_dir ${BUND_TEST_OUT_DIR}/inputs)
file(MAKE_DIRECTORY ${input_fixture_dir})
set(input_fixture_source ${BUND_TEST_DATA_DIR}/inputs/shapes.cc)
set(input_fixture_outputs)

function(add_input_fixture name compiler)
  set(object ${input_fixture_dir}/${name}.o)
  add_custom_command(
    OUTPUT ${object} ${input_fixture_dir}/${name}.dwo
    COMMAND ${compiler} ${ARGN} -c ${input_fixture_source} -o ${object}
    DEPENDS ${input_fixture_source}
    COMMENT "Compiling input fixture ${name}"
    VERBATIM)
  set(input_fixture_outputs ${input_fixture_outputs} ${object} ${input_fixture_dir}/${name}.dwo
      PARENT_SCOPE)
endfunction()

set(gcc_split -m32 -gdwarf-4 -gsplit-dwarf -fdebug-types-section)
add_input_fixture(gcc ${BUND_GXX} ${gcc_split})
add_input_fixture(gcc_zlib ${BUND_GXX} ${gcc_split} -gz=zlib)
add_input_fixture(gcc_zlib_gnu ${BUND_GXX} ${gcc_split} -gz=zlib-gnu)
add_input_fixture(clang ${BUND_CLANGXX} --target=i386-linux-gnu -gdwarf-4 -gsplit-dwarf)
add_input_fixture(clang_zlib ${BUND_CLANGXX} --target=i386-linux-gnu -gdwarf-4 -gsplit-dwarf
                  -gz=zlib)
add_input_fixture(elf64 ${BUND_GXX} -gdwarf-4 -gsplit-dwarf)
add_input_fixture(big_endian ${BUND_CLANGXX} --target=powerpc-linux-gnu -gdwarf-4 -gsplit-dwarf)

add_custom_target(core_input_fixtures DEPENDS ${input_fixture_outputs})
add_dependencies(core_tests core_input_fixtures)
