/*
 * Builds the characters' assets in memory and writes them under a directory, with
 * `gerar_personagens` driving the whole run. An `Esqueleto` fixes where each bone sits, `Malha`
 * hangs boxes on those bones, and `modelo` joins the finished parts with the skeleton's JSON for
 * the TVX writer. Textures are painted from a name and a colour, and the catalogue ties numeric
 * ids to model paths. Those path strings are the links between models, textures and catalogue, so
 * a renamed path has to change wherever it is spelled. Bodies are laid out y-up and turned once,
 * by `em_pe` for vertices and by the root matrix for bones.
 */
#include "personagens.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "formatos/imagem.hpp"
#include "nucleo/lib.hpp"
#include "pacote_servico.hpp"
#include "pintura.hpp"
#include "tvx_escrita.hpp"

namespace pacote {
namespace {

using V3 = std::array<float, 3>;

// The first-person camera's offset from the neck ("fpsCam"), male and female.
constexpr std::array<double, 3> kCameraHomem{0.006, 0.139, -0.029}, kCameraMulher{0.006, 0.088, -0.029};
// Where the right weapon point sits in its hand's frame (the left one mirrors it). The
// first-person arms hold the grip higher in the hand, so that the glove wraps the grip
// under the receiver rather than hiding it.
constexpr V3 kPontoDaMao{0.06f, -0.03f, -0.02f}, kPontoDaMao1pv{0.04f, 0.04f, 0};

// The bodies are built y-up, facing -z, then stood up in the model's own axes: z up, facing
// +y. This is the turn of the "Root" bone's bind pose (+90 degrees about x), so every other
// bone keeps its offset from its parent and the clips, which never move "Root", still fit.
V3 em_pe(V3 w) { return {w[0], -w[2], w[1]}; }

// Bones refer to each other by name, so within one skeleton a name must be unique and spelled
// exactly as its children give it.
struct Osso {
    std::string nome;
    std::string pai;   // empty for the root
    V3 local;          // bind-pose offset from the parent
};

// The humanoid skeleton in the order parents come first.
std::vector<Osso> ossos_humanos() {
    // Heights add up along the chain: Pelvis 0.95, Spine3 1.35, Neck 1.50, Head 1.58. Down the leg
    // they are 0.90, 0.48, 0.08 and 0.03, and the boot box, 0.03 thicker than the Foot and Toe
    // joints, ends at 0. Changing a leg offset therefore lifts the figure off the ground or sinks
    // it.
    std::vector<Osso> o = {
        {"Root", "", {0, 0, 0}},
        {"Pelvis", "Root", {0, 0.95f, 0}},
        {"Spine1", "Pelvis", {0, 0.10f, 0}},
        {"Spine2", "Spine1", {0, 0.15f, 0}},
        {"Spine3", "Spine2", {0, 0.15f, 0}},
        {"Neck", "Spine3", {0, 0.15f, 0}},
        {"Head", "Neck", {0, 0.08f, 0}},
        {"Bone_HeadGearAttach", "Head", {0, 0.17f, 0}},
        {"Bone_FaceGearAttach", "Head", {0, 0.07f, -0.11f}},
    };
    // The character faces -z, so its left hand is at -x.
    for (auto [lado, x] : {std::pair{"L ", -1.0f}, {"R ", 1.0f}}) {
        const std::string s = lado;
        // Only x changes sign, so the sides mirror each other. The arm runs straight out along x:
        // shoulder at 0.18, elbow 0.46, wrist 0.71, Middle1 0.80. The sleeve thicknesses, the team
        // band and the weapon points all rely on x being the direction of the fingers.
        o.push_back({s + "Clavicle", "Spine3", {x * 0.04f, 0.10f, 0}});
        o.push_back({s + "UpperArm", s + "Clavicle", {x * 0.14f, 0, 0}});
        o.push_back({s + "Forearm", s + "UpperArm", {x * 0.28f, 0, 0}});
        o.push_back({s + "Hand", s + "Forearm", {x * 0.25f, 0, 0}});
        o.push_back({s + "Middle1", s + "Hand", {x * 0.09f, 0, 0}});
    }
    for (auto [lado, x] : {std::pair{"L ", -1.0f}, {"R ", 1.0f}}) {
        const std::string s = lado;
        o.push_back({s + "Thigh", "Pelvis", {x * 0.10f, -0.05f, 0}});
        o.push_back({s + "Calf", s + "Thigh", {0, -0.42f, 0}});
        o.push_back({s + "Foot", s + "Calf", {0, -0.40f, 0}});
        o.push_back({s + "Toe", s + "Foot", {0, -0.05f, -0.13f}});
    }
    return o;
}

// A model's skeleton: its bones, scaled, with their bind-pose positions.
struct Esqueleto {
    std::vector<Osso> ossos;
    // Runs parallel to `ossos`: entry i is that bone's scaled position in the y-up frame, before
    // `em_pe`.
    std::vector<V3> mundo;
    float escala = 1;

