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

# The parsers and what they call, by module file (the closure of the targets' calls).
set(TARVIX_FUZZ_MODULOS
  nucleo/lib nucleo/lib_texto nucleo/lib_arquivo nucleo/trabalhadores formatos/tvx rede/net_estado rede/net_enderecos
  rede/net_tipo
  rede/tls rede/web rede/dominios rede/content formatos/imagem audio/audio_som grafico/i18n
  modelos/anim modelos/anim_clip modelos/anim_pose mundo/physics mundo/physics_bvh mundo/scene_carga
  mundo/scene_chunks mundo/scene_grids mundo/scene_quebra sessao/online sessao/online_conta sessao/online_sessao sessao/online_limites
  sessao/online_mensagens sessao/online_partida sessao/online_atraso sessao/online_remotos
  rede/net_conexao sessao/partida_sala sessao/partida_resultado modelos/chara
  modelos/chara_catalogo modelos/malha mundo/weapon mundo/weapon_builtin mundo/weapon_modelo mundo/tagrules
  mundo/tagrules_regras mundo/tagrules_loadout mundo/fp mundo/world_armas mundo/world_carga
  mundo/world_clipes mundo/world_equipamento mundo/world_relatorio sessao/partida lobby/opcoes
  entrada/toque app/app_ajustes lancador/hibrido lancador/hibrido_partida lancador/hibrido_web
  grafico/icone hud/hud_carga plat/processo plat/lancador_carga telas/gui telas/shop_catalog hud/fx hud/fx_defs
  hud/fx_camada modos/bomb modos/troca modos/infection sessao/online_zumbi sessao/online_modos
  modos/modes_regras modos/modes_marcas modos/marcador
  # The battle royale.
  sessao/online_royale modos/royale modos/royale_mensagens modos/royale_regras modos/royale_voo
  modos/royale_local modos/royale_modelos modos/royale_mundo
  # Escape.
  modos/dino sessao/online_dino
  # The modes' HUDs, laid out on a font without a window.
  grafico/text grafico/pintor modos/infection_hud modos/modes_hud modos/royale_hud modos/bomb_hud)
list(TRANSFORM TARVIX_FUZZ_MODULOS PREPEND ${CMAKE_SOURCE_DIR}/src/)
list(TRANSFORM TARVIX_FUZZ_MODULOS APPEND .cpp)
# The socket code stays out: a stand-in gives links that never open.
list(APPEND TARVIX_FUZZ_MODULOS ${CMAKE_SOURCE_DIR}/fuzz/sem_rede.cpp)
# The local game server's message handling (its sockets are the service's, left out too).
file(GLOB TARVIX_FUZZ_JOGO CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/servico/jogo/*.cpp)
list(APPEND TARVIX_FUZZ_MODULOS ${TARVIX_FUZZ_JOGO})
# The server reads the map from the pack by the pack's own asset names.
list(APPEND TARVIX_FUZZ_MODULOS ${CMAKE_SOURCE_DIR}/servico/pacote/pacote_servico.cpp)
# Unity batches as in the normal build (tarvix_unidade): sorted, so that a batch holds
# files of one folder, whose file-local names are unique within it.
list(SORT TARVIX_FUZZ_MODULOS)
add_library(tarvix_fuzz_base STATIC ${TARVIX_FUZZ_MODULOS})
tarvix_unidade(tarvix_fuzz_base)
target_compile_options(tarvix_fuzz_base PUBLIC -fsanitize=fuzzer-no-link)
target_include_directories(tarvix_fuzz_base PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/servico
  ${CMAKE_SOURCE_DIR}/servico/pacote ${CMAKE_BINARY_DIR}/gerado PRIVATE ${TARVIX_EPOXY_INCLUDE_DIRS})
target_link_libraries(tarvix_fuzz_base PUBLIC fmt::fmt nlohmann_json::nlohmann_json Threads::Threads ICU::uc
  PkgConfig::TARVIX_CURL PkgConfig::TARVIX_OPENSSL PkgConfig::TARVIX_WEBP PkgConfig::TARVIX_VORBISFILE
  PkgConfig::TARVIX_STB PkgConfig::TARVIX_FREETYPE ${CMAKE_DL_LIBS})
# The image decoders the image module may use besides stb and libwebp.
pkg_check_modules(TARVIX_FUZZ_IMG IMPORTED_TARGET libpng libjpeg)
if(TARVIX_FUZZ_IMG_FOUND)
  target_link_libraries(tarvix_fuzz_base PUBLIC PkgConfig::TARVIX_FUZZ_IMG)
endif()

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
