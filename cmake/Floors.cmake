# Each top-level folder of the program is a static library that stands on the
# floor beneath it. TESSERINE_FLOORS lists them bottom up; every folder links
# the one below it, so it may use every floor beneath and none above. The same
# list drives tools/check-floors.py, which fails on an include that points up
# (a header-only use the linker would not notice).
set(TESSERINE_FLOORS base params online control videoinput scene view setup app)
# The sharing service is a program of its own that stands on base alone;
# nothing of the program includes it.
set(TESSERINE_SERVICE_FLOORS base service)

# Precompiled headers: what most sources include, from the standard library
# and Qt. Nothing that a source might want to configure with a macro first
# (OpenGL's headers) is among them.
set(TESSERINE_PCH_CORE
  <algorithm> <array> <atomic> <cmath> <cstring> <functional> <memory> <mutex> <optional> <vector>
  <QByteArray> <QDebug> <QDir> <QElapsedTimer> <QFile> <QFileInfo> <QHash> <QList> <QLoggingCategory>
  <QObject> <QSettings> <QString> <QStringList> <QTimer> <QUrl> <QVariant> <QVector>)
set(TESSERINE_PCH_GUI <QImage> <QRect> <QSize> <QQuaternion> <QVector3D> <QMatrix4x4>)

# tesserine_floor(<folder> [ON <floor>] [LIBS <external libraries>...])
# Builds tesserine_<folder> from every source below <folder>/ (<folder>/main.cpp
# is an executable's own), linked to the floor beneath it (or to ON, for a
# folder outside TESSERINE_FLOORS) and to LIBS.
function(tesserine_floor folder)
  cmake_parse_arguments(FLOOR "" "ON" "LIBS;SOURCES" ${ARGN})
  file(GLOB_RECURSE _src CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.h)
  list(REMOVE_ITEM _src ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/main.cpp)
  # A plugin/ folder is a library of its own, loaded at run time.
  list(FILTER _src EXCLUDE REGEX "/plugin/")
  set(target tesserine_${folder})
  add_library(${target} STATIC ${_src} ${FLOOR_SOURCES})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE ${TESSERINE_WARNINGS})
  # The headers nearly every file includes are parsed once per floor. The
  # floors without Qt's GUI module (base, and the service on it) take the
  # core ones only.
  if(folder STREQUAL "base" OR FLOOR_ON STREQUAL "base")
    target_precompile_headers(${target} PRIVATE ${TESSERINE_PCH_CORE})
  else()
    target_precompile_headers(${target} PRIVATE ${TESSERINE_PCH_CORE} ${TESSERINE_PCH_GUI})
  endif()
  list(FIND TESSERINE_FLOORS ${folder} _index)
  if(FLOOR_ON)
    target_link_libraries(${target} PUBLIC tesserine_${FLOOR_ON})
  elseif(_index GREATER 0)
    math(EXPR _below "${_index} - 1")
    list(GET TESSERINE_FLOORS ${_below} _lower)
    target_link_libraries(${target} PUBLIC tesserine_${_lower})
  endif()
  if(FLOOR_LIBS)
    target_link_libraries(${target} PUBLIC ${FLOOR_LIBS})
  endif()
endfunction()