    // `so`: keep only these bones (their parents must be kept too); `extras` are appended.
    Esqueleto(float e, const std::vector<std::string>& so = {}, const std::vector<Osso>& extras = {}) : escala(e) {
        // The result keeps the order of `ossos_humanos` whatever order `so` has, so parents still
        // come first. A name in `so` that matches no bone is silently ignored.
        for (auto& osso : ossos_humanos())
            if (so.empty() || std::find(so.begin(), so.end(), osso.nome) != so.end()) ossos.push_back(osso);
        ossos.insert(ossos.end(), extras.begin(), extras.end());
        // Scaling writes back into the bone, so the JSON carries scaled offsets, and the extras
        // are scaled as well. A parent's entry in `mundo` must exist before its child is reached,
        // so an extra has to follow its parent. At scale 0.94 the Neck ends up at 1.50 * 0.94 =
        // 1.41.
        for (auto& osso : ossos) {
            for (auto& v : osso.local) v *= escala;
            V3 p = osso.local;
            if (!osso.pai.empty()) {
                const V3 base = mundo[static_cast<std::size_t>(indice(osso.pai))];
                for (std::size_t k = 0; k < 3; ++k) p[k] += base[k];
            }
            mundo.push_back(p);
        }
    }
    // Returns the first bone with exactly this name, or -1. `pos`, `anexar` and the constructor
    // use the result as an index without testing it, so they must be given bones this skeleton
    // has; a head's skeleton, for example, has no arms.
    int indice(std::string_view nome) const {
        for (std::size_t i = 0; i < ossos.size(); ++i)
            if (ossos[i].nome == nome) return static_cast<int>(i);
        return -1;
    }
    V3 pos(std::string_view nome) const { return mundo[static_cast<std::size_t>(indice(nome))]; }

    // Bind matrices: the root turned by `em_pe`, the rest offsets from their parents; the
    // inverse undoes the bone's y-up position, then the turn.
    lib::Json json() const {
        lib::Json out = lib::Json::array();
        // Each matrix is sixteen numbers with the translation in the last row, so points multiply
        // as row vectors. The root's rows send (x, y, z) to (x, -z, y), as `em_pe` does; the
        // inverse's rows send it to (x, z, -y), then subtract the y-up position. A vertex standing
        // at (0, 0, 1.5) returns to (0, 1.5, 0), and minus the Neck's position it is that bone's
        // origin.
        for (std::size_t i = 0; i < ossos.size(); ++i) {
            const V3 t = ossos[i].local, r = em_pe(t), m = mundo[i];
            const bool raiz = ossos[i].pai.empty();
            out.push_back({{"name", ossos[i].nome},
                           {"parent", raiz ? -1 : indice(ossos[i].pai)},
                           {"local", raiz ? lib::Json{1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, r[0], r[1], r[2], 1}
                                          : translacao(t)},
                           {"inv", {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, -m[0], -m[1], -m[2], 1}}});
        }
        return out;
    }
};

// One skinned part made of boxes, each bound to one bone or leaning from one to the next.
struct Malha {
    // Held by reference, so the skeleton must outlive the mesh.
    const Esqueleto& esq;
    ParteTvx p;

