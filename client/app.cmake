# The QML module of the screens, backed by ornavel_core so that the app and every test load the
# same types and files, and the ornavel executable that starts it.
find_package(Qt6 6.4 REQUIRED COMPONENTS Qml Quick QuickControls2)

# Every QML file of qml/ belongs to the module, so a new screen needs no edit here.
file(GLOB ORNAVEL_QML_FILES CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/qml/*.qml)
list(SORT ORNAVEL_QML_FILES)
# Flatten qml/ so that every file sits at qrc:/Ornavel/<name>.qml, next to the module's qmldir.
foreach(qml_file ${ORNAVEL_QML_FILES})
  get_filename_component(qml_name ${qml_file} NAME)
  set_source_files_properties(${qml_file} PROPERTIES QT_RESOURCE_ALIAS ${qml_name})
endforeach()

target_sources(ornavel_core PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/ORNAVEL.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ORNAVEL.h
)
target_link_libraries(ornavel_core PUBLIC Qt6::Qml Qt6::Quick Qt6::QuickControls2)
# The generated type registrations include the QML-facing headers by file name.
target_include_directories(ornavel_core PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/ui/views
  ${CMAKE_CURRENT_SOURCE_DIR}/ui/components
  ${CMAKE_CURRENT_SOURCE_DIR}/ui/renderer
  ${CMAKE_CURRENT_SOURCE_DIR}/util
)

qt_add_qml_module(ornavel_core
  URI Ornavel
  VERSION 1.0
  RESOURCE_PREFIX /
  OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/Ornavel
  QML_FILES ${ORNAVEL_QML_FILES}
)

qt_add_executable(ornavel main.cpp)
target_link_libraries(ornavel PRIVATE ornavel_core ornavel_coreplugin)
