# The window's rooms in layers: a room includes only rooms below it, so that each can be read,
# built and tested with what lies under it alone. Threads are started in one place of the window
# and one of the engine.
#   cmake -DSOURCE_DIR=<project root> -P WindowLayers.cmake
cmake_minimum_required(VERSION 3.20)

# From the bottom up; the entry point is on top.
set(rooms base jobs widgets tags order changes history preview run help window app)

set(faults "")
file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/src/ui/*.h ${SOURCE_DIR}/src/ui/*.cpp)
foreach(source IN LISTS sources)
    string(REGEX MATCH "^src/ui/([a-z]+)/" ignored "${source}")
    set(room ${CMAKE_MATCH_1})
    list(FIND rooms "${room}" rank)
    if(rank LESS 0)
        list(APPEND faults "${source}: the room '${room}' has no place in the layers")
        continue()
    endif()
    file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^#include \"ui/[a-z]+/")
    foreach(line IN LISTS includes)
        string(REGEX MATCH "^#include \"ui/([a-z]+)/" ignored "${line}")
        set(included ${CMAKE_MATCH_1})
        list(FIND rooms "${included}" includedRank)
        if(NOT included STREQUAL room AND NOT includedRank LESS rank)
            list(APPEND faults "${source} (${room}) includes a room not below it: ${line}")
        endif()
    endforeach()
endforeach()

# Long work goes through the job runner in the window and the worker pool in the engine.
set(threadOwners src/ui/jobs/Jobs.h src/ui/jobs/Jobs.cpp src/engine/threads/WorkerPool.h
                 src/engine/threads/WorkerPool.cpp)
file(GLOB_RECURSE all RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/src/*.cpp)
foreach(source IN LISTS all)
    list(FIND threadOwners "${source}" owner)
    if(owner GREATER_EQUAL 0)
        continue()
    endif()
    file(STRINGS ${SOURCE_DIR}/${source} threads
         REGEX "QThreadPool|QFutureWatcher|QtConcurrent|std::jthread|std::thread[ (]")
    foreach(line IN LISTS threads)
        list(APPEND faults "${source} starts threads of its own: ${line}")
    endforeach()
endforeach()

if(faults)
    list(JOIN faults "\n" text)
    message(FATAL_ERROR "${text}")
endif()
