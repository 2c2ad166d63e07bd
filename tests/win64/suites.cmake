# The suites of the Windows build: those of the platform layer that it builds, run through Wine
# (the toolchain's emulator) in a prefix of their own inside the build tree.

add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/../platform/runtime ${CMAKE_BINARY_DIR}/tests/platform/runtime)
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/../platform/win ${CMAKE_BINARY_DIR}/tests/platform/win)

