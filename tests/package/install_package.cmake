# Installs a build tree into a fresh prefix, as a user installs the package:
#   cmake -DBUILD_DIR=<build tree> -DPREFIX=<prefix> -P install_package.cmake
foreach(variable BUILD_DIR PREFIX)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "install_package.cmake: ${variable} is not given")
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
