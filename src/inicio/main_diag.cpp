// The developer diagnostics of the command line: the lobby link check, the weapon table
// export, the map load report and the cast check. Plain lines on standard output.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <fmt/format.h>
#include <glm/vec3.hpp>

#include "inicio/main.hpp"
#include "modos/dino.hpp"
#include "modelos/anim.hpp"
#include "mundo/bots.hpp"
#include "mundo/fp.hpp"
#include "mundo/physics.hpp"
#include "mundo/scene.hpp"
#include "mundo/weapon.hpp"
#include "mundo/world.hpp"
#include "nucleo/config.hpp"
#include "rede/content.hpp"
#include "rede/net.hpp"
#include "sessao/online.hpp"

namespace main {
namespace {

using lib::Json;
using namespace std::chrono_literals;

std::string vec3_text(glm::vec3 v) {
    return fmt::format("Vec3({}, {}, {})", lib::float_debug(v.x), lib::float_debug(v.y), lib::float_debug(v.z));
}

std::string opt_float(std::optional<float> v) { return v ? "Some(" + lib::float_debug(*v) + ")" : "None"; }

// Joins the texts with ", " inside brackets: 3 and 5 give "[3, 5]", an empty list gives "[]".
template <class T, class F>
std::string bracketed(const T& items, F&& text) {
    std::string s = "[";
    bool first = true;
    for (const auto& i : items) {
        if (!first) s += ", ";
        s += text(i);
        first = false;
    }
    return s + "]";
}

// The value is written as JSON, so a text keeps its quotes, and a member that holds null prints
// the same as a missing one. A value that is no object also gives "null", which lets callers pass
// whatever the server sent.
std::string member_text(const Json& j, std::string_view key) {
    const Json* m = j.is_object() ? lib::member(j, key) : nullptr;
    return m ? m->dump() : "null";
}

// ---- "--armas" ----------------------------------------------------------------------------

constexpr std::string_view kCatalogos[] = {"/static/game/weapons.json", "/static/game/weapon_anims.json"};
// The catalogues are documents of a few megabytes; anything far beyond is no catalogue.
constexpr std::size_t kLimiteCatalogo = 64u << 20;

// Takes the ids from the weapon catalogue held by the stub, in file order and with repeats kept.
// An unreadable catalogue or one without "weapons" ends the process, while a "weapons" that is no
// list gives no ids, and entries without a text id are passed over.
std::vector<std::string> every_catalogue_id(content::ContentClient& stub) {
    const std::string path(kCatalogos[0]);
    auto bytes = stub.get(path);
    if (!bytes) lib::fatal(fmt::format("{}: {}", path, bytes.error()));
    auto doc = lib::parse_json(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!doc) lib::fatal(fmt::format("{}: {}", path, doc.error()));
    const Json* weapons = doc->is_object() ? lib::member(*doc, "weapons") : nullptr;
    if (!weapons) lib::fatal(fmt::format("{}: sem \"weapons\"", path));
    std::vector<std::string> ids;
    if (weapons->is_array())
        for (const Json& w : *weapons)
            if (const Json* id = w.is_object() ? lib::member(w, "id") : nullptr; id && id->is_string())
                ids.push_back(id->get<std::string>());
    return ids;
}

// ---- "--teste" ----------------------------------------------------------------------------

constexpr float kPasso = 1.0f / 60;
constexpr float kVelocidade = 6.695f;
constexpr float kRampa = 0.2f;
constexpr float kQueda = 3;   // a spawn whose body ends this far below it fell

// What one spawn's trial found. `fim` and `no_chao_fim` describe the body after the walk and are
// there for the detailed report; no_chao_fim has no part in the verdict `passou`.
struct Renascer {
    bool no_chao = false;       // on the ground after the first second
    glm::vec3 fim{0};
    bool no_chao_fim = false;
    bool passou = false;
};

// Drops a body half a unit above the spawn and steps it with kPasso, a sixtieth of a second: 60
// steps with no direction let it settle for 1 s, then 180 steps walk it forward for 3 s. The
// ground state must be read between the two loops, because the walk overwrites it.
Renascer try_spawn(const physics::CollisionGrid& grid, const scene::SpawnPoint& s) {
    physics::Mover m(glm::vec3(s.x, s.y + 0.5f, s.z));
    for (int i = 0; i < 60; ++i) m.step(grid, glm::vec3(0), kVelocidade, kPasso, kRampa);
    Renascer r;
    r.no_chao = m.grounded;
    // The facing on the ground plane: yaw 0 gives (0, 0, -1), and a quarter turn gives (-1, 0, 0).
    const glm::vec3 frente(-std::sin(s.yaw), 0, -std::cos(s.yaw));
    for (int i = 0; i < 180; ++i) m.step(grid, frente, kVelocidade, kPasso, kRampa);
    r.fim = m.pos;
    r.no_chao_fim = m.grounded;
    // Passing needs ground under the body after the first second and an end height less than
    // kQueda below the spawn. For a spawn at height 10, an end at 7.5 passes and one at 7 fails.
    // Walking down a stair is therefore fine, and so is being in the air at the last step.
    r.passou = r.no_chao && m.pos.y > s.y - kQueda;
    return r;
}

// Both ways along each ground axis, so that a pane standing across either axis is met head on from
// both sides.
constexpr std::array<glm::vec3, 4> kLados{glm::vec3(1, 0, 0), glm::vec3(0, 0, 1), glm::vec3(-1, 0, 0),
                                         glm::vec3(0, 0, -1)};
constexpr float kRecuo = 3;   // the probe starts this far before the pane

// A shot from some side crosses the pane with nothing solid before it.
bool bullet_crosses(const scene::Scene& s, std::size_t i) {
    for (const glm::vec3& d : kLados) {
        // The ray starts kRecuo before the pane's centre and runs towards it, which puts the
        // centre at distance kRecuo on the ray.
        const scene::SceneRayHit r = s.raycast(s.breakables[i].centre - kRecuo * d, d);
        const bool cruzou = std::any_of(r.passed.begin(), r.passed.end(),
                                        [&](const scene::PassHit& p) { return s.breakable_at(p.triangle) == i; });
        // The pane must be among the surfaces the ray passed through, and the first solid hit, if
        // there is one, must lie beyond the centre. With the start 3 before the pane, a wall at
        // distance 2 blocks this side, while a wall at 3.2, just behind the glass, does not. One
        // open side is enough.
        if (cruzou && (!r.hit || r.hit->distance > kRecuo)) return true;
    }
    return false;
}

std::string range_text(const std::optional<scene::GridRange>& r) {
    return r ? fmt::format("Some({}..{})", r->start, r->end) : "None";
}

// Counts the panes a bullet can cross, then breaks the first one and restores it. The count has to
// come first, while the panes are whole, and the scene is not const because of the breaking.
void report_glass(std::FILE* out, scene::Scene& s) {
    std::size_t vidros = 0, passam = 0;
    std::optional<std::size_t> primeiro;
    for (std::size_t i = 0; i < s.breakables.size(); ++i) {
        if (!s.breakables[i].glass) continue;
        ++vidros;
        if (!primeiro) primeiro = i;
        passam += bullet_crosses(s, i);
    }
    print_line(out, fmt::format("vidros que a bala atravessa: {} de {}", passam, vidros));
    if (!primeiro) return;
    // The damage equals the pane's current health, read before the hit, so a single call uses up
    // all of it.
    const float dano = s.breakables[*primeiro].health;
    const auto estados = s.damage_breakable(*primeiro, dano);
    const scene::Breakable& b = s.breakables[*primeiro];
    print_line(out, fmt::format("quebra o vidro {} ({}): estados {}, faixa do tiro {}", b.id, lib::float_text(dano),
                           bracketed(estados, [](std::uint32_t e) { return std::to_string(e); }),
                           range_text(b.shot_range)));
    // `b` refers to the element inside the scene, so the line printed after the reset shows the
    // restored stage and range without another lookup.
    s.reset_breakables();
    print_line(out, fmt::format("  round novo: estado {} faixa {}", b.stage, range_text(b.shot_range)));
}

// Poses each loaded character twice, once per leg clip, with the same upper-body clip, and reports
// the hitboxes and bone heights that result. `pose` and `capsulas` are shared by the passes to
// reuse their memory, so both must be refilled before anything reads them.
void report_characters(std::FILE* out, const world::World& w) {
    static constexpr std::string_view kPernas[] = {"Low_Stand_Idle.q8a", "Low_Stand_MoveFront.q8a"};
    // A clip that is not found does not stop the report: the binding stays empty and pose_clip
    // gets a null pointer in its place.
    const auto tronco = bots::find_clip_by_suffix(w.male_anims.upper, "assultrifle/Common/Up_AttackIdle.q8a");
    std::vector<glm::mat4> pose;
    std::vector<online::Hitbox> capsulas;
    for (std::size_t i = 0; i < w.character_models.size(); ++i) {
        const chara::CharacterModel& model = w.character_models[i];
        const anim::Skeleton& sk = model.skeleton;
        const std::optional<anim::BoundClip> upper = tronco ? std::optional(anim::bind_clip(tronco, sk)) : std::nullopt;
        for (std::string_view nome : kPernas) {
            const auto clip = bots::find_clip_by_suffix(w.male_anims.lower, nome);
            const std::optional<anim::BoundClip> lower = clip ? std::optional(anim::bind_clip(clip, sk)) : std::nullopt;
            // Stood up as the game stands a body at the origin: heights are along y.
            anim::pose_clip(sk, bots::body_root(glm::vec3(0), 0), lower ? &*lower : nullptr, 0.1f, upper ? &*upper : nullptr, 0.1f, {}, pose);
            // The capsules are built from the pose just computed, so this has to follow pose_clip.
            online::build_hitboxes(sk, pose, capsulas);
            // Part 0 is the head. Its centre is the midpoint of the capsule's two ends: ends at
            // heights 1.6 and 1.8 give 1.7.
            const auto cabeca = std::find_if(capsulas.begin(), capsulas.end(), [](const online::Hitbox& h) { return h.part == 0; });
            print_line(out, fmt::format("  hitbox: {} capsulas (web 17), cabeca {}", capsulas.size(),
                                   cabeca == capsulas.end() ? std::string("None")
                                                            : fmt::format("Some(({}, {}))", vec3_text((cabeca->a + cabeca->b) * 0.5f),
                                                                          lib::float_debug(cabeca->radius))));
            // Column 3 of a glm matrix holds the translation, so [3][1] is the bone's height. A
            // bone that the skeleton lacks, or whose index lies beyond the pose, gives no height
            // instead of a read past the end.
            auto altura = [&](std::string_view osso) -> std::optional<float> {
                const auto b = sk.find(osso);
                if (!b || *b >= pose.size()) return std::nullopt;
                return pose[*b][3][1];
            };
            std::size_t vertices = 0;
            // The vertices are one flat run of floats, kSkinnedFloats for each, so the length is
            // divided to get the number of vertices.
            for (const auto& sub : model.sub_meshes) vertices += sub.vertices.size() / chara::kSkinnedFloats;
            std::vector<std::string> refs;
            for (const auto& m : model.materials)
                if (m.tex) refs.push_back(*m.tex);
            print_line(out, fmt::format("personagem {} {}: cabeca {} m, pe {} m, {} pedacos, {} vertices, {} texturas, refs {}", i,
                                   nome, opt_float(altura("Head")), opt_float(altura("L_Foot")), model.sub_meshes.size(),
                                   vertices, model.textures.size(), bracketed(refs, lib::debug_str)));
        }
    }
}

void report_first_person(std::FILE* out, const world::World& w) {
    // Without the arms model or the built-in "m4a1" there is nothing to pose, and the section is
    // left out without a line.
    if (!w.arms_model) return;
    const auto rifle = weapon::builtin_rifle("m4a1");
    if (!rifle) return;
    fp::FirstPersonView v = fp::FirstPersonView::create(*rifle);
    v.set_anim_set(w.weapon_assets(*rifle));
    const glm::vec3 offset(w.camera_offset[0], w.camera_offset[1], w.camera_offset[2]);
    // One view goes through both updates and keeps its state between them: first with no input,
    // then with the fire key. The second line therefore shows what the shot changed, such as the
    // ammunition count, and swapping the pairs would lose that comparison.
    for (const auto& [rotulo, entrada] : {std::pair{"parado", std::uint64_t{0}}, std::pair{"tiro", fp::kInputFire}}) {
        v.update(w.arms_clips, *w.arms_model, offset, entrada, 0.05f);
        print_line(out, fmt::format("1a pessoa ({}): arma em {} (x direita, y cima, z negativo = frente), {} ossos, {} pedacos, municao {}",
                               rotulo, vec3_text(glm::vec3(v.weapon_attach[3])), v.arms_pose.size(),
                               w.arms_model->sub_meshes.size(), v.mag_count));
    }
}

// ---- "--elenco" ---------------------------------------------------------------------------

std::vector<world::CharacterChoice> standard_cast() {
    std::vector<world::CharacterChoice> cast;
    // Cuts the configured list at its commas and deals the first three names to teams 0, 1 and 0:
    // "a, b, c" gives a to 0, b to 1 and c to 0. Further names are ignored. A shorter list still
    // yields three members, the missing ones with an empty code, so the cast is never empty and
    // callers may take its front.
    std::string_view resto = config::elenco;
    for (std::int32_t team : {0, 1, 0}) {
        const auto v = resto.find(',');
        cast.push_back({std::string(lib::trim(resto.substr(0, v))), team, Json()});
        resto = v == std::string_view::npos ? std::string_view() : resto.substr(v + 1);
    }
    return cast;
}

std::string garra_text(const world::World& w) {
    return bracketed(w.kit, [](const world::WeaponEntry& e) {
        const weapon::WeaponDef& d = e.def;
        return fmt::format("({}, {}, {}, {}, {}, {})", d.item, lib::debug_str(d.code), lib::debug_str(d.class_name),
                           lib::float_debug(d.damage), lib::float_debug(d.attack_damage_a), lib::float_debug(d.attack_time_a));
    });
}

}  // namespace

void print_line(std::FILE* out, std::string_view text) {
    // The text is written by its length and not as a format string, so a "%" or a zero byte in a
    // server's message comes out unchanged.
    if (std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fputc('\n', out) == EOF ||
        std::fflush(out) != 0)
        lib::fatal("nao foi possivel escrever na saida padrao");
}

std::string room_line(const lib::Json& room) {
    return fmt::format("#{} {} {} {}", member_text(room, "id"), member_text(room, "map"), member_text(room, "mode"),
                       member_text(room, "players"));
}

LinhaRede rede_line(const lib::Json& message, bool salas_pedidas) {
    const Json* tm = message.is_object() ? lib::member(message, "t") : nullptr;
    // A message that is no object, or whose "t" is no text, leaves this empty and ends up as a
    // bare "msg: " line. It also means that the branches below run only for objects, so they can
    // look up members directly.
    const std::string t = tm && tm->is_string() ? tm->get<std::string>() : std::string();
    if (t == "rooms") {
        const Json* list = lib::member(message, "list");
        const bool lista = list && list->is_array();
        // A missing or malformed list counts as zero rooms, and the first room is read only when
        // the count is above zero.
        const std::size_t n = lista ? list->size() : 0;
        return {fmt::format("salas: {} (ex.: {})", n, n ? room_line((*list)[0]) : std::string()), false};
    }
    if (t == "welcome")
        return {fmt::format("welcome: sid {} nick {} bin {}", member_text(message, "sid"), member_text(message, "nick"),
                            member_text(message, "bin")),
                !salas_pedidas};
    return {fmt::format("msg: {}", t), false};
}

int run_rede(std::FILE* out) {
    net::Connection c = net::connect(net::default_server_url(), net::hello_message("", "", "teste-nativo"));
    const auto relogio = lib::relogio();
    const lib::Instante inicio = relogio->agora();
    bool salas_pedidas = false;
    // Each receive waits at most 200 ms, so the limit is tested again even when the lobby is
    // silent, and no event is simply another turn of the loop.
    while (relogio->agora() - inicio < 12s) {
        auto ev = c.recv_for(200ms);
        if (!ev) continue;
        if (const auto* f = std::get_if<net::NetEvent::Closed>(&ev->v)) {
            print_line(out, fmt::format("fechou: {}", f->reason));
            break;
        }
        const auto* m = std::get_if<net::NetEvent::Message>(&ev->v);
        // Events other than a message or the closing print nothing.
        if (!m) continue;
        const LinhaRede l = rede_line(m->value, salas_pedidas);
        print_line(out, l.linha);
        // rede_line keeps no state of its own, so the request is remembered here; without the flag
        // every further welcome would ask for the rooms again.
        if (l.pedir_salas) {
            c.send_json(Json{{"t", "rooms"}});
            salas_pedidas = true;
        }
    }
    c.close();
    relogio->dormir(300ms);
    return 0;
}

int run_armas(std::span<const std::string> args, std::FILE* out) {
    // The arguments are positional: folder at 2, output file at 3, codes from 4 on. Codes can
    // therefore be given only together with both paths, and without them the code list is empty.
    const std::filesystem::path pasta = args.size() > 2 ? std::filesystem::path(args[2]) : config::pasta_ferramenta;
    const std::filesystem::path saida = args.size() > 3 ? args[3] : "armas_nativo.json";
    std::map<std::string, content::Bytes> arquivos;
    for (std::string_view caminho : kCatalogos) {
        // The catalogue paths are fixed: joined without their leading "/", they stay inside the folder.
        const auto texto = lib::read_file(pasta / caminho.substr(1), kLimiteCatalogo);
        if (!texto) lib::fatal(fmt::format("{}: nao foi possivel ler {}", caminho, (pasta / caminho.substr(1)).string()));
        arquivos.emplace(std::string(caminho), content::Bytes(texto->begin(), texto->end()));
    }
    // The stub is given the files under the same catalogue paths that every_catalogue_id uses. It
    // takes over the map, so `arquivos` must not be used afterwards.
    auto stub = content::ContentClient::new_stub(std::move(arquivos));

    std::vector<std::string> codigos;
    if (args.size() > 4) codigos.assign(args.begin() + 4, args.end());
    // "--todas" anywhere among the codes replaces the whole list, including codes named beside it.
    if (std::find(codigos.begin(), codigos.end(), "--todas") != codigos.end()) codigos = every_catalogue_id(stub);

    Json tabela = world::setup_character_weapon_anims(stub, codigos);
    // Nothing is kept from this call, but it must come before the log is read, so that the
    // requests it makes through the stub are listed too.
    world::load_weapon_tables(stub, codigos);
    auto pedidos = stub.request_log();
    // unique drops only equal neighbours, so the list is sorted first: b, a, b becomes a, b. The
    // order in "__req" is thus by name and not by time of request.
    std::sort(pedidos.begin(), pedidos.end());
    pedidos.erase(std::unique(pedidos.begin(), pedidos.end()), pedidos.end());
    tabela["__req"] = pedidos;
    if (auto w = lib::write_file_atomic(saida, lib::json_dump(tabela)); !w)
        lib::fatal(fmt::format("{}: {}", saida.string(), w.error()));
    print_line(out, fmt::format("armas {}", codigos.size()));
    return 0;
}

int run_teste(content::ContentClient& client, const std::string& map_code, std::FILE* out) {
    const lib::Instante inicio = lib::relogio()->agora();
    auto carregado = world::load_match_world(client, map_code, 512, std::nullopt, {}, {}, {}, world::CharacterChoice{"601001", 0, Json()},
                                             std::nullopt);
    if (!carregado) {
        print_line(out, fmt::format("ERRO: {}", carregado.error()));
        return 1;
    }
    // A mutable reference, because report_glass breaks a pane in this scene and resets it.
    world::World& w = *carregado;
    scene::Scene& s = w.scene;

    // Taken before any report, so the time covers the loading alone.
    const double segundos = std::chrono::duration<double>(lib::relogio()->agora() - inicio).count();
    std::size_t opacos = 0, triangulos = 0;
    for (const auto& mesh : s.meshes) {
        // The index is checked before the material is read; a mesh pointing outside the material
        // list is not counted as opaque. Three indices make a triangle, so 300 add 100.
        opacos += mesh.material < s.materials.size() && !s.materials[mesh.material].blend;
        triangulos += mesh.indices.size() / 3;
    }
    double bytes = 0;
    // Counts four bytes per pixel and no smaller mip levels, so a 1024 by 1024 texture adds 4.0
    // MB. Starting with 4.0 makes the whole product a double, which keeps large sizes from
    // overflowing an integer.
    for (const auto& [nome, img] : s.textures) bytes += 4.0 * img.width * img.height;
    print_line(out, fmt::format("OK {} em {:.1f} s: {} blocos ({} opacos), {} materiais, {} triangulos, {} texturas ({:.1f} MB na GPU), nasce em {}",
                           map_code, segundos, s.meshes.size(), opacos, s.materials.size(), triangulos, s.textures.size(),
                           bytes / (1 << 20), vec3_text(glm::vec3(s.default_spawn[0], s.default_spawn[1], s.default_spawn[2]))));

    // KV_DET only adds a line for each failed spawn; the failures are counted either way.
    const bool detalhes = lib::env::is_set("KV_DET");
    std::size_t falhas = 0;
    for (const scene::SpawnPoint& sp : s.spawns) {
        const Renascer r = try_spawn(s.walk_grid, sp);
        if (r.passou) continue;
        ++falhas;
        if (detalhes)
            print_line(out, fmt::format("  renascer {} -> chao apos 1 s {} | depois de andar {} no chao {}",
                                   vec3_text(glm::vec3(sp.x, sp.y, sp.z)), r.no_chao, vec3_text(r.fim), r.no_chao_fim));
    }

    const auto vidros = std::count_if(s.breakables.begin(), s.breakables.end(), [](const scene::Breakable& b) { return b.glass; });
    // Without a hit grid the grenade figure is 0, which looks the same as an empty grid.
    print_line(out, fmt::format("quebraveis: {} ({} vidros); terrenos do Col_Hit {}; grade do tiro {} tris; granada {}",
                           s.breakables.size(), vidros,
                           bracketed(s.terrain_grids, [](const scene::TerrainGrid& g) { return std::to_string(g.terrain); }),
                           s.shot_grid.triangle_count(), s.hit_grid ? s.hit_grid->triangle_count() : 0));
    report_glass(out, s);
    // A spawn adds at most one failure, so the unsigned subtraction cannot wrap, even on a map
    // without spawns.
    print_line(out, fmt::format("fisica: {} de {} renasceres pousam e andam 3 s ({} cairam/flutuaram)", s.spawns.size() - falhas,
                           s.spawns.size(), falhas));
    report_characters(out, w);
    report_first_person(out, w);
    if (w.primary_model)
        print_line(out, fmt::format("arma: {} pedacos, {} texturas", w.primary_model->sub_meshes.size(), w.primary_model->textures.size()));
    return 0;
}

int run_elenco(content::ContentClient& client, bool zumbi, std::FILE* out) {
    std::vector<world::CharacterChoice> cast;
    std::vector<std::string> loadout;
    if (zumbi) {
        // The four zombie characters all stand on team 0.
        for (const char* code : {"602058", "602059", "602060", "602061"}) cast.push_back({code, 0, Json()});
        loadout = {"ak47", "323010"};
    } else {
        cast = standard_cast();
        loadout = {"ak47", "803007"};
    }
    // The first member of the cast also serves as the player's own character, which is why both
    // branches above must leave the cast filled.
    auto carregado = world::load_match_world(client, config::mapa_elenco, 512, std::nullopt, cast, loadout, {}, cast.front(),
                                             std::nullopt);
    if (!carregado) {
        print_line(out, fmt::format("ERRO {}", carregado.error()));
        // A failed load is told only by the printed line; the status is 0 here, unlike in
        // run_teste.
        return 0;
    }
    const world::World& w = *carregado;
    if (zumbi) print_line(out, fmt::format("garra: {}", garra_text(w)));
    for (const world::CharacterChoice& c : cast) {
        // One index serves the models, the female flags and the hit multipliers. Each list is
        // checked against it on its own, so a character that was not found, or a shorter list,
        // prints false and the default multipliers.
        const auto i = w.character_model_index(c.code, c.team, c.parts);
        const bool feminino = i && *i < w.female_flags.size() && w.female_flags[*i];
        const online::HitParts taxas = i && *i < w.hit_multipliers.size() ? w.hit_multipliers[*i] : online::kDefaultHitParts;
        print_line(out, fmt::format("{} time {} -> personagem #{} feminino {} taxa {}", c.code, c.team,
                               i ? std::to_string(*i) : std::string("None"), feminino,
                               bracketed(taxas, [](float f) { return lib::float_debug(f); })));
    }
    const auto& f = w.female_anims;
    print_line(out, fmt::format("animacoes femininas (pernas, tronco, morte): {}",
                           f ? fmt::format("Some(({} clipes, {} clipes, {} clipes))", f->lower.size(), f->upper.size(), f->death.size())
                             : std::string("None")));
    return 0;
}

}  // namespace main

