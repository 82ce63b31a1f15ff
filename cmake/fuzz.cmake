# The libFuzzer targets (fuzz/*_fuzz.cpp), built with clang in a folder of their own by
# scripts/fuzz, never by the normal build. Only the modules the parsers need are compiled
# (no renderer, window, launcher or WebSocket code), with ASan, UBSan and coverage; every
# target links the one library of them and takes from it only the objects it calls.

if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "TARVIX_FUZZ precisa do clang (scripts/fuzz usa o clang++-16)")
endif()

# libstdc++ 12 offers <expected> only when __cpp_concepts reads 202002L; clang 16 has what
# it needs (conditionally trivial special members) but still reads 201907L.
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-D__cpp_concepts=202002L> -Wno-macro-redefined)

configure_file(${CMAKE_SOURCE_DIR}/src/nucleo/config.hpp.in ${CMAKE_BINARY_DIR}/gerado/nucleo/config.hpp @ONLY)

# Any UB ends the run like a crash, so that the fuzzer keeps the input.
set(TARVIX_SANITIZAR -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
add_compile_options(${TARVIX_SANITIZAR})
add_link_options(-fsanitize=address,undefined)

include(${CMAKE_SOURCE_DIR}/cmake/fuzz_modulos.cmake)
tarvix_base_fuzz(tarvix_fuzz_base)
target_compile_options(tarvix_fuzz_base PUBLIC -fsanitize=fuzzer-no-link)

file(GLOB TARVIX_FUZZ_ALVOS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*_fuzz.cpp)
foreach(f ${TARVIX_FUZZ_ALVOS})
  get_filename_component(nome ${f} NAME_WE)
  add_executable(${nome} ${f})
  target_include_directories(${nome} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz)
  target_link_libraries(${nome} PRIVATE tarvix_fuzz_base)
  target_link_options(${nome} PRIVATE -fsanitize=fuzzer)
endforeach()

# Seeds of every target, derived from the content pack of the normal build.
add_executable(gera_sementes ${CMAKE_SOURCE_DIR}/fuzz/sementes.cpp)
target_link_libraries(gera_sementes PRIVATE nlohmann_json::nlohmann_json PkgConfig::TARVIX_OPENSSL)
