# The program in layers: one static library per folder of src/ (camada_<folder>), in the order that
# cmake/camadas.txt declares, each linking the folder below it and, privately, the system
# libraries its own files use, so that no layer sees another's headers (a game module that
# includes <SDL.h> does not compile). The launcher's web view over GTK/WebKit is a module of
# the program of its own ("tarvix_lancador.so" beside it), opened only by the launcher shape.
# Sources are picked up by folder, so a new module needs no edit here.

# Split debug info leaves each program its name tables, nine tenths of its size and of no
# use without the .dwo files beside the objects: they go once the program is linked.
function(tarvix_sem_tabelas alvo)
  if(TARVIX_DEBUG_SEPARADO)
    add_custom_command(TARGET ${alvo} POST_BUILD VERBATIM
      COMMAND ${CMAKE_OBJCOPY} --remove-section=.debug_gnu_pubnames --remove-section=.debug_gnu_pubtypes
        $<TARGET_FILE:${alvo}>)
  endif()
endfunction()

file(STRINGS ${CMAKE_SOURCE_DIR}/cmake/camadas.txt TARVIX_CAMADAS_LINHAS)
set(TARVIX_CAMADAS "")
foreach(linha ${TARVIX_CAMADAS_LINHAS})
  string(REGEX REPLACE "#.*" "" linha "${linha}")
  string(STRIP "${linha}" linha)
  if(linha)
    list(APPEND TARVIX_CAMADAS ${linha})
  endif()
endforeach()

# Test code is compiled at -Og: optimising the test bodies (gtest's assertions inlined into
# every test) took a third of a test unit's time and bought nothing, since the code under
# test comes optimised from the layers' libraries.
set(TARVIX_OPCOES_TESTES "")
if(CMAKE_BUILD_TYPE MATCHES "Rel")
  set(TARVIX_OPCOES_TESTES -Og)
endif()

configure_file(${CMAKE_SOURCE_DIR}/src/nucleo/config.hpp.in ${CMAKE_BINARY_DIR}/gerado/nucleo/config.hpp @ONLY)

# What each layer links privately beyond the layers below it.
set(TARVIX_SISTEMA_nucleo ICU::uc)
set(TARVIX_SISTEMA_plat PkgConfig::TARVIX_SDL2 ${CMAKE_DL_LIBS})
set(TARVIX_SISTEMA_formatos PkgConfig::TARVIX_PNG PkgConfig::TARVIX_JPEG PkgConfig::TARVIX_WEBP PkgConfig::TARVIX_STB)
set(TARVIX_SISTEMA_rede PkgConfig::TARVIX_CURL PkgConfig::TARVIX_OPENSSL)
set(TARVIX_SISTEMA_modelos ICU::uc)
set(TARVIX_SISTEMA_grafico ICU::uc PkgConfig::TARVIX_FREETYPE)
set(TARVIX_SISTEMA_audio PkgConfig::TARVIX_VORBISFILE)
set(TARVIX_SISTEMA_telas ICU::uc)
# The renderer and the run loop take only GL's constants and types from epoxy's header: GL
# functions come from the window layer's proc address, so no GL library is linked.
set(TARVIX_EPOXY_EM grafico inicio)

# Beast's units are each minutes of templates of their own, sharing nothing worth batching:
# alone they build beside the batches instead of holding one back. The link's own object also
# stays whole for the fuzz replay program, whose socket stand-in replaces exactly that object.
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/rede/net.cpp ${CMAKE_SOURCE_DIR}/servico/ws.cpp
  ${CMAKE_SOURCE_DIR}/servico/https.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)

# No precompiled headers: a unit's time goes to instantiating and compiling the templates
# it uses, which a precompiled header does not save, while loading one (120-170 MB with
# debug info) costs each unit more system time than the parsing it spares.

