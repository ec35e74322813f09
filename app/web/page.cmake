# The page: build/web/index.html, lookback.js, lookback.wasm and lookback.data (the packed
# resources, mounted at /resources).
set(web_out ${PROJECT_BINARY_DIR})
add_executable(lookback_web ${CMAKE_CURRENT_SOURCE_DIR}/web/web_main.cpp)
target_link_libraries(lookback_web PRIVATE app_lib game engine)
set_target_properties(lookback_web PROPERTIES OUTPUT_NAME lookback SUFFIX ".js"
  RUNTIME_OUTPUT_DIRECTORY ${web_out})
target_link_options(lookback_web PRIVATE
  -sFETCH=1 -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=64MB -sEXIT_RUNTIME=0
  "-sEXPORTED_RUNTIME_METHODS=['UTF8ToString','stringToUTF8','lengthBytesUTF8','ccall','FS']"
  "-sEXPORTED_FUNCTIONS=['_main','_malloc','_free']"
  # The packed resources are compressed (the panels' and animations' text shrinks to a fraction)
  # and each file is unpacked when the game first reads it.
  -sLZ4=1 --preload-file ${LOOKBACK_RESOURCE_OUT}@/resources
  # The build's own files in that folder stay out of the page.
  "SHELL:--exclude-file *CMakeFiles*" "SHELL:--exclude-file *.cmake"
  "SHELL:--exclude-file *Makefile" "SHELL:--exclude-file *.stamp")
add_dependencies(lookback_web resources_packed)
# The linker's JavaScript optimiser needs the node modules Debian keeps in its own folder; set it
# for the link itself, so a plain `cmake --build build/web` links as the build preset does.
set_property(TARGET lookback_web PROPERTY RULE_LAUNCH_LINK
  "${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs")
# The packed resources change without the program changing: pack them again when they do.
set_property(TARGET lookback_web APPEND PROPERTY LINK_DEPENDS ${LOOKBACK_RESOURCE_OUT}/resources.stamp)
add_custom_command(TARGET lookback_web POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/web/index.html ${web_out}/index.html
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/web/page.js ${web_out}/page.js
  VERBATIM)
