# The modules the fuzz targets reach (the closure of their calls), by file: what the clang
# fuzz build (cmake/fuzz.cmake) and the sanitized replay of the kept inputs
# (cmake/fuzz_reproducao.cmake) compile, and nothing more (no renderer, window, launcher or
# WebSocket code).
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
# Unity batches as in the normal build, each of files of one folder only, whose file-local
# names are unique within it: TARVIX_LOTE files of a folder a unit.
list(SORT TARVIX_FUZZ_MODULOS)
set(tarvix_pasta_anterior "")
foreach(f ${TARVIX_FUZZ_MODULOS})
  get_filename_component(pasta ${f} DIRECTORY)
  if(NOT pasta STREQUAL tarvix_pasta_anterior)
    set(tarvix_pasta_anterior ${pasta})
    set(tarvix_na_pasta 0)
  endif()
  math(EXPR tarvix_lote_n "${tarvix_na_pasta} / ${TARVIX_LOTE}")
  file(RELATIVE_PATH relativa ${CMAKE_SOURCE_DIR} ${pasta})
  string(MAKE_C_IDENTIFIER "${relativa}_${tarvix_lote_n}" grupo)
  set_source_files_properties(${f} PROPERTIES UNITY_GROUP ${grupo})
  math(EXPR tarvix_na_pasta "${tarvix_na_pasta} + 1")
endforeach()

# The library of those modules, `nome`, with what they include and link; the caller adds the
# sanitizers.
function(tarvix_base_fuzz nome)
  add_library(${nome} STATIC ${TARVIX_FUZZ_MODULOS})
  if(TARVIX_LOTE GREATER 1)
    set_target_properties(${nome} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  endif()
  target_include_directories(${nome} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/servico
    ${CMAKE_SOURCE_DIR}/servico/pacote ${CMAKE_BINARY_DIR}/gerado PRIVATE ${TARVIX_EPOXY_INCLUDE_DIRS})
  target_link_libraries(${nome} PUBLIC fmt::fmt nlohmann_json::nlohmann_json Threads::Threads ICU::uc
    PkgConfig::TARVIX_CURL PkgConfig::TARVIX_OPENSSL PkgConfig::TARVIX_WEBP PkgConfig::TARVIX_VORBISFILE
    PkgConfig::TARVIX_STB PkgConfig::TARVIX_FREETYPE PkgConfig::TARVIX_PNG PkgConfig::TARVIX_JPEG ${CMAKE_DL_LIBS})
endfunction()
