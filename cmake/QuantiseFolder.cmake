# cmake -DPNGQUANT=... [-DCOLOURS=N] -P QuantiseFolder.cmake FOLDER: every PNG of FOLDER with
# N colours (128 unless told). The clear pixels of a clip's later frames stay clear.
math(EXPR last "${CMAKE_ARGC} - 1")
set(folder ${CMAKE_ARGV${last}})
if(NOT COLOURS)
  set(COLOURS 128)
endif()
file(GLOB frames ${folder}/*.png)
if(frames)
  execute_process(COMMAND ${PNGQUANT} --force --ext .png --speed 11 --nofs ${COLOURS} ${frames}
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "pngquant failed on ${folder} (${rc})")
  endif()
endif()
