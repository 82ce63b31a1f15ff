// The battle royale's models: the drop model of each piece of loot by kind and value, the
// loader threads that fetch them and the plane (each result handed back on the record's
// channel), the weapon names of the loot labels, and the parachute canopy built here.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "modos/royale.hpp"
#include "nucleo/trabalhadores.hpp"
#include "rede/content.hpp"

namespace royale {

// The drop models' folder names, as the content pack stores them.
const std::array<DropFolder, 26> kDropFoldersUpper{{
    {103015, "M4A1_M203"}, {103036, "SCAR_L"},   {103037, "AUG_A3_Gold"}, {103059, "AK47"},
    {103060, "M4A1"},      {103094, "FAMAS"},    {103236, "G36K"},        {103249, "QBZ95"},
    {104004, "UMP45"},     {104010, "Vector"},   {104011, "MP7"},         {104043, "Thompson"},
    {104075, "Uzi"},       {104134, "PP19"},     {104136, "MP5K"},        {104792, "Kriss_Gold"},
    {104794, "P90_Gold"},  {105002, "M24"},      {105030, "Dragunov"},    {105068, "Kar98k"},
    {105072, "AWM"},       {105132, "Barrett"},  {106003, "SPAS12"},      {106005, "AA12"},
    {202002, "Desert_Eagle"}, {202011, "Beretta"},
}};
// Kept apart from the table above because these files end in ".q8s" and those in ".Q8S"; a weapon
// must be in the table that matches its file's case.
const std::array<DropFolder, 3> kDropFoldersLower{{{104026, "Bizon"}, {105144, "VSK94"}, {202007, "Glock18"}}};

namespace {

using online::ItemNames;
using online::LootEntry;
using online::ModelBounds;
using online::RoyaleModelMsg;

// Canopy shape: a shallow arc of this radius, its top 3.9 above the model's origin.
constexpr double kChuteRadius = 4.9032259, kChuteTop = 3.9;
// Eight panels of two surfaces with 4 x 7 vertices make 448 in all, well within 16-bit indices.
constexpr int kPanels = 8, kColumns = 4, kRows = 7;
// One colour per material, in the order `build_canopy` numbers them. Values may pass 255, so they
// do not fit a byte.
constexpr std::array<std::array<std::uint16_t, 3>, 3> kChuteColours{{{204, 251, 165}, {106, 114, 125}, {361, 290, 149}}};

// Starts a loader; a thread that cannot be made ends the program, as every set-up step does.
void start_thread(std::move_only_function<void()> body) {
    try {
        trabalhadores::iniciar(std::move(body));
    } catch (const std::system_error& e) {
        lib::fatal(fmt::format("royale: nao foi possivel criar a thread da carga: {}", e.what()));
    }
}

// One surface of a panel: 4 columns of 7 vertices, then 36 triangles.
void canopy_surface(chara::SkinnedSubMesh& mesh, int panel, bool outer) {
    // Several surfaces share one mesh, so indices start after the vertices already there.
    const auto base = static_cast<std::uint16_t>(mesh.vertices.size() / chara::kSkinnedFloats);
    for (int j = 0; j < kColumns; ++j) {
        // `f` runs from 0 to 1 across the whole canopy. Neighbouring panels repeat their common
        // edge: panel 2 at j = 3 and panel 3 at j = 0 both give 3/8.
        const double f = (panel + j / 3.0) / kPanels;
        const double eighths = 8 * f;
        // The fractional part is the place within the panel, so the scallop is 0 at the seams and
        // swells between them, about 0.11 at the two inner columns.
        const double scallop = 0.13 * std::sin(std::numbers::pi * (eighths - std::floor(eighths)));
        // The arc reaches 0.775 radians, about 44 degrees, to each side of the middle.
        const double theta = (f - 0.5) * 1.55;
        for (int k = 0; k < kRows; ++k) {
            const double v = k / 6.0;
            // Zero at both ends of the panel; the power moves the peak forward to about v = 0.28
            // instead of the middle.
            double bulge = 0.32 * std::sin(std::numbers::pi * std::pow(v, 0.55));
            // The inner surface bends slightly the other way and has no scallop, so the two part
            // in the middle and meet again at the ends, apart from rounding.
            bulge = outer ? bulge + scallop * std::sin(std::numbers::pi * v) : -0.04 * bulge;
            const double r = kChuteRadius + bulge;
            const float x = static_cast<float>(r * std::sin(theta));
            // Lowering the arc by its radius puts the middle of the unbulged arc at y = 3.9.
            const float y = static_cast<float>(r * std::cos(theta) + kChuteTop - kChuteRadius);
            const float z = static_cast<float>(2.9 * (v - 0.45));
            const float ny = outer ? 1.0f : -1.0f;
            // The normal, at offsets 3 to 5, points straight up or down rather than along the
            // curve. The 1 at offset 12 gives the full weight to the single bone. The list must
            // stay `kSkinnedFloats` long, or `base` and the later walks over the vertices go out
            // of step.
            mesh.vertices.insert(mesh.vertices.end(), {x, y, z, 0, ny, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0});
        }
    }
    for (int c = 0; c < kColumns - 1; ++c)
        for (int r = 0; r < kRows - 1; ++r) {
            // Vertices are stored column by column, so +1 is the next row and +7 the next column.
            // With base 0, c = 1 and r = 2 give a = 9 and the triangles 9, 10, 16 and 10, 17, 16.
            const auto a = static_cast<std::uint16_t>(base + kRows * c + r);
            mesh.indices.insert(mesh.indices.end(), {a, static_cast<std::uint16_t>(a + 1),
                                                     static_cast<std::uint16_t>(a + kRows)});
            mesh.indices.insert(mesh.indices.end(), {static_cast<std::uint16_t>(a + 1),
                                                     static_cast<std::uint16_t>(a + kRows + 1),
                                                     static_cast<std::uint16_t>(a + kRows)});
        }
}

}  // namespace

// The pointer leads into a table that lives until the program ends, so callers may keep it but do
// not own it. Null means that this kind or value has no model.
const std::string* loot_model_ref(const LootEntry& e) {
    // Every path there is, made once: the frame asks for one per piece of loot three times.
    struct Paths {
        std::array<std::string, 5> ammo;
        std::string grenade, smoke, medkit;
        std::array<std::string, 4> helmet, vest;
        std::vector<std::pair<std::int64_t, std::string>> weapons;
    };
    // Built on the first call; the language makes that initialisation happen once even if several
    // threads arrive together.
    static const Paths paths = [] {
        Paths p;
        // The order must match the indices that the 'a' case below gives to "ar", "smg", "sr",
        // "sg" and "hg".
        const std::array<std::string_view, 5> classes{"Assault", "SMG", "Sniper", "Shotgun", "Pistol"};
        for (std::size_t i = 0; i < classes.size(); ++i)
            p.ammo[i] = fmt::format("{}Magazine/Magazine_{}_BRMode_Drop.q8s", kModelPrefix, classes[i]);
        p.grenade = fmt::format("{}Grenade/K-400_BRMode_Drop.q8s", kModelPrefix);
        p.smoke = fmt::format("{}Grenade/SmokeGrenade_BRMode_Drop.q8s", kModelPrefix);
        p.medkit = fmt::format("{}HP_Box_Drop/HP_Box_Drop.q8s", kModelPrefix);
        for (int n = 1; n <= 4; ++n) {
            // Levels 2 and 3 of the helmet have their extension in capitals, unlike the vests, so
            // the path has to keep that difference.
            p.helmet[n - 1] = fmt::format("{0}A_H_Helmet_BRMode_LV{1}_Drop/A_H_Helmet_BRMode_LV{1}_Drop.{2}", kModelPrefix,
                                          n, n == 2 || n == 3 ? "Q8S" : "q8s");
            p.vest[n - 1] = fmt::format("{0}Vest_BRMode_LV{1}_Drop/Vest_BRMode_LV{1}_Drop.q8s", kModelPrefix, n);
        }
        for (const DropFolder& f : kDropFoldersUpper)
            p.weapons.emplace_back(f.item, fmt::format("{}Weapon/{}_BRMode_Drop.Q8S", kModelPrefix, f.name));
        for (const DropFolder& f : kDropFoldersLower)
            p.weapons.emplace_back(f.item, fmt::format("{}Weapon/{}_BRMode_Drop.q8s", kModelPrefix, f.name));
        return p;
    }();
    switch (e.k) {
    case 'a': {
        const std::size_t i = e.v == "ar"    ? 0
                              : e.v == "smg" ? 1
                              : e.v == "sr"  ? 2
                              : e.v == "sg"  ? 3
                              : e.v == "hg"  ? 4
                                             : 5;
        return i < 5 ? &paths.ammo[i] : nullptr;
    }
    case 'g': return &paths.grenade;
    case 's': return &paths.smoke;
    case 'm': return &paths.medkit;
    case 'h':
    case 'v': {
        const std::int64_t n = parse_int(e.v);
        // Levels start at 1 and the arrays at 0; this check is what keeps the index below within 0
        // to 3.
        if (n < 1 || n > 4) return nullptr;
        return &(e.k == 'h' ? paths.helmet : paths.vest)[static_cast<std::size_t>(n - 1)];
    }
    case 'w': {
        const std::int64_t n = parse_int(e.v);
        for (const auto& [item, path] : paths.weapons)
            if (item == n) return &path;
        return nullptr;
    }
    default: return nullptr;
    }
}

// The same lookup as a copy, for callers that want a string of their own.
std::optional<std::string> loot_model_path(const LootEntry& e) {
    const std::string* p = loot_model_ref(e);
    return p ? std::optional<std::string>(*p) : std::nullopt;
}

// Makes one sub-mesh per colour on a single bone with identity matrices, then deals the panels out
// among them.
chara::SkinnedModel build_canopy() {
    chara::SkinnedModel m;
    const tvx::Mat4 identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    anim::decompose_matrix(m.skeleton, "obj", -1, identity, identity);
    for (std::uint32_t k = 0; k < 3; ++k) {
        malha::MeshMaterial mat;
        mat.cull = 0;
        mat.color = kChuteColours[k];
        m.materials.push_back(mat);
        chara::SkinnedSubMesh sub;
        // Material and sub-mesh share the index k, so choosing a sub-mesh for a panel also chooses
        // its colour.
        sub.material = k;
        sub.palette = {0};
        m.sub_meshes.push_back(std::move(sub));
    }
    for (int p = 0; p < kPanels; ++p) {
        // Panels 0 to 7 take colours 0, 1, 0, 2, 2, 1, 0, 1: the two middle ones share the third
        // colour and the pattern mirrors around them.
        chara::SkinnedSubMesh& sub = m.sub_meshes[p == 3 || p == 4 ? 2 : p % 2];
        canopy_surface(sub, p, true);
        canopy_surface(sub, p, false);
    }
    return m;
}

// Works on its own copy and returns it, with brighter colours and no normal facing down.
chara::SkinnedModel lit_canopy(chara::SkinnedModel canopy) {
    constexpr std::uint16_t kSunlit = 3, kBrightest = 4000;
    for (malha::MeshMaterial& mat : canopy.materials)
        for (std::uint16_t& c : mat.color) c = static_cast<std::uint16_t>(std::min<int>(c * kSunlit, kBrightest));
    for (chara::SkinnedSubMesh& sub : canopy.sub_meshes)
        for (std::size_t i = 0; i + chara::kSkinnedFloats <= sub.vertices.size(); i += chara::kSkinnedFloats)
            sub.vertices[i + 4] = std::fabs(sub.vertices[i + 4]);
    return canopy;
}

// Returns the three minima, then the three maxima, from the stored positions without applying any
// bone. A model without vertices keeps the starting box, whose minima are above its maxima.
ModelBounds model_bounds(const chara::SkinnedModel& model) {
    constexpr float big = std::numeric_limits<float>::max();
    ModelBounds b{big, big, big, -big, -big, -big};
    for (const chara::SkinnedSubMesh& sub : model.sub_meshes)
        for (std::size_t i = 0; i + 2 < sub.vertices.size(); i += chara::kSkinnedFloats)
            for (std::size_t a = 0; a < 3; ++a) {
                b[a] = std::min(b[a], sub.vertices[i + a]);
                b[a + 3] = std::max(b[a + 3], sub.vertices[i + a]);
            }
    return b;
}

// Text that does not parse or lacks the "weapons" array gives an empty map, and a malformed entry
// is skipped without losing the rest. For a repeated item the last name wins.
ItemNames parse_item_names(std::string_view json) {
    ItemNames names;
    const auto doc = lib::parse_json(json);
    if (!doc) return names;
    const lib::Json* weapons = lib::member(*doc, "weapons");
    if (!weapons || !weapons->is_array()) return names;
    for (const lib::Json& w : *weapons) {
        if (!w.is_object()) continue;
        const lib::Json* item = lib::member(w, "item");
        const lib::Json* name = lib::member(w, "name");
        if (!item || !name || !name->is_string()) continue;
        const auto id = lib::json_int(*item);
        if (!id) continue;
        names.insert_or_assign(*id, name->get<std::string>());
    }
    return names;
}

void update(RoyaleModels& m, const std::filesystem::path& config) {
    // The stored config doubles as the mark that loading has begun, so later calls do nothing,
    // even with another config.
    if (m.config) return;
    lib::Canal<ItemNames> names;
    // The sender and the path are captured by value, since the thread may outlive this call's
    // arguments. The sender is taken before the channel is moved into the record.
    start_thread([tx = names.sender(), config] { load_item_names(tx, config); });
    m.names_rx = std::move(names);
    m.config = config;
    lib::Canal<RoyaleModelMsg> models;
    m.model_tx = models.sender();
    m.model_rx = std::move(models);
    // The canopy is built here and needs no loader, so it goes straight to the uploads.
    m.uploads.emplace_back(std::string(kChuteModel), build_canopy());
    // Has to come last: `request` does nothing until both the config and the model sender are set.
    request(m, std::string(kPlaneModel));
}

void request(RoyaleModels& m, const std::string& path) {
    if (!m.config || !m.model_tx) return;
    // The path is marked before its thread starts and stays marked whatever the outcome, so a
    // failed model is not asked for again.
    if (!m.requested.insert(path).second) return;
    start_thread([tx = *m.model_tx, config = *m.config, path] { load_model(tx, config, path); });
}

// Takes in what the loaders have finished, then asks for the missing models of loot near `pos`.
void receive(RoyaleModels& m, const std::map<std::string, LootEntry>& loot, Vec3 pos) {
    if (m.names_rx)
        if (auto names = m.names_rx->try_recv()) {
            m.item_names = std::move(*names);
            // The names come as a single message, so the channel is dropped once it has been read.
            m.names_rx.reset();
        }
    if (m.model_tx && m.model_rx)
        while (auto msg = m.model_rx->try_recv()) {
            // A failed load arrives with no model. Skipping it leaves no bounds and no upload for
            // that path.
            if (!msg->second) continue;
            // Measured before the next line moves the model and its path away.
            m.bounds.insert_or_assign(msg->first, model_bounds(*msg->second));
            m.uploads.emplace_back(std::move(msg->first), std::move(*msg->second));
        }
    if (!m.config) return;
    std::vector<std::string> wanted;
    for (const auto& [id, e] : loot) {
        // Limits how many threads one call can start; the rest of the loot waits for later calls.
        if (wanted.size() >= kRequestsPerFrame) break;
        // Written as a negated "less than" so that a NaN coordinate counts as out of reach.
        if (!(std::fabs(e.p[0] - pos[0]) < kModelReach && std::fabs(e.p[2] - pos[2]) < kModelReach)) continue;
        const std::string* path = loot_model_ref(e);
        // Two pieces of the same kind may both add their path here; `request` drops the second, so
        // that call starts fewer threads than the limit.
        if (path && !m.requested.contains(*path)) wanted.push_back(*path);
    }
    for (const std::string& p : wanted) request(m, p);
}

// Runs on a loader thread with its own client and touches the record only through the channel. It
// sends a result even on failure, with the reason going to the log.
void load_model(lib::Canal<RoyaleModelMsg>::Sender tx, std::filesystem::path config, std::string path) {
    auto client = content::ContentClient::new_client(config);
    auto model = weapon::load_weapon_model(client, path, kModelTexture);
    std::optional<chara::SkinnedModel> got;
    if (model) got = std::move(*model);
    else lib::log(fmt::format("royale: modelo {}: {}", path, model.error()));
    tx.send({std::move(path), std::move(got)});
}

// Sends the names even when the catalogue could not be fetched; the empty map still lets `receive`
// close the channel.
void load_item_names(lib::Canal<ItemNames>::Sender tx, std::filesystem::path config) {
    auto client = content::ContentClient::new_client(config);
    ItemNames names;
    if (auto bytes = client.get(std::string(kWeaponsCatalogue)))
        names = parse_item_names(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    tx.send(std::move(names));
}

}  // namespace royale
