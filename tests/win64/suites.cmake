# The suites of the Windows build: those of the platform layer that it builds, run through Wine
# (the toolchain's emulator) in a prefix of their own inside the build tree. Included from
# tests/CMakeLists.txt, so the folders are those below tests/.
add_subdirectory(platform/base)
add_subdirectory(platform/runtime)
add_subdirectory(platform/crypto)
add_subdirectory(platform/win)
