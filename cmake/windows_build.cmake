# What the Windows build takes from the build machine: the header-only JSON
# library and GoogleTest's sources, both built with the cross compiler.
set(TALLYJOT_DESKTOP OFF CACHE BOOL "" FORCE)

set(TALLYJOT_HOST_JSON_HEADERS /usr/include/nlohmann CACHE PATH "nlohmann/json headers of the build machine")
# Copied on their own, so that no other header of the build machine is seen.
file(COPY ${TALLYJOT_HOST_JSON_HEADERS} DESTINATION ${CMAKE_BINARY_DIR}/host_headers)
add_library(tallyjot_nlohmann_json INTERFACE)
target_include_directories(tallyjot_nlohmann_json SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/host_headers)
add_library(nlohmann_json::nlohmann_json ALIAS tallyjot_nlohmann_json)

if(TALLYJOT_TESTS)
  set(TALLYJOT_GOOGLETEST_SOURCES /usr/src/googletest CACHE PATH "GoogleTest sources (Debian's googletest)")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  # Its project defines the GTest:: names the tests link.
  add_subdirectory(${TALLYJOT_GOOGLETEST_SOURCES} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()
