# The main window's stored geometry: the INI file, the size limits and the height snap.
add_library(kadenzo_geometry STATIC
    ${CMAKE_CURRENT_LIST_DIR}/inifile.cpp ${CMAKE_CURRENT_LIST_DIR}/inifile.h
    ${CMAKE_CURRENT_LIST_DIR}/windowgeometry.cpp ${CMAKE_CURRENT_LIST_DIR}/windowgeometry.h)
target_include_directories(kadenzo_geometry PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(kadenzo_geometry PUBLIC Qt6::Core PRIVATE Qt6::Widgets)
set_target_properties(kadenzo_geometry PROPERTIES AUTOUIC OFF AUTORCC OFF)
kadenzo_use_pch(kadenzo_geometry WIDGETS)
