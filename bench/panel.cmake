# The file panel's benchmark: reading, sorting and showing big folders, and the selection commands.
add_executable(PanelBench ${CMAKE_CURRENT_LIST_DIR}/PanelBench.cpp)
target_link_libraries(PanelBench PRIVATE quavine::ui quavine::qt_options)
