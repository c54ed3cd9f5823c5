# The steps the tour checks share, for scripts run with cmake -P that set
# NUBIK (the binary), SCRIPT (the tour) and WORK (its folder).
#   nb_tour_folder()                  WORK made afresh, with an empty docs/
#   nb_run_tour(EXTRA a b ALSO_BAD x) runs the tour headless in WORK with the
#       extra arguments; fails unless it exits with 0 and prints none of the
#       lines that tell of a missing picture, sheet, sound, scene or sequence
#       (nor any ALSO_BAD); leaves its output in `out` and `err`
#   nb_expect_home_builds(N)          the home scene was built N times
macro(nb_tour_folder)
  file(REMOVE_RECURSE ${WORK})
  file(MAKE_DIRECTORY ${WORK}/docs)
endmacro()

macro(nb_run_tour)
  cmake_parse_arguments(nb_tour "" "" "EXTRA;ALSO_BAD" ${ARGN})
  execute_process(
    COMMAND ${NUBIK} --headless --docs ${WORK}/docs ${nb_tour_EXTRA} --script ${SCRIPT}
    WORKING_DIRECTORY ${WORK}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nubik exited with ${rc}\n${out}\n${err}")
  endif()
  foreach(bad "cannot load" "cannot read" "no scene named" "no sequence named" "runtime error" ${nb_tour_ALSO_BAD})
    string(FIND "${out}${err}" "${bad}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "the tour printed \"${bad}\"\n${out}\n${err}")
    endif()
  endforeach()
endmacro()

function(nb_expect_home_builds want)
  string(REGEX MATCHALL "create SCENE MENU" builds "${out}")
  list(LENGTH builds n)
  if(NOT n EQUAL want)
    message(FATAL_ERROR "the home scene was built ${n} times, expected ${want}\n${out}")
  endif()
endfunction()
