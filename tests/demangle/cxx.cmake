# The sample programs whose symbols and type names the C++ demangler tests
# read, built with each of the machine's C++ compilers; the second holds
# locals of function templates passed on as template arguments.
set(cxx_sample_outputs)
foreach(sample cxx_sample cxx_local_scopes)
  set(source ${BUND_TEST_DATA_DIR}/${sample}.cc)
  foreach(compiler g++ clang++)
    string(REPLACE "+" "x" tag ${compiler})
    set(output ${BUND_TEST_OUT_DIR}/${sample}_${tag})
    add_custom_command(OUTPUT ${output}
      COMMAND ${compiler} -std=c++20 -O0 -o ${output} ${source}
      DEPENDS ${source}
      COMMENT "Building the C++ demangler sample ${sample} with ${compiler}")
    list(APPEND cxx_sample_outputs ${output})
  endforeach()
endforeach()
# Clone suffixes on a variable's name come from link-time optimisation.
set(cxx_clones_source ${BUND_TEST_DATA_DIR}/cxx_clones.cc)
set(cxx_clones_output ${BUND_TEST_OUT_DIR}/cxx_clones_gxx)
add_custom_command(OUTPUT ${cxx_clones_output}
  COMMAND g++ -O2 -flto=auto -flto-partition=max -o ${cxx_clones_output} ${cxx_clones_source}
  DEPENDS ${cxx_clones_source}
  COMMENT "Building the C++ demangler clone sample with g++ and link-time optimisation")
list(APPEND cxx_sample_outputs ${cxx_clones_output})
add_custom_target(cxx_samples DEPENDS ${cxx_sample_outputs})
add_dependencies(demangle_tests cxx_samples)