    // The optional vertex arrays are created up front because `anexar` pushes through them;
    // positions, normals, uv, bone indices and weights then grow in step, one entry per vertex.
    Malha(std::string nome, const Esqueleto& e, lib::Json extra) : esq(e) {
        p.name = std::move(nome);
        p.normals.emplace();
        p.uv.emplace();
        p.skin_indices.emplace();
        p.skin_weights.emplace();
        p.i16 = true;
        p.extra = std::move(extra);
    }
    // A box around the segment from bone a to bone b, `meia` thicker on every side; the
    // last 40% of it leans on b, up to half.
    Malha& segmento(std::string_view a, std::string_view b, V3 meia) {
        // The box is axis-aligned and grows by `meia` along the bone too, so neighbouring boxes
        // overlap at the joint. UpperArm to Forearm is 0.28 long: with `meia` {0.02, 0.06, 0.06}
        // the half-size is 0.14 + 0.02 = 0.16 along x and 0.06 across. A slanted pair such as Foot
        // and Toe gets the box that bounds both joints, plus `meia`.
        const V3 pa = esq.pos(a), pb = esq.pos(b);
        V3 c, h, d;
        for (std::size_t k = 0; k < 3; ++k) {
            c[k] = (pa[k] + pb[k]) / 2;
            // `meia` is given at male size and scaled here; the joint positions were scaled by the
            // skeleton already.
            h[k] = std::abs(pb[k] - pa[k]) / 2 + meia[k] * esq.escala;
            d[k] = pb[k] - pa[k];
        }
        // Squared length of the segment, used as a divisor below, so a and b must not be at the
        // same place.
        const float dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        anexar(caixa("", c, h), [&](const V3& v) {
            float s = 0;
            // The projection on the segment gives 0 at a and 1 at b, and corners beyond either end
            // are clamped. At s = 0.8 the weight is (0.8 - 0.6) / 0.4 * 0.5 = 0.25. At b it stops
            // at 0.5, so the end of the box is shared evenly between the two bones.
            for (std::size_t k = 0; k < 3; ++k) s += (v[k] - pa[k]) * d[k];
            s = std::clamp(s / dd, 0.0f, 1.0f);
            return std::clamp((s - 0.6f) / 0.4f, 0.0f, 1.0f) * 0.5f;
        }, a, b);
        return *this;
    }
    // A box on bone a alone, centred `rel` from it.
    Malha& bloco(std::string_view a, V3 rel, V3 meia) {
        // The second weight is 0 for each vertex, so the box follows its bone rigidly. The bone is
        // passed twice to give the second slot a valid index.
        const V3 pa = esq.pos(a);
        V3 c, h;
        for (std::size_t k = 0; k < 3; ++k) {
            c[k] = pa[k] + rel[k] * esq.escala;
            h[k] = meia[k] * esq.escala;
        }
        anexar(caixa("", c, h), [](const V3&) { return 0.0f; }, a, a);
        return *this;
    }
    // Appends a shape to the part. `forma` must carry normals and uv, since both are dereferenced.
    // `peso_b` is asked with the y-up position, the frame in which `segmento` measures its joints;
    // only the stored copies are turned upright.
    template <class Peso>
    void anexar(const ParteTvx& forma, Peso peso_b, std::string_view a, std::string_view b) {
        // A shape's indices count from 0, so they are shifted by the number of vertices already
        // present. This has to be read before the new ones are pushed.
        const auto base = static_cast<std::uint32_t>(p.positions.size());
        const auto ia = static_cast<std::uint16_t>(esq.indice(a)), ib = static_cast<std::uint16_t>(esq.indice(b));
        for (std::size_t i = 0; i < forma.positions.size(); ++i) {
            const V3& v = forma.positions[i];
            p.positions.push_back(em_pe(v));
            p.normals->push_back(em_pe((*forma.normals)[i]));
            p.uv->push_back((*forma.uv)[i]);
            const float wb = peso_b(v);
            p.skin_indices->push_back({ia, ib, 0, 0});
            p.skin_weights->push_back({1 - wb, wb, 0, 0});
        }
        for (auto i : forma.indices) p.indices.push_back(base + i);
    }
    // Moves the part out, so call it once, after the last box has been added.
    ParteTvx fim() { return std::move(p); }
};

// A weapon grip on a hand, a little forward of the palm (`lado` +1 right, -1 left). Its axes
// are the weapon's: +y along the fingers, +z the bone's up, so that with the hand turned by
// the hold they line up with the model's.
lib::Json ponto_de_arma(const std::string& nome, const std::string& osso, float lado, V3 t) {
    static_assert(EMPUNHADURA_GRAUS == 90.0f, "the grip's axes below are for a quarter turn");
    // Read by rows, weapon x goes to (0, 0, lado), y to (lado, 0, 0) and z to (0, 1, 0). On the
    // left hand two rows change sign together, which keeps the determinant at +1: the weapon is
    // rotated, not mirrored. The left fingers point along -x, so +y still follows them.
    return {{"name", nome},
            {"boneName", osso},
            {"offset", {0, 0, lado, 0, lado, 0, 0, 0, 0, 1, 0, 0, t[0], t[1], t[2], 1}}};
}

// `ponto` is given for the right hand, and negating x mirrors it. The skeleton's scale is not
// applied, so male and female models have the same grip offset.
lib::Json pontos_das_maos(V3 ponto) {
    const auto [x, y, z] = ponto;
    return lib::Json::array({ponto_de_arma("WeaponPointDummyRight", "R Hand", 1, {x, y, z}),
                             ponto_de_arma("WeaponPointDummyLeft", "L Hand", -1, {-x, y, z})});
}

// Without `pontos` the header has no "boneRefs" entry at all. The complete skeleton goes into each
// model, even when its parts use few of the bones.
std::string modelo(const Esqueleto& e, std::vector<ParteTvx> partes, std::optional<V3> pontos) {
    lib::Json cab = {{"skeleton", e.json()}};
    if (pontos) cab["boneRefs"] = pontos_das_maos(*pontos);
    return escrever_tvx(partes, cab);
}

void mangas(Malha& m) {
    for (const std::string s : {"L ", "R "}) {
        m.segmento(s + "Clavicle", s + "UpperArm", {0.02f, 0.07f, 0.07f});
        m.segmento(s + "UpperArm", s + "Forearm", {0.02f, 0.06f, 0.06f});
        m.segmento(s + "Forearm", s + "Hand", {0.02f, 0.05f, 0.05f});
    }
}

// Torso and sleeves in the team's texture, the band, a collision box; or the sleeves alone.
std::string tronco(const Esqueleto& e, const std::string& textura, bool so_bracos) {
    std::vector<ParteTvx> partes;
    Malha colete(so_bracos ? "mangas" : "colete", e, solido(textura));
    // On the male skeleton this spans from 1.20 - 0.17 = 1.03 to 1.35 + 0.17 = 1.52. The trousers'
    // pelvis box ends at 1.05, so the two overlap by 0.02 at the waist.
    if (!so_bracos) colete.segmento("Spine2", "Spine3", {0.17f, 0.17f, 0.11f});
    mangas(colete);
    partes.push_back(colete.fim());
    if (!so_bracos) {
        Malha faixa("TeamBand_Red", e, solido("Chara/Common/TeamBand_red.q8i"));
        // Centred halfway down the 0.28 upper arm. Its 0.068 against the sleeve's 0.06 makes it
        // stand 0.008 proud of the cloth, so the faces do not coincide.
        faixa.bloco("L UpperArm", {-0.14f, 0, 0}, {0.03f, 0.068f, 0.068f});
        partes.push_back(faixa.fim());
        // This part has the collision flag in place of a texture, and follows Spine2 alone.
        Malha col("colete_col", e, {{"collision", true}});
        col.bloco("Spine2", {0, 0, 0}, {0.2f, 0.3f, 0.15f});
        partes.push_back(col.fim());
    }
    return modelo(e, std::move(partes), so_bracos ? kPontoDaMao1pv : kPontoDaMao);
}

std::string pernas(const Esqueleto& e, const std::string& textura) {
    Malha calca("calca", e, solido(textura));
    // The pelvis box reaches down to 0.85 and the thigh boxes start at 0.92, so the hips are
    // covered where they meet.
    calca.bloco("Pelvis", {0, 0, 0}, {0.17f, 0.1f, 0.11f});
    Malha botas("botas", e, solido("Chara/Common/Boots.q8i"));
    for (const std::string s : {"L ", "R "}) {
        calca.segmento(s + "Thigh", s + "Calf", {0.075f, 0.02f, 0.075f});
        calca.segmento(s + "Calf", s + "Foot", {0.06f, 0.02f, 0.06f});
        botas.segmento(s + "Foot", s + "Toe", {0.05f, 0.03f, 0.03f});
    }
    return modelo(e, {calca.fim(), botas.fim()}, std::nullopt);
}

// The catalogue lists a gloves file for both views, so one model serves first and third person.
// With a skin texture the same boxes serve as the infected's bare hands.
std::string luvas(const Esqueleto& e, const std::string& textura = "Chara/Common/Glove.q8i") {
    Malha m("luvas", e, solido(textura));
    for (const std::string s : {"L ", "R "}) m.segmento(s + "Hand", s + "Middle1", {0.02f, 0.045f, 0.05f});
    return modelo(e, {m.fim()}, std::nullopt);
}

// A head model carries only the chain down to the root, and a jaw of its own.
std::string cabeca(float escala, const std::string& textura, float topo) {
    const Esqueleto e(escala, {"Root", "Pelvis", "Spine1", "Spine2", "Spine3", "Neck", "Head", "Bone_HeadGearAttach"},
                      {{"Jaw", "Head", {0, 0.02f, -0.06f}}});
    Malha m("cabeca", e, solido(textura));
    m.segmento("Neck", "Head", {0.05f, 0.02f, 0.05f});
    // `topo` is half the skull's height, centred 0.09 above the Head bone. With 0.115 the crown is
    // 0.205 above the bone; the short-haired head's 0.1 brings it down to 0.19.
    m.bloco("Head", {0, 0.09f, -0.01f}, {0.095f, topo, 0.11f});
    m.bloco("Jaw", {0, 0, -0.02f}, {0.07f, 0.03f, 0.05f});
    return modelo(e, {m.fim()}, std::nullopt);
}

std::string ghillie(const Esqueleto& e) {
    Malha m("ghillie", e, solido("Chara/Skins/Ghillie.q8i"));
    // A single part in one texture from head to foot. The leg boxes below are 0.01 wider than the
    // trousers and the hands and feet 0.005 wider than gloves and boots, but the feet keep the
    // same 0.03 height so that the soles stay on the ground.
    m.segmento("Pelvis", "Neck", {0.2f, 0.1f, 0.14f});
    m.bloco("Head", {0, 0.09f, -0.01f}, {0.11f, 0.13f, 0.12f});
    mangas(m);
    for (const std::string s : {"L ", "R "}) {
        m.segmento(s + "Hand", s + "Middle1", {0.02f, 0.05f, 0.055f});
        m.segmento(s + "Thigh", s + "Calf", {0.085f, 0.02f, 0.085f});
        m.segmento(s + "Calf", s + "Foot", {0.07f, 0.02f, 0.07f});
        m.segmento(s + "Foot", s + "Toe", {0.055f, 0.03f, 0.035f});
    }
    return modelo(e, {m.fim()}, std::nullopt);
}

// Gear is modelled around its attach bone.
std::string equipamento(const std::string& nome, const std::string& textura, V3 centro, V3 meia) {
    // A plain mesh with neither skeleton nor weights. `em_pe` is not applied, because the
    // coordinates are already those of the attach bone: the goggles' centre at z = -0.02 lies in
    // front of it, as the face looks along -z.
    return escrever_tvx({caixa(nome, centro, meia, solido(textura))});
}

// ---- Textures ----

std::expected<void, std::string> textura(const std::filesystem::path& dir, const std::string& nome,
                                         std::array<int, 3> cor) {
    // The picture is painted twice: 64 pixels wide for the entry with "s" set to 512, 128 for the
    // path alone. Patterns depend on relative coordinates, so both show the same design. The first
    // failure is returned at once.
    for (auto [pares, lado] : {std::pair{content::Pairs{{"path", nome}, {"s", "512"}}, 64u},
                               std::pair{content::Pairs{{"path", nome}}, 128u}}) {
        auto png = imagem::encode_png(pintar_personagem(nome, lado, cor));
        if (!png) return std::unexpected(png.error());
        if (auto ok = escrever_asset(dir, "tex", pares, *png); !ok) return ok;
    }
    return {};
}

// ---- The infected ----

// Rags of four colours, grey-green skin.
constexpr std::array<std::array<int, 3>, 4> kZumbis{{{96, 104, 70}, {110, 84, 70}, {72, 86, 96}, {104, 96, 84}}};
constexpr std::array<int, 3> kPeleZumbi{118, 140, 100};
constexpr const char* ZUMBI_PERNAS = "Chara/Zombie/Zombie_Lower.q8s";
constexpr const char* ZUMBI_MAOS = "Chara/Zombie/Zombie_Hands.q8s";
constexpr const char* ZUMBI_CABECA = "Chara/Zombie/Zombie_Head.q8s";
// The index counts from 0 and the names from 1, so index 0 gives Zombie_01_Upper.q8s. Catalogue
// and generator both build their paths through these functions, which keeps them in agreement.
std::string zumbi_tronco(std::size_t i) { return fmt::format("Chara/Zombie/Zombie_{:02}_Upper.q8s", i + 1); }
std::string zumbi_bracos(std::size_t i) { return fmt::format("Chara/Zombie/Zombie_{:02}_Arms.q8s", i + 1); }
std::string zumbi_textura(std::size_t i) { return fmt::format("Chara/Zombie/Zombie_{:02}_Upper_red.q8i", i + 1); }

// ---- Catalogue ----

lib::Json arquivos(const std::string& terceira, const std::string& primeira = {}) {
    // Key "1" holds the third-person model and "0" the first-person one, which is left out when no
    // path is given.
    lib::Json v = {{"1", terceira}};
    if (!primeira.empty()) v["0"] = primeira;
    return v;
}

// Both teams get the same value. The braces become a JSON object, not an array, because each inner
// pair starts with a string.
lib::Json por_time(const lib::Json& v) { return {{"red", v}, {"blue", v}}; }

lib::Json camera(const std::array<double, 3>& c) { return {c[0], c[1], c[2]}; }

lib::Json catalogo() {
    const lib::Json cabecas_m = {{"0", CORPO_CABECA}, {"1", CORPO_CABECA_CURTA}};
    const lib::Json cabecas_f = {{"0", "Chara/Heads/Head_F01.q8s"}};
    // One table for all characters, relative to the body's 1.0: the head's figure is four times
    // that, a hand's or foot's 0.6 of it.
    const lib::Json dano = {{"head", 4.0}, {"body", 1.0}, {"arm", 0.85}, {"hand", 0.6}, {"leg", 0.85}, {"foot", 0.6}};
    lib::Json charas = lib::Json::array();
    // The numbers under "parts" refer to entries of `partes` further down, which are keyed by the
    // same number written as a string. A new piece needs both.
    charas.push_back({{"id", 601001}, {"name", "SWAT Alfa"}, {"team", 0}, {"ok", true}, {"mask", "m"},
                      {"parts", {{"Upper", 10001}, {"Lower", 10002}, {"Glove", 10003}, {"Head", 20001},
                                 {"Facegear", 20003}}},
                      {"heads", cabecas_m}, {"dmgRate", dano}, {"fpsCam", camera(kCameraHomem)}});
    charas.push_back({{"id", 602002}, {"name", "SWAT Bravo"}, {"team", 1}, {"ok", true}, {"mask", "m"},
                      {"parts", {{"Upper", 10001}, {"Lower", 10002}, {"Glove", 10003}, {"Beret", 20002}}},
                      {"heads", cabecas_m}, {"dmgRate", dano}, {"fpsCam", camera(kCameraHomem)}});
    charas.push_back({{"id", 601005}, {"name", "SWAT Charlie"}, {"team", 0}, {"ok", true}, {"female", true},
                      {"mask", "f"}, {"parts", {{"Upper", 10001}, {"Lower", 10002}, {"Glove", 10003}, {"Head", 20001}}},
                      {"heads", cabecas_f}, {"dmgRate", dano}, {"fpsCam", camera(kCameraMulher)}});

    // The infection mode's infected: four bodies in rags of their own over one pair of
    // torn trousers, bare-headed; never for sale.
    for (std::size_t i = 0; i < kZumbis.size(); ++i)
        charas.push_back({{"id", 602058 + i},
                          {"name", fmt::format("Infectado {}", i + 1)},
                          {"team", 0},
                          {"ok", false},
                          {"mask", "m"},
                          {"parts", {{"Upper", 10101 + i}, {"Lower", 10105}, {"Glove", 10106}}},
                          {"heads", {{"0", ZUMBI_CABECA}}},
                          {"dmgRate", dano},
                          {"fpsCam", camera(kCameraHomem)}});

    auto feminino = [](const lib::Json& v) { return lib::Json{{"redF", v}, {"blueF", v}}; };
    // Merges b into a copy of a, with b winning on equal keys. It joins the male "red" entry to
    // the two female ones.
    auto com = [](lib::Json a, const lib::Json& b) {
        for (const auto& [k, v] : b.items()) a[k] = v;
        return a;
    };
    // The fourth number for "f" repeats the value of `ESCALA_FEMININA` by hand, so a change of the
    // female size has to be made here and in the goggles' transform as well.
    const lib::Json colocacao = por_time({{"m", {0, 0.01, 0, 1.0}}, {"f", {0, 0, 0, 0.94}}});
    lib::Json partes = lib::Json::object();
    partes["10001"] = {{"id", 10001}, {"name", "Colete SWAT"}, {"cat", "Upper"},
                       {"files", com({{"red", arquivos(CORPO_TRONCO, CORPO_BRACOS)}},
                                     feminino(arquivos("Chara/SWAT_Female/SWAT_F_Upper.q8s",
                                                       "Chara/SWAT_Female/SWAT_F_Arms.q8s")))},
                       {"pen", 2}};
    partes["10002"] = {{"id", 10002}, {"name", "Calça SWAT"}, {"cat", "Lower"},
                       {"files", com({{"red", arquivos(CORPO_PERNAS)}},
                                     feminino(arquivos("Chara/SWAT_Female/SWAT_F_Lower.q8s")))},
                       {"pen", 1}};
    partes["10003"] = {{"id", 10003}, {"name", "Luvas táticas"}, {"cat", "Glove"},
                       {"files", com({{"red", arquivos(CORPO_LUVAS, CORPO_LUVAS)}},
                                     feminino(arquivos("Chara/Common/Glove_F.q8s", "Chara/Common/Glove_F.q8s")))}};
    partes["20001"] = {{"id", 20001},
                       {"name", "Capacete balístico"},
                       {"cat", "Head"},
                       {"files", {{"red", arquivos(EQUIP_CAPACETE)}}},
                       {"headType", por_time(1)},
                       {"facegearShow", por_time(true)},
                       {"transform", colocacao},
                       {"protect", 25},
                       {"protTime", 1.5},
                       {"pen", 0}};
    partes["20002"] = {{"id", 20002},        {"name", "Boina"},        {"cat", "Beret"},
                       {"files", {{"red", arquivos(EQUIP_BOINA)}}}, {"headType", por_time(0)},
                       {"transform", colocacao}, {"protect", 5},      {"protTime", 0.5}};
    partes["20003"] = {{"id", 20003},
                       {"name", "Óculos de combate"},
                       {"cat", "Facegear"},
                       {"files", {{"red", arquivos(EQUIP_OCULOS)}}},
                       {"headType", por_time(0)},
                       {"transform", por_time({{"m", {0, 0, 0, 1.0}}, {"f", {0, -0.004, 0.006, 0.94}}})},
                       {"protect", 4},
                       {"protTime", 0.3}};
    partes["20004"] = {{"id", 20004},
                       {"name", "Capacete fechado"},
                       {"cat", "Head"},
                       {"files", {{"red", arquivos("Chara/Gear/Helmet_02.q8s")}}},
                       {"headType", por_time(3)},
                       {"facegearShow", por_time(false)},
                       {"transform", colocacao},
                       {"protect", 40},
                       {"protTime", 2.0},
                       {"pen", 0}};
    // Ids follow the index: four entries take 10101 to 10104. The shared trousers and hands hold
    // 10105 and 10106, so a fifth entry in `kZumbis` would collide with the trousers.
    for (std::size_t i = 0; i < kZumbis.size(); ++i)
        partes[std::to_string(10101 + i)] = {{"id", 10101 + i},
                                             {"name", fmt::format("Trapos de infectado {}", i + 1)},
                                             {"cat", "Upper"},
                                             {"files", {{"red", arquivos(zumbi_tronco(i), zumbi_bracos(i))}}},
                                             {"pen", 2}};
    partes["10105"] = {{"id", 10105}, {"name", "Calça rasgada"}, {"cat", "Lower"},
                       {"files", {{"red", arquivos(ZUMBI_PERNAS)}}}, {"pen", 1}};
    partes["10106"] = {{"id", 10106}, {"name", "Mãos de infectado"}, {"cat", "Glove"},
                       {"files", {{"red", arquivos(ZUMBI_MAOS, ZUMBI_MAOS)}}}};
    partes["30001"] = {{"id", 30001},  {"name", "Ghillie"}, {"cat", "Skin"}, {"files", {{"red", arquivos(CORPO_GHILLIE)}}},
                       {"skinHead", 2}, {"pen", 3}};
    return {{"charas", charas}, {"parts", partes}};
}

}  // namespace

Bracos1pv bracos_primeira_pessoa(bool feminino) {
    // Measured on the same skeleton the arm models are built from, so the figures follow a change
    // of bone offsets. For the male the shoulder is at (0.18, 1.45, 0) and the arm lengths are
    // 0.28 and 0.25.
    const Esqueleto e(feminino ? ESCALA_FEMININA : 1.0f);
    const V3 pescoco = e.pos("Neck");
    const auto& camera = feminino ? kCameraMulher : kCameraHomem;
    auto distancia = [&](std::string_view a, std::string_view b) {
        const V3 pa = e.pos(a), pb = e.pos(b);
        return std::hypot(pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]);
    };
    Bracos1pv b;
    // The camera offset is added unscaled because each sex has its own: the male eye is at height
    // 1.50 + 0.139 = 1.639, the female one at 1.41 + 0.088 = 1.498.
    for (std::size_t k = 0; k < 3; ++k) b.olho[k] = pescoco[k] + static_cast<float>(camera[k]);
    b.clavicula = e.pos("R Clavicle");
    b.ombro = e.pos("R UpperArm");
    b.braco = distancia("R UpperArm", "R Forearm");
    b.antebraco = distancia("R Forearm", "R Hand");
    // Left unscaled, to match the weapon point that `tronco` writes into the arms model.
    b.ponto = kPontoDaMao1pv;
    return b;
}

