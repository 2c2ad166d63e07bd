# Builds the page into dist/: installs its packages when ui/node_modules is missing, then runs the
# page's build with the settings it reads from its environment. Run by config/CMakeLists.txt as
#   cmake -DUI_DIR=… -DSTAMP=… -DRELEASE_STORE_BASE_URL=… -DMAKER_WEB_HOST=… -P build_ui.cmake
find_program(NPM npm REQUIRED)

if(NOT EXISTS "${UI_DIR}/node_modules")
  execute_process(COMMAND ${NPM} ci WORKING_DIRECTORY "${UI_DIR}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "npm ci failed in ${UI_DIR}")
  endif()
endif()

set(ENV{QS_RELEASE_STORE_BASE_URL} "${RELEASE_STORE_BASE_URL}")
set(ENV{QS_MAKER_WEB_HOST} "${MAKER_WEB_HOST}")
execute_process(COMMAND ${NPM} run build WORKING_DIRECTORY "${UI_DIR}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the page's build failed in ${UI_DIR}")
endif()
file(TOUCH "${STAMP}")
