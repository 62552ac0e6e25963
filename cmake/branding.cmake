# The branding images, each as a 1x file and a 2x file beside it (name@2x.png), packaged as Qt
# resources under :/assets/branding/backgrounds/. In a static library Qt builds them into an object
# library that every consumer (program, tests, benchmarks) links, so the images load wherever
# orvak_setup is used.
qt_add_resources(orvak_setup "branding"
  PREFIX "/"
  BASE ${CMAKE_CURRENT_LIST_DIR}/..
  FILES
    ${CMAKE_CURRENT_LIST_DIR}/../assets/branding/backgrounds/wizard_backdrop.png
    ${CMAKE_CURRENT_LIST_DIR}/../assets/branding/backgrounds/wizard_backdrop@2x.png
    ${CMAKE_CURRENT_LIST_DIR}/../assets/branding/backgrounds/hero_rings.png
    ${CMAKE_CURRENT_LIST_DIR}/../assets/branding/backgrounds/hero_rings@2x.png)