std::expected<void, std::string> gerar_personagens(const std::filesystem::path& dir) {
    // The skinned models are all built in memory before the first file is written. After that the
    // first failed write ends the run, and files written before it stay in `dir`.
    const Esqueleto homem(1.0f), mulher(ESCALA_FEMININA);
    const std::pair<std::string, std::string> modelos[] = {
        {CORPO_TRONCO, tronco(homem, TEXTURA_TRONCO, false)},
        {CORPO_BRACOS, tronco(homem, TEXTURA_TRONCO, true)},
        {CORPO_PERNAS, pernas(homem, "Chara/SWAT_Male/SWAT_Lower_red.q8i")},
        {CORPO_LUVAS, luvas(homem)},
        {"Chara/SWAT_Female/SWAT_F_Upper.q8s", tronco(mulher, "Chara/SWAT_Female/SWAT_F_Upper_red.q8i", false)},
        {"Chara/SWAT_Female/SWAT_F_Arms.q8s", tronco(mulher, "Chara/SWAT_Female/SWAT_F_Upper_red.q8i", true)},
        {"Chara/SWAT_Female/SWAT_F_Lower.q8s", pernas(mulher, "Chara/SWAT_Female/SWAT_F_Lower_red.q8i")},
        {"Chara/Common/Glove_F.q8s", luvas(mulher)},
        {CORPO_CABECA, cabeca(1.0f, "Chara/Heads/Head_M01.q8i", 0.115f)},
        {CORPO_CABECA_CURTA, cabeca(1.0f, "Chara/Heads/Head_M01_Short.q8i", 0.1f)},
        {"Chara/Heads/Head_F01.q8s", cabeca(ESCALA_FEMININA, "Chara/Heads/Head_F01.q8i", 0.115f)},
        {CORPO_GHILLIE, ghillie(homem)},
        {ZUMBI_PERNAS, pernas(homem, "Chara/Zombie/Zombie_Lower_red.q8i")},
        {ZUMBI_MAOS, luvas(homem, "Chara/Zombie/Zombie_Skin.q8i")},
        {ZUMBI_CABECA, cabeca(1.0f, "Chara/Zombie/Zombie_Skin.q8i", 0.11f)},
    };
    // The fixed list is copied into a vector so that a torso and an arms model can be appended for
    // each entry of `kZumbis`.
    std::vector<std::pair<std::string, std::string>> todos(std::begin(modelos), std::end(modelos));
    for (std::size_t i = 0; i < kZumbis.size(); ++i) {
        todos.emplace_back(zumbi_tronco(i), tronco(homem, zumbi_textura(i), false));
        todos.emplace_back(zumbi_bracos(i), tronco(homem, zumbi_textura(i), true));
    }
    // The same bytes go out under both "lod" values, so neither is a coarser model.
    for (const auto& [caminho, bytes] : todos)
        for (const char* lod : {"", "1"})
            if (auto ok = escrever_asset(dir, "skinned", {{"path", caminho}, {"lod", lod}}, bytes); !ok) return ok;

    // Offsets are from the attach bone, which for helmets is 0.17 above Head. The open helmet
    // spans -0.11 to 0.05 around it; the closed one reaches down to -0.25, below the jaw.
    const std::pair<std::string, std::string> equipamentos[] = {
        {EQUIP_CAPACETE, equipamento("capacete", "Chara/Gear/Helmet_01.q8i", {0, -0.03f, -0.005f}, {0.12f, 0.08f, 0.13f})},
        {"Chara/Gear/Helmet_02.q8s",
         equipamento("capacete", "Chara/Gear/Helmet_02.q8i", {0, -0.1f, -0.01f}, {0.12f, 0.15f, 0.13f})},
        {EQUIP_BOINA, equipamento("boina", "Chara/Gear/Beret_01.q8i", {0.01f, 0.045f, 0}, {0.11f, 0.02f, 0.12f})},
        {EQUIP_OCULOS, equipamento("oculos", "Chara/Gear/Goggles_01.q8i", {0, 0, -0.02f}, {0.09f, 0.025f, 0.015f})},
    };
    for (const auto& [caminho, bytes] : equipamentos)
        if (auto ok = escrever_asset(dir, "mesh", {{"path", caminho}}, bytes); !ok) return ok;

    struct Cor {
        std::string nome;
        std::array<int, 3> rgb;
    };
    // These names must match the ones the models carry. They also choose the pattern, since
    // `pintar_personagem` goes by words in the file name; the colour here is only its base.
    std::vector<Cor> cores = {
        {"Chara/Common/Glove.q8i", {60, 60, 55}},        {"Chara/Common/Boots.q8i", {45, 40, 35}},
        {"Chara/Heads/Head_M01.q8i", {200, 160, 130}},    {"Chara/Heads/Head_M01_Short.q8i", {195, 155, 125}},
        {"Chara/Heads/Head_F01.q8i", {205, 165, 140}},    {"Chara/Skins/Ghillie.q8i", {80, 100, 50}},
        {"Chara/Gear/Helmet_01.q8i", {70, 80, 60}},       {"Chara/Gear/Helmet_02.q8i", {50, 55, 60}},
        {"Chara/Gear/Beret_01.q8i", {120, 30, 40}},       {"Chara/Gear/Goggles_01.q8i", {30, 30, 35}},
        {"Chara/Zombie/Zombie_Skin.q8i", kPeleZumbi},
    };
    // Both team names get the same rag colour, so an infected's torso looks alike on either team.
    for (std::size_t i = 0; i < kZumbis.size(); ++i) {
        cores.push_back({zumbi_textura(i), kZumbis[i]});
        cores.push_back({fmt::format("Chara/Zombie/Zombie_{:02}_Upper_blue.q8i", i + 1), kZumbis[i]});
    }
    // Every team texture in both colours: the models name the red one.
    struct Time {
        std::string base;
        std::array<int, 3> red, blue;
    };
    // Each base gives two files: TeamBand becomes TeamBand_red.q8i and TeamBand_blue.q8i. The
    // infected's trousers have one colour under both names.
    for (const Time& t : {Time{"Chara/SWAT_Male/SWAT_Upper", {175, 55, 45}, {45, 75, 175}},
                          Time{"Chara/SWAT_Male/SWAT_Lower", {120, 40, 35}, {35, 50, 120}},
                          Time{"Chara/SWAT_Female/SWAT_F_Upper", {180, 60, 55}, {55, 80, 180}},
                          Time{"Chara/SWAT_Female/SWAT_F_Lower", {125, 45, 40}, {40, 55, 125}},
                          Time{"Chara/Common/TeamBand", {230, 30, 30}, {30, 60, 230}},
                          Time{"Chara/Zombie/Zombie_Lower", {70, 64, 56}, {70, 64, 56}}}) {
        cores.push_back({t.base + "_red.q8i", t.red});
        cores.push_back({t.base + "_blue.q8i", t.blue});
    }
    for (const auto& c : cores)
        if (auto ok = textura(dir, c.nome, c.rgb); !ok) return ok;

    // The catalogue is written last, so a run that failed on a model or texture does not put out a
    // new one. With the `error_code` overload a directory failure does not throw; the caller gets
    // the result of the write.
    std::error_code ec;
    std::filesystem::create_directories(dir / "static" / "game", ec);
    return lib::write_file_atomic(dir / "static" / "game" / "charas.json", catalogo().dump(1));
}

}  // namespace pacote
