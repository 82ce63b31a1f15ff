# Sources are picked up by folder so that a new module needs no edit here;
# extra libraries a module needs are added to tarvix_core below.

file(GLOB TARVIX_SRC CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/src/*.cpp
  ${CMAKE_SOURCE_DIR}/src/telas/*.cpp
  ${CMAKE_SOURCE_DIR}/src/plat/*.cpp)
list(REMOVE_ITEM TARVIX_SRC ${CMAKE_SOURCE_DIR}/src/entry.cpp)

configure_file(${CMAKE_SOURCE_DIR}/src/config.hpp.in ${CMAKE_BINARY_DIR}/gerado/config.hpp @ONLY)

add_library(tarvix_core STATIC ${TARVIX_SRC})
target_include_directories(tarvix_core PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/gerado)
target_link_libraries(tarvix_core PUBLIC fmt::fmt nlohmann_json::nlohmann_json ICU::uc Threads::Threads
  PkgConfig::TARVIX_DEPS)

add_executable(tarvix ${CMAKE_SOURCE_DIR}/src/entry.cpp)
target_link_libraries(tarvix PRIVATE tarvix_core)

# The content pack: a generator library, and its output written at build time.
file(GLOB PACOTE_SRC CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/servico/pacote/*.cpp)
list(REMOVE_ITEM PACOTE_SRC ${CMAKE_SOURCE_DIR}/servico/pacote/gera_pacote.cpp)
add_library(pacote STATIC ${PACOTE_SRC})
target_include_directories(pacote PUBLIC ${CMAKE_SOURCE_DIR}/servico/pacote)
target_link_libraries(pacote PUBLIC tarvix_core)
# The pack's Ogg sounds are encoded at build time.
pkg_check_modules(VORBISENC REQUIRED IMPORTED_TARGET vorbisenc vorbis ogg)
target_link_libraries(pacote PUBLIC PkgConfig::VORBISENC)
add_executable(gera_pacote ${CMAKE_SOURCE_DIR}/servico/pacote/gera_pacote.cpp)
target_link_libraries(gera_pacote PRIVATE pacote)
set(TARVIX_PACOTE_DIR ${CMAKE_BINARY_DIR}/pacote)
add_custom_command(OUTPUT ${TARVIX_PACOTE_DIR}/.gerado
  COMMAND gera_pacote ${TARVIX_PACOTE_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${TARVIX_PACOTE_DIR}/.gerado
  DEPENDS gera_pacote
  COMMENT "Gerando o pacote de conteudo")
add_custom_target(pacote_dados ALL DEPENDS ${TARVIX_PACOTE_DIR}/.gerado)

# The local service: a library tests start in-process, and an executable of the same name.
file(GLOB SERVICO_SRC CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/servico/*.cpp)
list(REMOVE_ITEM SERVICO_SRC ${CMAKE_SOURCE_DIR}/servico/servico_main.cpp)
if(SERVICO_SRC)
  add_library(servico STATIC ${SERVICO_SRC})
  target_include_directories(servico PUBLIC ${CMAKE_SOURCE_DIR}/servico)
  target_link_libraries(servico PUBLIC tarvix_core pacote)
  target_compile_definitions(servico PUBLIC TARVIX_PACOTE_DIR="${TARVIX_PACOTE_DIR}"
    TARVIX_LOBBY_DIR="${CMAKE_SOURCE_DIR}/servico/lobby")
  if(EXISTS ${CMAKE_SOURCE_DIR}/servico/servico_main.cpp)
    add_executable(servico_local ${CMAKE_SOURCE_DIR}/servico/servico_main.cpp)
    target_link_libraries(servico_local PRIVATE servico)
  endif()
endif()

# A stand-in match child for the launcher's tests: checks and records what it was given.
add_executable(filho_falso ${CMAKE_SOURCE_DIR}/tests/filho/filho_falso.cpp)

# Tests: one executable per file under tests/, its tests named "<file>.<Suite>.<Name>"
# so that `ctest -R <file>` picks a module's suite.
enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)
file(GLOB TARVIX_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*_test.cpp)
file(GLOB TARVIX_TEST_SUPPORT CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
if(TARVIX_TEST_SUPPORT)
  add_library(tarvix_test_support STATIC ${TARVIX_TEST_SUPPORT})
  target_include_directories(tarvix_test_support PUBLIC ${CMAKE_SOURCE_DIR}/tests/support)
  pkg_check_modules(TARVIX_X11 REQUIRED IMPORTED_TARGET x11)
  target_link_libraries(tarvix_test_support PUBLIC tarvix_core GTest::gtest PkgConfig::TARVIX_X11)
endif()
foreach(t ${TARVIX_TESTS})
  get_filename_component(nome ${t} NAME_WE)
  string(REGEX REPLACE "_test$" "" modulo ${nome})
  add_executable(test_${modulo} ${t})
  target_link_libraries(test_${modulo} PRIVATE tarvix_core pacote GTest::gtest GTest::gtest_main)
  if(TARGET tarvix_test_support)
    target_link_libraries(test_${modulo} PRIVATE tarvix_test_support)
  endif()
  if(TARGET servico)
    target_link_libraries(test_${modulo} PRIVATE servico)
  endif()
  target_compile_definitions(test_${modulo} PRIVATE
    TARVIX_EXE="$<TARGET_FILE:tarvix>" TARVIX_BUILD_DIR="${CMAKE_BINARY_DIR}"
    TARVIX_PACOTE_DIR="${TARVIX_PACOTE_DIR}" TARVIX_FILHO_FALSO="$<TARGET_FILE:filho_falso>")
  add_dependencies(test_${modulo} tarvix pacote_dados filho_falso)
  gtest_discover_tests(test_${modulo} TEST_PREFIX "${modulo}." DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT 300)
endforeach()

# The module-cycle test reads the program's sources.
if(TARGET test_modulos)
  target_compile_definitions(test_modulos PRIVATE TARVIX_SRC_DIR="${CMAKE_SOURCE_DIR}/src")
endif()

if(TARVIX_BENCH)
  find_package(benchmark REQUIRED)
  file(GLOB TARVIX_BENCHES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*_bench.cpp)
  foreach(b ${TARVIX_BENCHES})
    get_filename_component(nome ${b} NAME_WE)
    add_executable(${nome} ${b})
    target_link_libraries(${nome} PRIVATE tarvix_core pacote benchmark::benchmark benchmark::benchmark_main)
    target_compile_definitions(${nome} PRIVATE TARVIX_PACOTE_DIR="${TARVIX_PACOTE_DIR}")
    add_dependencies(${nome} pacote_dados)
    if(TARGET tarvix_test_support)
      target_link_libraries(${nome} PRIVATE tarvix_test_support)
    endif()
    if(TARGET servico)
      target_link_libraries(${nome} PRIVATE servico)
    endif()
  endforeach()
endif()
