# Each top-level folder of the program is a static library that stands on the
# floor beneath it. TESSERINE_FLOORS lists them bottom up; every folder links
# the one below it, so it may use every floor beneath and none above. The same
# list drives tools/check-floors.py, which fails on an include that points up
# (a header-only use the linker would not notice).
set(TESSERINE_FLOORS base params online control videoinput scene view setup app)

# tesserine_floor(<folder> [LIBS <external libraries>...])
# Builds tesserine_<folder> from every source below <folder>/ (app/main.cpp is
# the executable's own), linked to the floor beneath it and to LIBS.
function(tesserine_floor folder)
  cmake_parse_arguments(FLOOR "" "" "LIBS;SOURCES" ${ARGN})
  file(GLOB_RECURSE _src CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.h)
  list(REMOVE_ITEM _src ${CMAKE_CURRENT_SOURCE_DIR}/app/main.cpp)
  set(target tesserine_${folder})
  add_library(${target} STATIC ${_src} ${FLOOR_SOURCES})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE ${TESSERINE_WARNINGS})
  list(FIND TESSERINE_FLOORS ${folder} _index)
  if(_index GREATER 0)
    math(EXPR _below "${_index} - 1")
    list(GET TESSERINE_FLOORS ${_below} _lower)
    target_link_libraries(${target} PUBLIC tesserine_${_lower})
  endif()
  if(FLOOR_LIBS)
    target_link_libraries(${target} PUBLIC ${FLOOR_LIBS})
  endif()
endfunction()
