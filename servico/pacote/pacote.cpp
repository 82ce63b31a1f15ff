#include "pacote.hpp"

#include "animacoes.hpp"
#include "arena.hpp"
#include "armas.hpp"
#include "bens.hpp"
#include "cidade.hpp"
#include "dinossauros.hpp"
#include "dicionarios.hpp"
#include "efeitos.hpp"
#include "estagio.hpp"
#include "hud.hpp"
#include "mapa_royale.hpp"
#include "mapas_dino.hpp"
#include "minimapa.hpp"
#include "carga.hpp"
#include "nucleo/lib.hpp"
#include "pacote_servico.hpp"
#include "pacote_telas.hpp"
#include "personagens.hpp"
#include "royale_modelos.hpp"
#include "sons.hpp"

namespace pacote {

std::expected<void, std::string> gerar(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return std::unexpected("nao foi possivel criar " + dir.string());
    // Each part of the pack adds its writer here.
    if (auto r = gerar_servico(dir); !r) return r;
    if (auto r = gerar_arena(dir); !r) return r;
    if (auto r = gerar_cidade(dir); !r) return r;
    if (auto r = gerar_mapa_royale(dir); !r) return r;
    if (auto r = gerar_mapas_dino(dir); !r) return r;   // before the stage writer, which paints its textures
    if (auto r = gerar_sons(dir); !r) return r;
    if (auto r = escrever_dicionarios(dir); !r) return r;
    if (auto r = gerar_armas(dir); !r) return r;
    if (auto r = gerar_modelos_royale(dir); !r) return r;
    if (auto r = gerar_efeitos(dir); !r) return r;
    if (auto r = escrever_estagios(dir); !r) return r;  // after every model writer: it makes their textures
    if (auto r = gerar_personagens(dir); !r) return r;  // its textures are its own: after the stage writer
    if (auto r = gerar_animacoes(dir); !r) return r;
    if (auto r = gerar_dinossauros(dir); !r) return r;
    if (auto r = gerar_hud(dir); !r) return r;          // reads the catalogue for its scopes
    if (auto r = gerar_minimapas(dir); !r) return r;    // reads the stage documents and their models
    if (auto r = gerar_minimapa_royale(dir); !r) return r;   // adds to the minimaps' manifest
    if (auto r = gerar_telas(dir); !r) return r;
    if (auto r = gerar_bens(dir); !r) return r;
    if (auto r = gerar_cargas(dir); !r) return r;         // reads the weapon and character catalogues
    return lib::write_file_atomic(dir / "pacote.txt", "pacote sintetico do servico local\n");
}

}  // namespace pacote
