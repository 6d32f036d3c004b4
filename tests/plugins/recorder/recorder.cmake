# vestrik_add_recorder_plugin(NAME [FEATURES optional parallel srq tape]
#                             [DEFINITIONS ...] [SOURCES ...])
# Builds the recording plugin as <build>/lib/NAME.so with the entry-point
# groups named in FEATURES (the required entry points are always there),
# plus any extra SOURCES, e.g. one that installs a hook from a static
# initializer. Tests that load it link vestrik_recorder_support.
set(VESTRIK_RECORDER_DIR ${CMAKE_CURRENT_LIST_DIR})

add_library(vestrik_recorder_support INTERFACE)
target_include_directories(vestrik_recorder_support INTERFACE
  ${VESTRIK_RECORDER_DIR} ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(vestrik_recorder_support INTERFACE ${CMAKE_DL_LIBS})

function(vestrik_add_recorder_plugin name)
  cmake_parse_arguments(ARG "" "" "FEATURES;DEFINITIONS;SOURCES" ${ARGN})
  add_library(${name} MODULE ${VESTRIK_RECORDER_DIR}/recorder.cpp ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "")
  target_include_directories(${name} PRIVATE ${VESTRIK_RECORDER_DIR} ${PROJECT_SOURCE_DIR}/include)
  foreach(feature IN LISTS ARG_FEATURES)
    string(TOUPPER "${feature}" feature)
    target_compile_definitions(${name} PRIVATE RECORDER_${feature})
  endforeach()
  target_compile_definitions(${name} PRIVATE ${ARG_DEFINITIONS})
  add_dependencies(vestrik_recorder_support ${name})
endfunction()
