# The program is built in floors, one static library per folder, each seeing only the floors below it.
#
# norvak_floor(<target> <folder> [<name>]) makes <folder>'s headers reachable by the users of <target> as
# "<name>/x.h", or as "x.h" when no name is given, and nothing else of the source tree. With a name, the
# include root is a directory of the build tree holding one link, <name> -> <folder>, so the folders beside
# <folder> stay out of reach: an engine file that includes "app/controller.h" does not compile.
function(norvak_floor target folder)
  if(ARGC GREATER 2)
    set(root ${CMAKE_BINARY_DIR}/floors/${target})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${folder} ${root}/${ARGV2} SYMBOLIC)
  else()
    set(root ${folder})
  endif()
  target_include_directories(${target} PUBLIC ${root})
endfunction()
