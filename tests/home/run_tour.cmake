# Runs the home tour with the nubik binary in a fresh folder and checks that
# it ran clean and reached every destination.
#   cmake -DNUBIK=<binary> -DSCRIPT=<tour.txt> -DWORK=<folder> -P run_tour.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../support/tour.cmake)
nb_tour_folder()
nb_run_tour()
foreach(stop reacted:menu help6:menu auguri:scena_auguri corsa:scena_corsa rotolo:scena_rotolo
             dance:scena_dance dorme:scena_dorme puzzle:scena_puzzle end:menu)
  string(REPLACE ":" ";" pair ${stop})
  list(GET pair 0 file)
  list(GET pair 1 want)
  file(READ ${WORK}/tour_${file}.json dump)
  string(JSON scene GET "${dump}" scene)
  if(NOT scene STREQUAL want)
    message(FATAL_ERROR "tour_${file}.json: scene ${scene}, expected ${want}")
  endif()
endforeach()
# The modes did what they say. Globals by name; booleans read as ON/OFF.
function(expect_global file key want)
  file(READ ${WORK}/tour_${file}.json dump)
  string(JSON scene GET "${dump}" scene)
  string(JSON got GET "${dump}" globals ${key})
  if(NOT scene STREQUAL "menu" OR NOT got MATCHES "^${want}$")
    message(FATAL_ERROR "tour_${file}.json: scene ${scene}, ${key} ${got}, expected menu and ${want}")
  endif()
endfunction()
expect_global(phone keyToneIndex 3)      # nine digits: tones 1..6, 1..3
expect_global(call callPlaced ON)
expect_global(talking stoParlando ON)
expect_global(fed levelFame "100(\\.0*)?") # 96.5 after the start's decay, + 12, capped
expect_global(flower levelFelicita "100(\\.0*)?")
expect_global(suspended stoRegistrando OFF)
foreach(line "SONO NEL SETLEVEL" "applicationSuspend dal Menu")
  string(FIND "${out}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the tour never printed \"${line}\"\n${out}")
  endif()
endforeach()
# Every return built the home screen afresh.
nb_expect_home_builds(7)
file(REMOVE_RECURSE ${WORK})
