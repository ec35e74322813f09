# cmake -DPNGQUANT=... -P QuantiseFolder.cmake FOLDER: every PNG of FOLDER with 128 colours.
set(folder ${CMAKE_ARGV4})
file(GLOB frames ${folder}/*.png)
if(frames)
  execute_process(COMMAND ${PNGQUANT} --force --ext .png --speed 11 --nofs 128 ${frames}
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "pngquant failed on ${folder} (${rc})")
  endif()
endif()
