#include "dicionarios.hpp"

#include <nlohmann/json.hpp>

#include "nucleo/lib.hpp"

namespace pacote {

namespace {

struct Entrada {
    const char* fonte;
    const char* en;
    const char* es;
};

// Texts the game draws, and a few patterns whose "{}" take names, numbers and weapons.
constexpr Entrada kEntradas[] = {
    {"Jogar", "Play", "Jugar"},
    {"Treino", "Training", "Entrenamiento"},
    {"Opções", "Options", "Opciones"},
    {"Sair", "Quit", "Salir"},
    {"Voltar", "Back", "Volver"},
    {"Pronto", "Ready", "Listo"},
    {"Salas", "Rooms", "Salas"},   // the same word in Spanish: that member is skipped on load
    {"Criar sala", "Create room", "Crear sala"},
    {"Atualizar", "Refresh", "Actualizar"},
    {"Carregando", "Loading", "Cargando"},
    {"Entrando na partida...", "Joining the match...", "Entrando en la partida..."},
    {"Conexão perdida. Reconectando...", "Connection lost. Reconnecting...", "Conexión perdida. Reconectando..."},
    {"Vitória", "Victory", "Victoria"},
    {"Derrota", "Defeat", "Derrota"},
    {"Munição", "Ammo", "Munición"},
    {"Vida", "Health", "Vida"},
    {"Matou {}", "Killed {}", "Mató a {}"},
    {"{} matou {}", "{} killed {}", "{} mató a {}"},
    {"{} matou {} com {}", "{} killed {} with {}", "{} mató a {} con {}"},
    {"Rodada {} de {}", "Round {} of {}", "Ronda {} de {}"},
    {"Renascendo em {} s", "Respawning in {} s", "Reapareciendo en {} s"},
    {"{} entrou na sala", "{} joined the room", "{} entró en la sala"},
    {"Sala {}", "Room {}", "Sala {}"},
    {"Tempo: {}", "Time: {}", "Tiempo: {}"},
};

}  // namespace

std::expected<void, std::string> escrever_dicionarios(const std::filesystem::path& dir) {
    lib::Json en = lib::Json::object(), es = lib::Json::object();
    for (const auto& e : kEntradas) {
        en[e.fonte] = e.en;
        es[e.fonte] = e.es;
    }
    std::error_code ec;
    std::filesystem::create_directories(dir / "static" / "i18n", ec);
    if (auto r = lib::write_file_atomic(dir / "static" / "i18n" / "en.json", lib::json_dump(en)); !r) return r;
    return lib::write_file_atomic(dir / "static" / "i18n" / "es.json", lib::json_dump(es));
}

}  // namespace pacote
