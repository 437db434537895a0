# Read by Qt's build for Windows after its project() call
# (CMAKE_PROJECT_INCLUDE, set by scripts/setup-mingw.sh): Qt's libraries are
# compiled as unity builds, many sources per compile. Each of Qt's sources
# alone spends most of its time on the same private headers (and, in the
# Windows plugin, on windows.h): Qt's whole setup took 1543 s of processor
# time and 13.5 minutes on two cores, and takes 938 s and 8.5 minutes (HarfBuzz
# alone: 207 s of compile time become 94).
#
# The bundled HarfBuzz is made to be compiled that way (its own harfbuzz.cc
# includes all of its sources). Qt's own sources are not, in this version:
# the ones listed below compile alone, as they do in Qt's usual build,
# because
#   - they define or undefine macros before their first #include that must
#     not reach the sources after them (removed_api.cpp, which builds the
#     removed API's exports; qlogging.cpp and qglobal.cpp, which undefine
#     qWarning and qFatal; _CRT_RAND_S, WINVER, QT_NO_CAST_FROM_ASCII and
#     the like);
#   - or they give a file-local name (a static function, a table, a
#     Q_GLOBAL_STATIC) that another source of the same library also gives,
#     or use a name that windows.h makes a macro (IN).
# A listed name that a library does not have stops Qt's configuration. A
# source that is new in another Qt version joins a group unchecked; a clash
# shows as a compile error, and its name goes here.
include_guard(GLOBAL)

# Sources (relative to the library's folder) that compile alone.
set(quandor_qt_alone_Core
  compat/removed_api.cpp global/qlogging.cpp global/qglobal.cpp global/qrandom.cpp tools/qhash.cpp
  global/qsimd.cpp io/qdebug.cpp kernel/qsocketnotifier.cpp mimetypes/qmimemagicrule.cpp
  mimetypes/qmimemagicrulematcher.cpp mimetypes/qmimetypeparser.cpp serialization/qcborcommon.cpp
  serialization/qcborstreamwriter.cpp time/qjalalicalendar.cpp
  kernel/qcoreapplication_win.cpp text/qstring.cpp text/qunicodetools.cpp
  kernel/qmetaobjectbuilder.cpp io/qurlrecode.cpp)
set(quandor_qt_alone_Gui
  text/windows/qwindowsfontengine.cpp util/qpkmhandler.cpp kernel/qplatformintegrationfactory.cpp
  painting/qpagesize.cpp kernel/qwindowsysteminterface.cpp image/qpixmapcache.cpp)
set(quandor_qt_alone_Widgets
  compat/removed_api.cpp dialogs/qfiledialog.cpp accessible/qaccessiblewidgets.cpp dialogs/qsidebar.cpp)
set(quandor_qt_alone_QWindowsIntegrationPlugin
  qwindowsmenu.cpp qwindowspointerhandler.cpp qwindowsdialoghelpers.cpp qwindowsservices.cpp
  qwindowssystemtrayicon.cpp qwindowstheme.cpp qwindowswindow.cpp)
# Sources per compile: fewer would repeat more of the headers, more would
# leave one core waiting on the last long compile of a library.
set(quandor_qt_unity_size 16)

# Puts a library's C++ sources into groups of quandor_qt_unity_size, in the
# order the library lists them; the ones listed above stay out of every group.
# A source's group follows from its place in the list, so that leaving one
# more out does not move the others.
function(quandor_unity_qt_library target)
  if(NOT TARGET ${target})
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(n 0)
  set(alone "")
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.cpp$" OR source MATCHES "_autogen/|\\$<")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${dir}" NORMALIZE)
    cmake_path(RELATIVE_PATH source BASE_DIRECTORY "${dir}" OUTPUT_VARIABLE relative)
    math(EXPR group "${n} / ${quandor_qt_unity_size}")
    math(EXPR n "${n} + 1")
    if(relative IN_LIST quandor_qt_alone_${target})
      list(APPEND alone "${relative}")
    else()
      set_source_files_properties("${source}" TARGET_DIRECTORY ${target}
        PROPERTIES UNITY_GROUP "${target}_${group}")
    endif()
  endforeach()
  # A name listed above that the library does not have (misspelt, or moved
  # in another Qt version) would leave the source it meant in a group.
  set(missing ${quandor_qt_alone_${target}})
  if(alone)
    list(REMOVE_ITEM missing ${alone})
  endif()
  if(missing)
    message(FATAL_ERROR "cmake/qt-unity.cmake: ${target} has no source ${missing}")
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()

function(quandor_unity_qt)
  if(TARGET BundledHarfbuzz)
    set_target_properties(BundledHarfbuzz PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 14)
  endif()
  foreach(target Core Gui Widgets QWindowsIntegrationPlugin)
    quandor_unity_qt_library(${target})
  endforeach()
endfunction()

# The libraries do not exist yet: set it up once Qt's top folder is read.
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL quandor_unity_qt)
