# Builds the user interface: cmake -DUI_FOLDER=... -DOUTPUT_FOLDER=... -DNPM=... -P BuildUi.cmake
# Installs the packages from the lock file first when node_modules is missing or older.
set(installed ${UI_FOLDER}/node_modules/.package-lock.json)
if(NOT EXISTS ${installed} OR ${UI_FOLDER}/package-lock.json IS_NEWER_THAN ${installed})
  message(STATUS "ui: npm ci")
  execute_process(COMMAND ${NPM} ci --no-audit --no-fund
    WORKING_DIRECTORY ${UI_FOLDER} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "ui: npm ci failed")
  endif()
endif()
execute_process(COMMAND ${NPM} run build -- --outDir ${OUTPUT_FOLDER} --emptyOutDir
  WORKING_DIRECTORY ${UI_FOLDER} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "ui: the build failed")
endif()
