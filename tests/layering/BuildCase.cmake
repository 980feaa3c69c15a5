# Builds one layering case (tests/layering/CMakeLists.txt) and judges the compiler's answer:
# EXPECT "compiles", or "is not found" (the build fails because HEADER is not on the path).
execute_process(
  COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${CASE} --config ${CONFIG}
  OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
string(REPLACE "." "\\." header_pattern "${HEADER}")
if(EXPECT STREQUAL "compiles")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${HEADER} should compile here and does not:\n${output}")
  endif()
elseif(status EQUAL 0)
  message(FATAL_ERROR "${HEADER} compiled, but this folder may not include it")
elseif(NOT output MATCHES "${header_pattern}[:']* (No such file or directory|file not found)")
  message(FATAL_ERROR "the build failed, but not because ${HEADER} is out of reach:\n${output}")
endif()