namespace main {

// ---- "--elenco-dino" ------------------------------------------------------------------------

int run_elenco_dino(content::ContentClient& client, std::FILE* out) {
    // No map is loaded: this world only gives the dinosaur loader something to fill with its
    // models and clips.
    world::World w = world::default_weapon();
    dino::load_dinosaur_models(w, client, 512);
    print_line(out, fmt::format("dinos carregados: {}", w.dino_models.size()));
    // Models and kinds are paired by position, so the loop stops at the shorter of the two lists
    // when fewer dinosaurs were loaded.
    for (std::size_t i = 0; i < std::min<std::size_t>(w.dino_models.size(), dino::KINDS.size()); ++i) {
        const world::DinoModel& d = w.dino_models[i];
        const dino::DinoKind& k = dino::KINDS[i];
        // at() throws on an index outside the model list instead of reading past it.
        const chara::SkinnedModel& m = w.character_models.at(d.model_index);
        // Clips are matched by the end of their names. That is why the first-person suffixes below
        // begin with "/": a plain "AttackIdle.q8a" would also match "Move_AttackIdle.q8a" and
        // report a clip that is not there.
        const auto tem = [](const std::vector<anim::SharedClip>& clips, std::string_view suffix) {
            return anim::find_clip_by_suffix(clips, suffix) != nullptr;
        };
        const bool pivo = std::ranges::find(m.skeleton.names, "Pivot_Camera") != m.skeleton.names.end();
        print_line(out, fmt::format("{}: {} ossos, {} pedacos, Pivot_Camera {}, olho {:.2f} | 3pv pernas {} tronco {} morte {} | "
                                    "Low_Stand_Idle {} Low_Stand_Move_Front {} golpes 3pv {}/{} | 1pv {} clipes: idle {} "
                                    "move {} golpes {}/{}",
                                    k.name, m.skeleton.bone_count(), m.sub_meshes.size(), pivo, d.eye, d.low_clips.size(),
                                    d.body_clips.size(), d.death_clips.size(), tem(d.low_clips, "Low_Stand_Idle.q8a"),
                                    tem(d.low_clips, "Low_Stand_Move_Front.q8a"), tem(d.body_clips, k.attacks[0].up_clip),
                                    tem(d.body_clips, k.attacks[1].up_clip), d.fp_clips.size(),
                                    tem(d.fp_clips, "/AttackIdle.q8a"), tem(d.fp_clips, "/Move_AttackIdle.q8a"),
                                    tem(d.fp_clips, fmt::format("/{}.q8a", k.attacks[0].view_clip)),
                                    tem(d.fp_clips, fmt::format("/{}.q8a", k.attacks[1].view_clip))));
    }
    return 0;
}

// ---- "--manifest" ---------------------------------------------------------------------------

int run_manifest(std::FILE* out) {
    const std::string path = lib::env::get("KV_MANIFEST").value_or("manifest.tsv");
    // Written back so that the default name also reaches the content client, which takes the
    // file's name from this variable. It is set before the client is created.
    lib::env::set("KV_MANIFEST", path);
    std::error_code ec;
    // Removes the file of an earlier run, so that its lines do not mix with the new ones. The
    // error code is not looked at, and a failed removal does not stop the run.
    std::filesystem::remove(path, ec);
    auto client = content::ContentClient::new_client("cache_manifest");
    std::vector<std::string> maps;
    // Splits the list at its commas and drops empty pieces, so "a,,b" gives a and b. After the
    // last piece `rest` becomes empty, which ends the loop.
    for (std::string_view rest = config::mapas_manifesto; !rest.empty();) {
        const std::size_t at = rest.find(',');
        if (!rest.substr(0, at).empty()) maps.emplace_back(rest.substr(0, at));
        rest = at == std::string_view::npos ? std::string_view{} : rest.substr(at + 1);
    }
    // The loadout every map loads with: nine characters (five RED, four BLUE), the "k2" in hand.
    std::vector<world::CharacterChoice> cast;
    for (const char* code : {"601001", "601002", "601003", "601004", "601005"}) cast.push_back({code, 0, lib::Json()});
    for (const char* code : {"602001", "602002", "602003", "602004"}) cast.push_back({code, 1, lib::Json()});
    const std::vector<std::string> side = {"801010", "803070"};
    const std::vector<std::string> weapons = {"m4a1", "k2", "ak47", "aug", "k5"};
    for (std::size_t i = 0; i < maps.size(); ++i) {
        // Each world is released at the end of its turn, so the maps are not all held in memory
        // together. A map that fails prints its error and the loop goes on to the next; the exit
        // status stays 0.
        auto w = world::load_match_world(client, maps[i], 512, std::string("k2"), cast, side, weapons, cast.front(),
                                         std::nullopt);
        if (w) std::fprintf(out, "[%zu/%zu] %s ok\n", i + 1, maps.size(), maps[i].c_str());
        else std::fprintf(out, "[%zu/%zu] %s FALHOU: %s\n", i + 1, maps.size(), maps[i].c_str(), w.error().c_str());
        std::fflush(out);
    }
    std::fprintf(out, "manifesto bruto em %s\n", path.c_str());
    return 0;
}

}  // namespace main
