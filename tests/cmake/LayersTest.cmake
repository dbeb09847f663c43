cmake_minimum_required(VERSION 3.25)
# Each case writes a tree of folders with sources, gives their links and order, and checks
# the faults tevra_layers_verify reports.
include(${TEVRA_LAYERS})

set(failures 0)

# tree(<name> <folder>:<file>=<text> ...): a fresh tree under WORK/<name>.
function(tree name)
    file(REMOVE_RECURSE ${WORK}/${name})
    foreach(entry ${ARGN})
        string(REGEX MATCH "^([^:]+):([^=]+)=(.*)$" _ "${entry}")
        file(WRITE ${WORK}/${name}/${CMAKE_MATCH_1}/${CMAKE_MATCH_2} "${CMAKE_MATCH_3}\n")
    endforeach()
endfunction()

# expect(<name> FOLDERS ... [ERRORS <exact line>...]): the case's faults, in order.
macro(expect name)
    cmake_parse_arguments(E "" "" "FOLDERS;ERRORS" ${ARGN})
    tevra_layers_verify(got ROOT ${WORK}/${name} FOLDERS ${E_FOLDERS})
    if(NOT "${got}" STREQUAL "${E_ERRORS}")
        message(SEND_ERROR "${name}:\n  expected: ${E_ERRORS}\n  got:      ${got}")
        math(EXPR failures "${failures} + 1")
    endif()
endmacro()

set(inc "#include")

# A folder that includes and links what comes before it holds; headers of its own folder,
# system headers and names of no folder are not uses.
tree(clean "base:Base.h=#pragma once" "base:Base.cpp=${inc} \"Base.h\""
     "top:Top.cpp=${inc} \"Base.h\"\n${inc} \"Top.h\"\n${inc} <QWidget>\n  #  include \"Unknown.h\""
     "top:Top.h=#pragma once")
set(TEVRA_LAYER_LINKS_base "")
set(TEVRA_LAYER_LINKS_top base)
expect(clean FOLDERS base top)

# An include of a folder the library does not link, also through a path and in a header.
tree(unlinked "base:Base.h=" "mid:Mid.h=" "top:Top.h=${inc} \"../base/Base.h\"\n${inc} \"Mid.h\"")
set(TEVRA_LAYER_LINKS_mid base)
set(TEVRA_LAYER_LINKS_top mid)
expect(unlinked FOLDERS base mid top
       ERRORS "top/Top.h includes base/Base.h, but top does not link base")

# A folder added before one it links (or includes) is out of order, though there is no loop.
tree(order "base:Base.h=" "top:Top.cpp=${inc} \"Base.h\"")
set(TEVRA_LAYER_LINKS_top base)
expect(order FOLDERS top base ERRORS "top uses base, which is added after it")
set(TEVRA_LAYER_LINKS_top "")
expect(order FOLDERS top base
       ERRORS "top/Top.cpp includes base/Base.h, but top does not link base" "top uses base, which is added after it")

# Two folders that include each other, and a loop round three folders made by links alone.
tree(pair "a:A.h=${inc} \"B.h\"" "b:B.h=${inc} \"A.h\"" "c:C.h=${inc} \"A.h\"")
set(TEVRA_LAYER_LINKS_a b)
set(TEVRA_LAYER_LINKS_b a)
set(TEVRA_LAYER_LINKS_c a)
expect(pair FOLDERS a b c
       ERRORS "a uses b, which is added after it" "folders use each other in a loop: a -> b -> a")
tree(ring "x:X.h=" "y:Y.h=" "z:Z.h=" "w:W.h=")
set(TEVRA_LAYER_LINKS_w "")
set(TEVRA_LAYER_LINKS_x y)
set(TEVRA_LAYER_LINKS_y z)
set(TEVRA_LAYER_LINKS_z x)
expect(ring FOLDERS w x y z
       ERRORS "x uses y, which is added after it" "y uses z, which is added after it"
              "folders use each other in a loop: x -> y -> z -> x")

if(failures)
    message(FATAL_ERROR "${failures} layer case(s) failed")
endif()
