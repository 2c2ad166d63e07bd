# The Windows build (preset "win64", toolchain cmake/toolchains/mingw-w64.cmake): the platform layer
# beneath the window, that is the result vocabulary, the async runtime, the digests and random
# bytes (through BCrypt) and the Windows facilities, with their tests run through Wine. The window,
# the page, HTTP and crash reports stay with the GTK/WebKitGTK build.

# Asio and nlohmann/json are header-only: the cross compiler sees them through links to Debian's
# copies, and nothing else of the host's include folder.
set(qs_host_headers ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${qs_host_headers})
foreach(entry asio asio.hpp nlohmann)
  file(CREATE_LINK /usr/include/${entry} ${qs_host_headers}/${entry} SYMBOLIC)
endforeach()
target_include_directories(qs_asio SYSTEM INTERFACE ${qs_host_headers})
target_link_libraries(qs_asio INTERFACE ws2_32 mswsock)

add_library(qs_json INTERFACE)
target_include_directories(qs_json SYSTEM INTERFACE ${qs_host_headers})
add_library(nlohmann_json::nlohmann_json ALIAS qs_json)

add_subdirectory(platform/base)
add_subdirectory(platform/runtime)
add_subdirectory(platform/crypto)
add_subdirectory(platform/win)

option(QS_BUILD_TESTS "Build the test suites" ON)
if(QS_BUILD_TESTS)
  enable_testing()
  add_subdirectory(tests)
endif()
