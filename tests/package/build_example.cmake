# Configures and builds one program of examples/ against an installed
# package with a fresh CMake in a fresh binary folder, as a user would:
#   cmake -DSOURCE_DIR=<example> -DBINARY_DIR=<folder> -DPREFIX=<install prefix>
#         -DGENERATOR=<generator> -DLANGUAGE=<CXX|C|Fortran> [-DCOMPILER=<path>]
#         [-DBUILD_TYPE=<type>] [-DFLAGS=<compile flags>] [-DLINKER_FLAGS=<flags>]
#         [-DPION_SOURCE_DIR=<source tree, for a consumer that takes it in as a subproject>]
#         -P build_example.cmake
foreach(variable SOURCE_DIR BINARY_DIR PREFIX GENERATOR LANGUAGE)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "build_example.cmake: ${variable} is not given")
  endif()
endforeach()
file(REMOVE_RECURSE ${BINARY_DIR})
set(arguments -S ${SOURCE_DIR} -B ${BINARY_DIR} -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${PREFIX} -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
    "-DCMAKE_${LANGUAGE}_FLAGS=${FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}")
if(PION_SOURCE_DIR)
  list(APPEND arguments -DPION_SOURCE_DIR=${PION_SOURCE_DIR})
endif()
if(COMPILER)
  list(APPEND arguments -DCMAKE_${LANGUAGE}_COMPILER=${COMPILER})
endif()
execute_process(COMMAND ${CMAKE_COMMAND} ${arguments} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "configuring ${SOURCE_DIR} failed: ${result}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY_DIR} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "building ${SOURCE_DIR} failed: ${result}")
endif()
