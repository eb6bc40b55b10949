# The file panel's benchmark: reading, sorting and showing big folders, and the selection commands.
add_executable(PanelBench ${CMAKE_CURRENT_LIST_DIR}/PanelBench.cpp)
target_link_libraries(PanelBench PRIVATE quavine::ui quavine::qt_options)

# The main window on big folders: Execute against the executor alone, the list keys, memory.
add_executable(WindowBench ${CMAKE_CURRENT_LIST_DIR}/WindowBench.cpp)
target_link_libraries(WindowBench PRIVATE quavine::ui quavine::qt_options)

# The plan and the Preview window on a big selection: a keystroke to an updated plan against the
# engine computing the same names alone, the longest block of the event loop, memory.
add_executable(PreviewBench ${CMAKE_CURRENT_LIST_DIR}/PreviewBench.cpp)
target_link_libraries(PreviewBench PRIVATE quavine::ui quavine::qt_options)

# Long runs through the window: the event loop's stalls, memory, the window against the executor.
add_executable(RunBench ${CMAKE_CURRENT_LIST_DIR}/RunBench.cpp)
target_link_libraries(RunBench PRIVATE quavine::ui quavine::qt_options)
