# The wizard's own outlined SVG icons, packaged as resources ":/assets/icons/<name>.svg".
file(GLOB ORVAK_ICON_FILES RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/assets/icons/*.svg)
qt_add_resources(orvak_setup "icons" PREFIX "/" BASE ${CMAKE_CURRENT_SOURCE_DIR}
  FILES ${ORVAK_ICON_FILES})
