# Builds the page into OUT_DIR: installs its packages when ui/node_modules is missing, then runs the
# page's build with the settings of PAGE_ENV in its environment. Run by config/CMakeLists.txt as
#   cmake -DUI_DIR=… -DOUT_DIR=… -DCACHE_DIR=… -DPAGE_ENV=… -DSTAMP=… -P build_ui.cmake
find_program(NPM npm REQUIRED)

if(NOT EXISTS "${UI_DIR}/node_modules")
  execute_process(COMMAND ${NPM} ci WORKING_DIRECTORY "${UI_DIR}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "npm ci failed in ${UI_DIR}")
  endif()
endif()

include("${PAGE_ENV}")
set(ENV{PAGE_OUT_DIR} "${OUT_DIR}")
set(ENV{PAGE_CACHE_DIR} "${CACHE_DIR}")
# The runner loads vite.config.ts in place; the default loader writes a bundled copy below
# node_modules/.vite-temp.
execute_process(COMMAND ${NPM} run build -- --configLoader runner WORKING_DIRECTORY "${UI_DIR}"
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the page's build failed in ${UI_DIR}")
endif()
file(TOUCH "${STAMP}")
