# The embedded icon set: every SVG under Skins/icons/ at qrc:/icons/<name>.svg, linked into ornavel_core
# so that the app and every test carry the same images.
file(GLOB ornavel_icon_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/icons/*.svg)
qt_add_resources(ornavel_core ornavel_icons
  PREFIX /icons
  BASE ${CMAKE_CURRENT_LIST_DIR}/icons
  FILES ${ornavel_icon_files}
)
# Qt6::Svg brings the SVG image plugin along (and imports it in a static Qt); Qt6::Qml gives Icons
# its registration macros.
target_link_libraries(ornavel_core PUBLIC Qt6::Svg Qt6::Qml)