set(TARVIX_LANCADOR_SRC ${CMAKE_SOURCE_DIR}/src/plat/lancador.cpp)
set(TARVIX_ENTRADA_SRC ${CMAKE_SOURCE_DIR}/src/inicio/entry.cpp)
set(tarvix_abaixo "")
foreach(pasta ${TARVIX_CAMADAS})
  file(GLOB fontes CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${pasta}/*.cpp)
  list(REMOVE_ITEM fontes ${TARVIX_LANCADOR_SRC} ${TARVIX_ENTRADA_SRC})
  add_library(camada_${pasta} STATIC ${fontes})
  tarvix_unidade(camada_${pasta})
  if(tarvix_abaixo)
    target_link_libraries(camada_${pasta} PUBLIC ${tarvix_abaixo})
  else()
    target_include_directories(camada_${pasta} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/gerado)
    target_link_libraries(camada_${pasta} PUBLIC fmt::fmt nlohmann_json::nlohmann_json Threads::Threads)
  endif()
  if(TARVIX_SISTEMA_${pasta})
    target_link_libraries(camada_${pasta} PRIVATE ${TARVIX_SISTEMA_${pasta}})
  endif()
  if(pasta IN_LIST TARVIX_EPOXY_EM)
    target_include_directories(camada_${pasta} PRIVATE ${TARVIX_EPOXY_INCLUDE_DIRS})
  endif()
  set(tarvix_abaixo camada_${pasta})
endforeach()
# The top layer: what the program, the tests and the benchmarks link.
set(TARVIX_TOPO ${tarvix_abaixo})

# Self-contained (it links everything it calls) and exporting one symbol, its entry.
add_library(tarvix_lancador MODULE ${TARVIX_LANCADOR_SRC})
set_target_properties(tarvix_lancador PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_include_directories(tarvix_lancador PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(tarvix_lancador PRIVATE PkgConfig::TARVIX_WEBKIT fmt::fmt)
target_link_options(tarvix_lancador PRIVATE -Wl,--no-undefined)

add_executable(tarvix ${TARVIX_ENTRADA_SRC})
tarvix_sem_tabelas(tarvix)
target_link_libraries(tarvix PRIVATE ${TARVIX_TOPO})
# The launcher shape opens the module at run time: built with the program, beside it.
add_dependencies(tarvix tarvix_lancador)

# The content pack: a generator library, and its output written at build time.
file(GLOB PACOTE_SRC CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/servico/pacote/*.cpp)
list(REMOVE_ITEM PACOTE_SRC ${CMAKE_SOURCE_DIR}/servico/pacote/gera_pacote.cpp)
# Not batched: the generator's files reuse file-local names (shapes, colours, helpers) freely.
add_library(pacote STATIC ${PACOTE_SRC})
target_include_directories(pacote PUBLIC ${CMAKE_SOURCE_DIR}/servico/pacote)
target_link_libraries(pacote PUBLIC camada_hud PRIVATE PkgConfig::TARVIX_WEBP PkgConfig::TARVIX_FREETYPE)
# The pack's Ogg sounds are encoded at build time.
pkg_check_modules(VORBISENC REQUIRED IMPORTED_TARGET vorbisenc vorbis ogg)
target_link_libraries(pacote PRIVATE PkgConfig::VORBISENC)
add_executable(gera_pacote ${CMAKE_SOURCE_DIR}/servico/pacote/gera_pacote.cpp)
tarvix_sem_tabelas(gera_pacote)
target_link_libraries(gera_pacote PRIVATE pacote)
set(TARVIX_PACOTE_DIR ${CMAKE_BINARY_DIR}/pacote)
add_custom_command(OUTPUT ${TARVIX_PACOTE_DIR}/.gerado
  COMMAND gera_pacote ${TARVIX_PACOTE_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${TARVIX_PACOTE_DIR}/.gerado
  DEPENDS gera_pacote
  COMMENT "Gerando o pacote de conteudo")
add_custom_target(pacote_dados ALL DEPENDS ${TARVIX_PACOTE_DIR}/.gerado)

# The local service: a library tests start in-process, and an executable of the same name.
file(GLOB SERVICO_SRC CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/servico/*.cpp ${CMAKE_SOURCE_DIR}/servico/jogo/*.cpp)
list(REMOVE_ITEM SERVICO_SRC ${CMAKE_SOURCE_DIR}/servico/servico_main.cpp)
if(SERVICO_SRC)
  add_library(servico STATIC ${SERVICO_SRC})
  tarvix_unidade(servico)
  # Beast's coroutines under the sanitizers take 24 minutes and 5.7 GB to compile at -O2.
  if(TARVIX_ASAN OR TARVIX_TSAN)
    set_source_files_properties(${CMAKE_SOURCE_DIR}/servico/ws.cpp PROPERTIES COMPILE_OPTIONS -O1)
  endif()
  # Under ASan, g++ 12 takes the storage of a boost::optional inside Beast's HTTP parser for
  # maybe uninitialised: Boost's own code, which sets it before every read.
  if(TARVIX_ASAN)
    set_source_files_properties(${CMAKE_SOURCE_DIR}/servico/https.cpp PROPERTIES COMPILE_OPTIONS -Wno-maybe-uninitialized)
  endif()
  target_include_directories(servico PUBLIC ${CMAKE_SOURCE_DIR}/servico)
  target_link_libraries(servico PUBLIC camada_hud pacote PRIVATE PkgConfig::TARVIX_OPENSSL)
  target_compile_definitions(servico PUBLIC TARVIX_PACOTE_DIR="${TARVIX_PACOTE_DIR}"
    TARVIX_LOBBY_DIR="${CMAKE_SOURCE_DIR}/servico/lobby")
  if(EXISTS ${CMAKE_SOURCE_DIR}/servico/servico_main.cpp)
    add_executable(servico_local ${CMAKE_SOURCE_DIR}/servico/servico_main.cpp)
    tarvix_sem_tabelas(servico_local)
    target_link_libraries(servico_local PRIVATE servico)
  endif()
endif()

# A stand-in match child for the launcher's tests: checks and records what it was given.
add_executable(filho_falso ${CMAKE_SOURCE_DIR}/tests/filho/filho_falso.cpp)
tarvix_sem_tabelas(filho_falso)

# Tests: one program holding every file under tests/, so that the layers are linked once, its
# files compiled in batches (unity build), so that the headers they share are parsed once a
# batch. Its entry lists each test as "<file>.<Suite>.<Name>", so that `ctest -R <file>` picks a
# module's suite, and ctest runs each test in a process of its own.
enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)
file(GLOB TARVIX_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*_test.cpp)
file(GLOB TARVIX_TEST_SUPPORT CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
if(TARVIX_TEST_SUPPORT)
  add_library(tarvix_test_support STATIC ${TARVIX_TEST_SUPPORT})
  target_compile_options(tarvix_test_support PRIVATE ${TARVIX_OPCOES_TESTES})
  target_include_directories(tarvix_test_support PUBLIC ${CMAKE_SOURCE_DIR}/tests/support)
  pkg_check_modules(TARVIX_X11 REQUIRED IMPORTED_TARGET x11)
  # Tests drive the game window with synthetic SDL events.
  target_link_libraries(tarvix_test_support PUBLIC ${TARVIX_TOPO} GTest::gtest PkgConfig::TARVIX_X11
    PkgConfig::TARVIX_SDL2)
endif()

# Under ASan every test process loads Mesa's modules at its start, so that they are never
# unloaded: unloaded at exit by the GL loaders, what the driver's globals held would be
# reported as leaked, with no stack naming it. The sanitizer runtime comes first, as it must.
set(TARVIX_TESTE_AMBIENTE "")
if(TARVIX_ASAN)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
    OUTPUT_VARIABLE tarvix_libasan OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(tarvix_pre "${tarvix_libasan}")
  foreach(m dri/swrast_dri.so libEGL_mesa.so.0 libGLX_mesa.so.0)
    if(EXISTS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/${m})
      string(APPEND tarvix_pre ":/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/${m}")
    endif()
  endforeach()
  set(TARVIX_TESTE_AMBIENTE ENVIRONMENT "LD_PRELOAD=${tarvix_pre}")
endif()

# Batches of 8 files: larger ones save little more parsing and leave fewer units to spread
# over the cores.
set(TARVIX_TESTES_LOTE 8 CACHE STRING "test files compiled together in one unit")
add_executable(tarvix_testes ${CMAKE_SOURCE_DIR}/tests/principal/principal.cpp ${TARVIX_TESTS})
set_target_properties(tarvix_testes PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TARVIX_TESTES_LOTE})
# The entry keeps its helpers out of the first batch's shared file-local names.
set_source_files_properties(${CMAKE_SOURCE_DIR}/tests/principal/principal.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
tarvix_sem_tabelas(tarvix_testes)
target_compile_options(tarvix_testes PRIVATE ${TARVIX_OPCOES_TESTES})
# stb_image: the image test compares the decoders with it on the pack's own images.
target_link_libraries(tarvix_testes PRIVATE ${TARVIX_TOPO} pacote GTest::gtest
  PkgConfig::TARVIX_OPENSSL PkgConfig::TARVIX_WEBP PkgConfig::TARVIX_STB)
if(TARGET tarvix_test_support)
  target_link_libraries(tarvix_testes PRIVATE tarvix_test_support)
endif()
if(TARGET servico)
  target_link_libraries(tarvix_testes PRIVATE servico)
endif()
# The module-cycle test reads the program's sources; the run script's test and the end-to-end
# runs' tests run scripts/servico with the local service and the game, as ./run starts them.
target_compile_definitions(tarvix_testes PRIVATE
  TARVIX_EXE="$<TARGET_FILE:tarvix>" TARVIX_BUILD_DIR="${CMAKE_BINARY_DIR}"
  TARVIX_PACOTE_DIR="${TARVIX_PACOTE_DIR}" TARVIX_FILHO_FALSO="$<TARGET_FILE:filho_falso>"
  TARVIX_SRC_DIR="${CMAKE_SOURCE_DIR}/src" TARVIX_CAMADAS="${CMAKE_SOURCE_DIR}/cmake/camadas.txt"
  TARVIX_FONTE_DIR="${CMAKE_SOURCE_DIR}")
add_dependencies(tarvix_testes tarvix pacote_dados filho_falso)
if(TARGET servico_local)
  add_dependencies(tarvix_testes servico_local)
endif()
# A service connection a test did not point anywhere goes to a closed port on this machine
# instead of looking up the built-in domain (tests set KV_DESTINO themselves to reach the
# local service).
# The listing loads the whole program once (slower under the sanitizers and on a busy machine).
# A parameterised test is entered under gtest's own name (".../0", or its name generator's),
# without the parameter's printed value, so that `ctest -R '^<name>$'` selects it.
gtest_discover_tests(tarvix_testes DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 NO_PRETTY_VALUES
  PROPERTIES TIMEOUT 300 ENVIRONMENT_MODIFICATION "KV_DESTINO=set:127.0.0.1:1" ${TARVIX_TESTE_AMBIENTE})

# A game module cannot include the platform's headers: a file including one, compiled with
# the game modules' own flags, fails on that include.
foreach(cabecalho SDL.h gtk/gtk.h webkit2/webkit2.h)
  string(MAKE_C_IDENTIFIER ${cabecalho} nome)
  set(fonte ${CMAKE_BINARY_DIR}/fronteira/${nome}.cpp)
  file(WRITE ${fonte} "#include <${cabecalho}>\n")
  set(inc "$<TARGET_PROPERTY:${TARVIX_TOPO},INCLUDE_DIRECTORIES>")
  set(def "$<TARGET_PROPERTY:${TARVIX_TOPO},COMPILE_DEFINITIONS>")
  add_test(NAME fronteira.GameModuleCannotInclude.${nome}
    COMMAND ${CMAKE_CXX_COMPILER} -std=c++2b -fsyntax-only "$<$<BOOL:${inc}>:-I$<JOIN:${inc},;-I>>"
      "$<$<BOOL:${def}>:-D$<JOIN:${def},;-D>>" "$<TARGET_PROPERTY:${TARVIX_TOPO},COMPILE_OPTIONS>" ${fonte}
    COMMAND_EXPAND_LISTS)
  set_tests_properties(fronteira.GameModuleCannotInclude.${nome} PROPERTIES ENVIRONMENT LC_ALL=C
    PASS_REGULAR_EXPRESSION "${cabecalho}: No such file or directory")
endforeach()

# The benchmarks are part of the default build, so that a change that breaks one fails the
# suite's build; the suite runs none of them. `cmake --build build --target benchmarks`
# builds only them.
if(TARVIX_BENCH)
  find_package(benchmark REQUIRED)
  add_custom_target(benchmarks)
  file(GLOB TARVIX_BENCHES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*_bench.cpp)
  foreach(b ${TARVIX_BENCHES})
    get_filename_component(nome ${b} NAME_WE)
    add_executable(${nome} ${b})
    add_dependencies(benchmarks ${nome})
    tarvix_sem_tabelas(${nome})
    target_link_libraries(${nome} PRIVATE ${TARVIX_TOPO} pacote benchmark::benchmark benchmark::benchmark_main)
    target_compile_definitions(${nome} PRIVATE TARVIX_PACOTE_DIR="${TARVIX_PACOTE_DIR}")
    add_dependencies(${nome} pacote_dados)
    if(TARGET tarvix_test_support)
      target_link_libraries(${nome} PRIVATE tarvix_test_support)
    endif()
    if(TARGET servico)
      target_link_libraries(${nome} PRIVATE servico)
    endif()
  endforeach()
  # The start bench's yardstick: an empty program with every library the game loads, even
  # those it does not call.
  add_executable(start_vazio ${CMAKE_SOURCE_DIR}/bench/start_vazio.cpp)
  tarvix_sem_tabelas(start_vazio)
  target_link_libraries(start_vazio PRIVATE ${TARVIX_TOPO})
  target_link_options(start_vazio PRIVATE -Wl,--no-as-needed)
  target_compile_definitions(start_bench PRIVATE TARVIX_EXE="$<TARGET_FILE:tarvix>"
    START_VAZIO="$<TARGET_FILE:start_vazio>")
  add_dependencies(start_bench tarvix start_vazio)
  if(TARGET servico_bench)
    target_compile_definitions(servico_bench PRIVATE SERVICO_LOCAL="$<TARGET_FILE:servico_local>")
    add_dependencies(servico_bench servico_local)
  endif()
endif()

include(${CMAKE_SOURCE_DIR}/cmake/fuzz_reproducao.cmake)

# g++ 12 warns of uninitialised std::function members inside std::regex once the ASan checks
# are inlined: libstdc++'s own code, initialised on every path. For the whole test program, not
# the one file that meets it: a file with options of its own leaves its batch, which would make
# the sanitizer build's batches differ from the others'.
if(TARVIX_ASAN)
  target_compile_options(tarvix_testes PRIVATE -Wno-maybe-uninitialized)
endif()
