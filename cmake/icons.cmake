# The wizard's outlined icons, drawn from assets/icons/*.svg at build time into alpha masks that
# are packaged as ":/assets/icons/<name>/<pixels>.png" and tinted at run time: the program itself
# needs no SVG support. A mask is made for every size the screens use at every pixel ratio the
# wizard meets (Windows' display scales included); other sizes are scaled from the nearest larger.
set(ORVAK_ICON_SIZES 18 20 56)
set(ORVAK_ICON_SCALES_PERCENT 100 125 150 175 200 225 250 275 300)

file(GLOB ORVAK_ICON_SVGS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/assets/icons/*.svg)
set(ORVAK_ICON_PIXELS "")
foreach(size ${ORVAK_ICON_SIZES})
  foreach(percent ${ORVAK_ICON_SCALES_PERCENT})
    # Rounded up, as the wizard rounds a size times its pixel ratio.
    math(EXPR pixels "(${size} * ${percent} + 99) / 100")
    list(APPEND ORVAK_ICON_PIXELS ${pixels})
  endforeach()
endforeach()
list(REMOVE_DUPLICATES ORVAK_ICON_PIXELS)
list(SORT ORVAK_ICON_PIXELS COMPARE NATURAL)
list(JOIN ORVAK_ICON_PIXELS "," ORVAK_ICON_PIXEL_LIST)

# The renderer runs on the build machine. A native build makes it here with the build's Qt; a
# cross-build makes it as a separate project for the build machine with its own Qt (Qt SVG,
# qt6-svg-dev), or takes one already built: -DORVAK_ICON_MASK_RENDERER=<path>, for example
# build/tools/icon-masks/render_icon_masks from a Linux build.
set(ORVAK_ICON_MASK_RENDERER "" CACHE FILEPATH "A build machine's render_icon_masks to reuse")
if(ORVAK_ICON_MASK_RENDERER)
  set(ORVAK_ICON_RENDERER_COMMAND ${ORVAK_ICON_MASK_RENDERER})
  set(ORVAK_ICON_RENDERER_DEPENDS ${ORVAK_ICON_MASK_RENDERER})
elseif(NOT CMAKE_CROSSCOMPILING)
  add_subdirectory(${CMAKE_CURRENT_SOURCE_DIR}/tools/icon-masks ${CMAKE_BINARY_DIR}/tools/icon-masks)
  set(ORVAK_ICON_RENDERER_COMMAND $<TARGET_FILE:render_icon_masks>)
  set(ORVAK_ICON_RENDERER_DEPENDS render_icon_masks)
else()
  include(ExternalProject)
  set(renderer ${CMAKE_BINARY_DIR}/host-icon-masks/render_icon_masks)
  # Nothing of this build's toolchain is passed on: the project finds the build machine's compiler
  # and Qt by itself.
  ExternalProject_Add(host_icon_mask_renderer
    SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/tools/icon-masks
    BINARY_DIR ${CMAKE_BINARY_DIR}/host-icon-masks
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${renderer})
  set(ORVAK_ICON_RENDERER_COMMAND ${renderer})
  set(ORVAK_ICON_RENDERER_DEPENDS host_icon_mask_renderer)
endif()

set(ORVAK_ICON_MASK_DIR ${CMAKE_BINARY_DIR}/icon-masks)
set(ORVAK_ICON_MASKS "")
foreach(svg ${ORVAK_ICON_SVGS})
  get_filename_component(name ${svg} NAME_WE)
  foreach(pixels ${ORVAK_ICON_PIXELS})
    list(APPEND ORVAK_ICON_MASKS ${ORVAK_ICON_MASK_DIR}/assets/icons/${name}/${pixels}.png)
  endforeach()
endforeach()
add_custom_command(OUTPUT ${ORVAK_ICON_MASKS}
  COMMAND ${ORVAK_ICON_RENDERER_COMMAND} ${ORVAK_ICON_MASK_DIR}/assets/icons
    ${ORVAK_ICON_PIXEL_LIST} ${ORVAK_ICON_SVGS}
  DEPENDS ${ORVAK_ICON_RENDERER_DEPENDS} ${ORVAK_ICON_SVGS}
  COMMENT "Rendering the icon masks"
  VERBATIM)
qt_add_resources(orvak_setup "icons" PREFIX "/" BASE ${ORVAK_ICON_MASK_DIR}
  FILES ${ORVAK_ICON_MASKS})

# The sizes and scales, for the tests that check every mask is there.
list(JOIN ORVAK_ICON_SIZES "," sizes)
list(JOIN ORVAK_ICON_SCALES_PERCENT "," percents)
target_compile_definitions(orvak_setup PUBLIC ORVAK_ICON_SIZES=${sizes}
  ORVAK_ICON_SCALES_PERCENT=${percents})
