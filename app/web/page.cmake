# The page: build/web/index.html, page.js, lookback.js, lookback.wasm, lookback.data (what the
# first frame needs, mounted at /resources), packs/*.pack (the rest, fetched after the first
# frame), the manifest, the icons and the service worker.
set(web_out ${PROJECT_BINARY_DIR})
set(web_stage ${PROJECT_BINARY_DIR}/page_stage)
find_program(WEB_PAGE_PYTHON NAMES python3 REQUIRED PATHS /usr/bin NO_DEFAULT_PATH)
add_custom_command(OUTPUT ${web_stage}/packs.json
  COMMAND ${WEB_PAGE_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/web/make_packs.py ${LOOKBACK_RESOURCE_OUT}
          ${web_stage}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/web/make_packs.py ${LOOKBACK_RESOURCE_OUT}/resources.stamp
  VERBATIM)
add_custom_target(web_packs DEPENDS ${web_stage}/packs.json)
add_dependencies(web_packs resources_packed)

add_executable(lookback_web ${CMAKE_CURRENT_SOURCE_DIR}/web/web_main.cpp)
target_link_libraries(lookback_web PRIVATE app_lib game engine)
set_target_properties(lookback_web PROPERTIES OUTPUT_NAME lookback SUFFIX ".js"
  RUNTIME_OUTPUT_DIRECTORY ${web_out})
target_link_options(lookback_web PRIVATE
  -sFETCH=1 -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=64MB -sEXIT_RUNTIME=0
  "-sEXPORTED_RUNTIME_METHODS=['UTF8ToString','stringToUTF8','lengthBytesUTF8','ccall','FS']"
  "-sEXPORTED_FUNCTIONS=['_main','_malloc','_free']"
  # Packed as they are: the host compresses the file on the way (the panels' and animations'
  # text shrinks to a fraction), which the browser undoes faster than a script would.
  --preload-file ${web_stage}/core@/resources)
add_dependencies(lookback_web web_packs)
# The linker's JavaScript optimiser needs the node modules Debian keeps in its own folder; set it
# for the link itself, so a plain `cmake --build build/web` links as the build preset does.
set_property(TARGET lookback_web PROPERTY RULE_LAUNCH_LINK
  "${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs")
# The packed resources change without the program changing: pack them again when they do.
set_property(TARGET lookback_web APPEND PROPERTY LINK_DEPENDS ${web_stage}/packs.json)
file(GLOB web_page_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/web/*.html
  ${CMAKE_CURRENT_SOURCE_DIR}/web/*.js ${CMAKE_CURRENT_SOURCE_DIR}/web/*.webmanifest
  ${CMAKE_CURRENT_SOURCE_DIR}/web/icons/*)
set_property(TARGET lookback_web APPEND PROPERTY LINK_DEPENDS ${web_page_files})
add_custom_command(TARGET lookback_web POST_BUILD
  COMMAND ${WEB_PAGE_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/web/finish_page.py
          ${CMAKE_CURRENT_SOURCE_DIR}/web ${web_out} ${web_stage}
  VERBATIM)
