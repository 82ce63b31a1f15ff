/*
 * Turns one built-in table of Portuguese, English and Spanish texts into two JSON files, one for
 * each target language. A single pass over the table fills both objects under the same keys, so
 * neither dictionary can hold an entry that the other lacks. The folder is prepared next and the
 * files are written last, English before Spanish, with a failed write ending the job. Texts with
 * "{}" are stored exactly as they stand; nothing here fills the slots in.
 */
#include "dicionarios.hpp"

#include <nlohmann/json.hpp>

#include "nucleo/lib.hpp"

namespace pacote {

namespace {

// One row of the table, filled by position in the order source, English, Spanish. All three fields
// have the same type, so swapped strings still compile and would simply land in the wrong
// dictionary. A row with only two strings compiles as well, but leaves es null, and a JSON string
// cannot be built from a null pointer. The pointers refer to string literals, which live as long
// as the program, so rows own nothing and need no cleanup.
struct Entrada {
    const char* fonte;
    // Has as many "{}" slots as the source text, as es does. The slots carry no names or numbers,
    // so a translation that needs the values in another order has no way to say so here: "{} matou
    // {} com {}" keeps killer, victim and weapon in that order in all three texts. A slot may
    // still move within the sentence, as in "Partida de {}" and "{} match".
    const char* en;
    // May equal the source, as with "Vida" or "Derrota". Such pairs are written out like the
    // others, since the loop below filters nothing.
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
    // The loading screen: its caption and the nine tips, each as drawn after "Dica: ".
    {"Carregando\u2026", "Loading\u2026", "Cargando\u2026"},
    {"Carregando {}...", "Loading {}...", "Cargando {}..."},
    {"Dica: Agachado (Ctrl) a mira abre menos.", "Tip: crouched (Ctrl), your aim spreads less.",
     "Consejo: agachado (Ctrl), la mira se abre menos."},
    {"Dica: Andar (Shift) não faz barulho de passo.", "Tip: walking (Shift) makes no footstep noise.",
     "Consejo: caminar (Shift) no hace ruido de pasos."},
    {"Dica: Tiro na cabeça causa muito mais dano.", "Tip: headshots deal much more damage.",
     "Consejo: un tiro a la cabeza hace mucho más daño."},
    {"Dica: O capacete pode segurar um tiro na cabeça.", "Tip: a helmet can stop a headshot.",
     "Consejo: el casco puede aguantar un tiro a la cabeza."},
    {"Dica: Q volta para a arma anterior.", "Tip: Q switches back to your previous weapon.",
     "Consejo: Q vuelve al arma anterior."},
    {"Dica: R recarrega; recarregar com bala na agulha é mais rápido.",
     "Tip: R reloads; reloading with a round chambered is faster.",
     "Consejo: R recarga; recargar con bala en la recámara es más rápido."},
    {"Dica: F vira de costas na hora.", "Tip: F turns you around at once.", "Consejo: F te da la vuelta al instante."},
    {"Dica: Tab mostra o placar.", "Tip: Tab shows the scoreboard.", "Consejo: Tab muestra el marcador."},
    {"Dica: Achou algo diferente do oficial? Use o botão Reportar.",
     "Tip: found something unlike the official game? Use the Report button.",
     "Consejo: ¿encontraste algo distinto del oficial? Usa el botón Reportar."},
    {"Dica: {}", "Tip: {}", "Consejo: {}"},
    // The results screen.
    {"PONTUAÇÃO", "SCORE", "PUNTUACIÓN"},
    {"DETALHES", "DETAILS", "DETALLES"},
    {"RECOMPENSA", "REWARDS", "RECOMPENSA"},
    {"VITÓRIA", "VICTORY", "VICTORIA"},
    {"EMPATE", "DRAW", "EMPATE"},
    {"Empate", "Draw", "Empate"},
    {"AZUL", "BLUE", "AZUL"},
    {"VERMELHA", "RED", "ROJA"},
    {"MVP AZUL", "BLUE MVP", "MVP AZUL"},
    {"MVP VERMELHO", "RED MVP", "MVP ROJO"},
    {"Sair ({})", "Leave ({})", "Salir ({})"},
    {"Recompensas", "Rewards", "Recompensas"},
    {"Pontos (Gold)", "Points (Gold)", "Puntos (Gold)"},
    {"EXP / Pontos da partida", "Match EXP / points", "EXP / puntos de la partida"},
    {"Pontuação de Ranking", "Ranking score", "Puntuación de ranking"},
    {"Pontos de ranking · {}", "Ranking points · {}", "Puntos de ranking · {}"},
    {"Partida de {}", "{} match", "Partida de {}"},
    {"Seu desempenho · {}", "Your performance · {}", "Tu desempeño · {}"},
    {"Rankeada · {}", "Ranked · {}", "Clasificatoria · {}"},
    {"Kills", "Kills", "Bajas"},
    {"Mortes", "Deaths", "Muertes"},
    {"Assistências", "Assists", "Asistencias"},
    {"Headshots ({}%)", "Headshots ({}%)", "Tiros a la cabeza ({}%)"},
    {"Dano causado", "Damage dealt", "Daño causado"},
    {"Dano", "Damage", "Daño"},
    {"Objetivos", "Objectives", "Objetivos"},
    {"Objetivo", "Objective", "Objetivo"},
    {"Duração", "Duration", "Duración"},
    {"Apelido", "Nickname", "Apodo"},
    {"PERMANENTE", "PERMANENT", "PERMANENTE"},
    {"{} dias", "{} days", "{} días"},
    {"Celular", "Mobile", "Móvil"},
    {"Nenhum item nesta partida. Jogue o evento e a rankeada para ganhar prêmios.",
     "No items this match. Play the event and ranked matches to win prizes.",
     "Ningún objeto en esta partida. Juega el evento y la clasificatoria para ganar premios."},
    {"Mata-Mata", "Deathmatch", "Todos contra todos"},
    {"Destruição", "Demolition", "Destrucción"},
    {"Dominação", "Domination", "Dominación"},
    {"Dinossauro", "Dinosaur", "Dinosaurio"},
    {"Fuga", "Escape", "Fuga"},
    {"Destruir", "Destroy", "Destruir"},
    {"Infectado", "Infected", "Infectado"},
    // The native lobby: title menu, link code, quick options.
    {"JOGAR ONLINE", "PLAY ONLINE", "JUGAR EN LÍNEA"},
    {"TREINO (OFFLINE)", "TRAINING (OFFLINE)", "ENTRENAMIENTO (SIN CONEXIÓN)"},
    {"TREINO", "TRAINING", "ENTRENAR"},
    {"OPÇÕES", "OPTIONS", "OPCIONES"},
    {"TROCAR CONTA", "SWITCH ACCOUNT", "CAMBIAR CUENTA"},
    {"Conta: {}", "Account: {}", "Cuenta: {}"},
    {"ENTRAR NA CONTA", "SIGN IN", "INICIAR SESIÓN"},
    {"No site do jogo (já logado), digite /app no chat", "On the game's site (signed in), type /app in the chat",
     "En el sitio del juego (con sesión), escribe /app en el chat"},
    {"e coloque o código aqui:", "and enter the code here:", "y pon el código aquí:"},
    {"APAGAR", "DELETE", "BORRAR"},
    {"ENTRAR", "ENTER", "ENTRAR"},
    {"VOLTAR", "BACK", "VOLVER"},
    {"Sensibilidade", "Sensitivity", "Sensibilidad"},
    {"Qualidade", "Quality", "Calidad"},
    {"Limite de FPS", "FPS limit", "Límite de FPS"},
    {"Mapa do treino", "Training map", "Mapa de entrenamiento"},
    {"LEVE (256)", "LIGHT (256)", "LIGERO (256)"},
    {"30 FPS esquenta menos o aparelho.", "30 FPS keeps the device cooler.", "30 FPS calienta menos el aparato."},
    // The native rooms.
    {"SALAS", "ROOMS", "SALAS"},
    {"Nome", "Name", "Nombre"},
    {"Mapa", "Map", "Mapa"},
    {"Modo", "Mode", "Modo"},
    {"Jogadores", "Players", "Jugadores"},
    {"Estado", "Status", "Estado"},
    {"Esperando", "Waiting", "Esperando"},
    {"Jogando", "Playing", "Jugando"},
    {"Nenhuma sala aberta agora. Toque em ATUALIZAR.", "No open rooms right now. Tap REFRESH.",
     "No hay salas abiertas ahora. Toca ACTUALIZAR."},
    {"Olá, {}", "Hi, {}", "Hola, {}"},
    {"Em cinza: modo que ainda só roda no site.", "Greyed out: a mode that only runs on the site for now.",
     "En gris: modo que por ahora solo funciona en el sitio."},
    {"CRIAR SALA", "CREATE ROOM", "CREAR SALA"},
    {"ATUALIZAR", "REFRESH", "ACTUALIZAR"},
    {"SAIR", "LEAVE", "SALIR"},
    {"Nome da sala", "Room name", "Nombre de la sala"},
    {"Condição de vitória", "Win condition", "Condición de victoria"},
    {"Limite de tempo", "Time limit", "Límite de tiempo"},
    {"{} min", "{} min", "{} min"},
    {"Eliminar", "Elimination", "Eliminación"},
    {"CONFIRMAR", "CONFIRM", "CONFIRMAR"},
    {"CANCELAR", "CANCEL", "CANCELAR"},
    {"Sala de {}", "{}'s room", "Sala de {}"},
    {"SALA #{}  {}", "ROOM #{}  {}", "SALA #{}  {}"},
    {"Mapa: {}    Modo: {}", "Map: {}    Mode: {}", "Mapa: {}    Modo: {}"},
    {"Mapa: {}    Modo: {}    Abates: {}", "Map: {}    Mode: {}    Kills: {}", "Mapa: {}    Modo: {}    Bajas: {}"},
    {"Mapa: {}    Modo: {}    Tempo: {} min", "Map: {}    Mode: {}    Time: {} min",
     "Mapa: {}    Modo: {}    Tiempo: {} min"},
    {"Mapa: {}    Modo: {}    Abates: {}    Tempo: {} min", "Map: {}    Mode: {}    Kills: {}    Time: {} min",
     "Mapa: {}    Modo: {}    Bajas: {}    Tiempo: {} min"},
    {"PRONTO", "READY", "LISTO"},
    {"INICIAR", "START", "INICIAR"},
    {"SAIR DA SALA", "LEAVE ROOM", "SALIR DE LA SALA"},
    // The modes by the names every screen gives them.
    {"Bomba", "Bomb", "Bomba"},
    {"Eliminação", "Elimination", "Eliminación"},
    // Matches without sides: the results.
    {"{}º LUGAR", "PLACE {}", "PUESTO {}"},
    {"Vencedor: {}", "Winner: {}", "Ganador: {}"},
    {"Colocação", "Place", "Puesto"},
    {"MVP DA PARTIDA", "MATCH MVP", "MVP DE LA PARTIDA"},
    {"Nível", "Level", "Nivel"},
    {"de {}", "of {}", "de {}"},
    // The results' banner of a match without sides, and its end.
    {"DERROTA", "DEFEAT", "DERROTA"},
    {"FIM DE PARTIDA", "MATCH OVER", "FIN DE LA PARTIDA"},
    // The lists of servers and channels.
    {"Servidores", "Servers", "Servidores"},
    {"Conectar", "Connect", "Conectar"},
    {"próxima página", "next page", "página siguiente"},
    // The match's own texts, English ones included: their Spanish.
    {"R E S P A W N", "R E S P A W N", "R E A P A R E C E"},
    {"{} Kill", "{} Kill", "{} bajas"},
    {"{} Assist", "{} Assist", "{} asist."},
    {"{} Death", "{} Death", "{} muertes"},
    {"HUMAN TEAM", "HUMAN TEAM", "EQUIPO HUMANO"},
    {"DINO TEAM", "DINO TEAM", "EQUIPO DINOSAURIO"},
    {"Escape from the dinosaurs!", "Escape from the dinosaurs!", "¡Huye de los dinosaurios!"},
    {"Stop the human from escaping!", "Stop the human from escaping!", "¡No dejes escapar al humano!"},
    {"Configuração de texto", "Text settings", "Configuración de texto"},
    {"Kill Confirmed", "Kill Confirmed", "Baja confirmada"},
};

}  // namespace

// Builds both dictionaries in memory before touching the disk, then reports the first write that
// fails. The files are not replaced as a pair: if the Spanish write fails, the English file has
// already been written, so a caller that gets an error may be left with dictionaries from two
// different runs. Calling it again rebuilds everything from the table and does not read what is on
// disk.
std::expected<void, std::string> escrever_dicionarios(const std::filesystem::path& dir) {
    // Starting from explicit objects means that even an empty table would give "{}" rather than
    // null. Another language needs a field in Entrada, an object here, an assignment in the loop
    // and a write of its own.
    lib::Json en = lib::Json::object(), es = lib::Json::object();
    for (const auto& e : kEntradas) {
        // Indexing creates the member if it is new and overwrites it if it exists. The JSON value
        // makes its own copy of the text.
        en[e.fonte] = e.en;
        es[e.fonte] = e.es;
    }
    std::error_code ec;
    // This overload reports a failure through ec instead of throwing filesystem_error, and folders
    // that already exist are not a failure. It has to run before the writes, which place their
    // files in this folder. The result returned to the caller comes from the two writes alone.
    std::filesystem::create_directories(dir / "static" / "i18n", ec);
    // On failure the error is passed on unchanged and the Spanish file is not attempted, so
    // whatever es.json was there before stays as it was.
    if (auto r = lib::write_file_atomic(dir / "static" / "i18n" / "en.json", lib::json_dump(en)); !r) return r;
    // Reached only after the English write succeeded, so a success returned from here stands for
    // both files.
    return lib::write_file_atomic(dir / "static" / "i18n" / "es.json", lib::json_dump(es));
}

}  // namespace pacote
