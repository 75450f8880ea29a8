# Builds the user interface: cmake -DUI_FOLDER=... -DOUTPUT_FOLDER=... -DNPM=... -P BuildUi.cmake
# Installs the packages from the lock file first when node_modules is missing or older.
# The output depends only on the interface's files and packages, not on the C++ build type, so
# it is kept beside the packages under a digest of those files: the second build tree (Release
# and Debug) copies it instead of building it again.
set(installed ${UI_FOLDER}/node_modules/.package-lock.json)
if(NOT EXISTS ${installed} OR ${UI_FOLDER}/package-lock.json IS_NEWER_THAN ${installed})
  message(STATUS "ui: npm ci")
  execute_process(COMMAND ${NPM} ci --no-audit --no-fund
    WORKING_DIRECTORY ${UI_FOLDER} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "ui: npm ci failed")
  endif()
endif()

file(GLOB_RECURSE inputs LIST_DIRECTORIES false RELATIVE ${UI_FOLDER} ${UI_FOLDER}/src/* ${UI_FOLDER}/public/*)
list(SORT inputs)
set(listing "")
foreach(input IN LISTS inputs ITEMS index.html package.json package-lock.json vite.config.ts tsconfig.json)
  file(SHA256 ${UI_FOLDER}/${input} digest)
  string(APPEND listing "${input} ${digest}\n")
endforeach()
string(SHA256 key "${listing}")
set(built_folder ${UI_FOLDER}/node_modules/.zorvane-ui-built)
set(built ${built_folder}/${key})

if(EXISTS ${built}/index.html)
  message(STATUS "ui: the interface of these files is built already; copied")
  file(REMOVE_RECURSE ${OUTPUT_FOLDER})
  file(COPY ${built}/ DESTINATION ${OUTPUT_FOLDER})
  return()
endif()
# Built into a folder of this run's own (two trees may build at once), copied out, then kept
# in place of any older output; a stopped build leaves nothing that looks complete.
string(RANDOM LENGTH 12 run)
set(building ${UI_FOLDER}/node_modules/.zorvane-ui-building-${run})
execute_process(COMMAND ${NPM} run build -- --outDir ${building} --emptyOutDir
  WORKING_DIRECTORY ${UI_FOLDER} RESULT_VARIABLE failed)
if(failed)
  file(REMOVE_RECURSE ${building})
  message(FATAL_ERROR "ui: the build failed")
endif()
file(REMOVE_RECURSE ${OUTPUT_FOLDER})
file(COPY ${building}/ DESTINATION ${OUTPUT_FOLDER})
file(REMOVE_RECURSE ${built_folder})
file(MAKE_DIRECTORY ${built_folder})
file(RENAME ${building} ${built} RESULT kept)
if(NOT kept STREQUAL "0")
  file(REMOVE_RECURSE ${building})
endif()
