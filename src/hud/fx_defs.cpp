// The effect catalogue: reading effects.json and the effect keys of weapons.json, and the
// loader thread that fetches it and then the textures asked for.
#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "hud/fx.hpp"
#include "rede/content.hpp"

namespace fx {
namespace {

using lib::Json;

// Turns the effect and weapon JSON into plain records and then serves texture pixels from a
// background thread. loader_thread runs load_effects, which fetches both files and hands their
// text to parse_effects. That builds the texture list first, because layers are resolved against
// it by name, then the effects, the weapons and the name tables. Field reads go through at, which
// answers a missing member with this shared null, so absent or mistyped values become defaults
// instead of errors. Only an effects file that cannot be fetched or parsed fails the load. Texture
// requests are answered one by one afterwards.
const Json kNull;

// The result refers into j or to kNull, so it must not outlive the document. Callers chain it on
// values they have not checked to be objects, so lib::member has to answer those with a null
// pointer.
const Json& at(const Json& j, std::string_view key) {
    const Json* m = lib::member(j, key);
    return m ? *m : kNull;
}

// Any JSON number as a 32-bit float; anything else 0.
float number(const Json& v) { return v.is_number() ? v.get<float>() : 0.0f; }

// A JSON integer that fits 64 signed bits; anything else none.
std::optional<std::int64_t> integer64(const Json& v) { return lib::json_int(v); }

// Low 32 bits of such an integer (bit 31 set reads negative); 0 otherwise.
std::int32_t integer(const Json& v) {
    // The casts through unsigned types keep the bit pattern: 4294967295 becomes -1, and 4294967296
    // becomes 0.
    const auto i = integer64(v);
    return i ? static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(*i))) : 0;
}

// Keeps all 64 bits, unlike integer: 4294967296 stays itself here. A fraction or a string counts
// as 0.
std::int64_t count(const Json& v) { return integer64(v).value_or(0); }

// A non-negative JSON integer, else the default.
std::uint64_t unsigned_or(const Json& v, std::uint64_t def) {
    // Tested first because values above the signed 64-bit maximum exist only as unsigned; reading
    // them as signed in the next test would turn them negative.
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
    return def;
}

float nf(const Json& o, std::string_view k) { return number(at(o, k)); }
std::int32_t ni(const Json& o, std::string_view k) { return integer(at(o, k)); }

// Halves away from zero; saturates at the top of 64 bits.
std::uint64_t round_columns(double x) {
    // Written as a negation so that NaN also ends here; casting NaN to an integer is undefined.
    if (!(x > 0)) return 0;
    const double r = std::round(x);
    // The literal rounds to 2^64 as a double, the first value the cast below could not hold.
    if (r >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(r);
}

LayerInfo read_info(const Json& info) {
    LayerInfo i;
    // Without an info object the layer keeps LayerInfo's own defaults. With one, each number read
    // below is overwritten, and a missing key writes 0 rather than leaving the default.
    if (!info.is_object()) return i;
    i.type = ni(info, "type");
    i.life = nf(info, "life");
    i.objLife = nf(info, "objLife");
    i.massMin = nf(info, "massMin");
    i.massMax = nf(info, "massMax");
    // The three particle counts keep 64 bits, while the style and function codes go through the
    // 32-bit ni.
    i.initCount = count(at(info, "initCount"));
    i.maxCount = count(at(info, "maxCount"));
    i.emitCount = count(at(info, "emitCount"));
    i.is_volatile = ni(info, "volatile") != 0;
    i.emitType = ni(info, "emitType");
    i.ep = {nf(info, "epx"), nf(info, "epy"), nf(info, "epz")};
    i.ed = {nf(info, "edx"), nf(info, "edy"), nf(info, "edz")};
    i.emitAngle = nf(info, "emitAngle");
    i.emitInterval = nf(info, "emitInterval");
    i.u = {nf(info, "ux"), nf(info, "uy"), nf(info, "uz")};
    i.posRndInterval = nf(info, "posRndInterval");
    i.pr = {nf(info, "prx"), nf(info, "pry"), nf(info, "prz")};
    i.posStyle = ni(info, "posStyle");
    i.pf0 = ni(info, "pf0");
    i.pf1 = ni(info, "pf1");
    i.pi0 = nf(info, "pi0");
    i.pi1 = nf(info, "pi1");
    i.pk0 = nf(info, "pk0");
    i.pk1 = nf(info, "pk1");
    i.pt0 = read_curve_table(at(info, "pt0"));
    i.pt1 = read_curve_table(at(info, "pt1"));
    i.posMin = nf(info, "posMin");
    i.posMax = nf(info, "posMax");
    i.scaleStyle = ni(info, "scaleStyle");
    i.sf0 = ni(info, "sf0");
    i.sf1 = ni(info, "sf1");
    i.si0 = nf(info, "si0");
    i.si1 = nf(info, "si1");
    i.sk0 = nf(info, "sk0");
    i.sk1 = nf(info, "sk1");
    i.st0 = read_curve_table(at(info, "st0"));
    i.st1 = read_curve_table(at(info, "st1"));
    i.scaleMin = nf(info, "scaleMin");
    i.scaleMax = nf(info, "scaleMax");
    i.rotFunc = ni(info, "rotFunc");
    i.rotInit = nf(info, "rotInit");
    i.rotFactor = nf(info, "rotFactor");
    i.rotTable = read_curve_table(at(info, "rotTable"));
    i.colorStyle = ni(info, "colorStyle");
    i.rgbFunc = ni(info, "rgbFunc");
    i.rgbInit = ni(info, "rgbInit");
    i.rT = read_curve_table(at(info, "rT"));
    i.gT = read_curve_table(at(info, "gT"));
    i.bT = read_curve_table(at(info, "bT"));
    i.alphaFunc = ni(info, "alphaFunc");
    i.alphaInit = nf(info, "alphaInit");
    i.aT = read_curve_table(at(info, "aT"));
    i.smx = nf(info, "smx");
    i.smy = nf(info, "smy");
    i.rotRnd = nf(info, "rotRnd");
    i.posInitRnd = nf(info, "posInitRnd");
    i.scaleInitRnd = nf(info, "scaleInitRnd");
    i.billboard = nf(info, "billboard");
    return i;
}

// Lookup data used only while parsing. index maps a JSON texture name to its position in the
// texture list, and no_alpha is read by that same position, so it has to grow in step with the
// list.
struct TextureNames {
    std::unordered_map<std::string, std::size_t> index;
    std::vector<bool> no_alpha;
};

std::optional<EffectLayer> read_layer(const Json& l, const std::vector<EffectTexture>& textures,
                                      const TextureNames& names) {
    if (!l.is_object()) return std::nullopt;
    const Json& seq = at(l, "seq");
    // The sequence's own texture wins. The layer's "tex" is tried when the first name is absent,
    // empty or unknown, so a misspelt sequence texture falls back instead of losing the layer.
    std::optional<std::size_t> tex;
    if (const Json& st = at(seq, "tex"); st.is_string() && !st.get_ref<const std::string&>().empty())
        if (auto it = names.index.find(st.get<std::string>()); it != names.index.end()) tex = it->second;
    if (!tex)
        if (const Json& lt = at(l, "tex"); lt.is_string())
            if (auto it = names.index.find(lt.get<std::string>()); it != names.index.end()) tex = it->second;
    // A layer without a known texture is dropped. The range check also guards the textures[*tex]
    // reads further down.
    if (!tex || *tex >= textures.size()) return std::nullopt;

    EffectLayer layer;
    layer.tex_index = *tex;
    // A "blend" list shorter than three reads its missing elements as 0: no additive light
    // from a list that never said so, and no read past its end.
    if (const Json& blend = at(l, "blend"); blend.is_array()) {
        const bool on = !blend.empty() && integer(blend[0]) != 0;
        const std::int32_t mode = blend.size() > 2 ? integer(blend[2]) : 0;
        const bool no_alpha = *tex < names.no_alpha.size() && names.no_alpha[*tex];
        // Additive needs the first element non-zero and either mode 2 or a texture marked noAlpha.
        // So [1, 0, 2] is additive, [1, 0, 1] is additive only with noAlpha, and [0, 0, 2] is not.
        layer.additive = on && (mode == 2 || no_alpha);
    }
    if (seq.is_object()) {
        const float w = nf(seq, "w"), h = nf(seq, "h");
        // Both sides are divisors or cell sizes below, so a sequence with a zero, negative or
        // missing side is ignored and the layer keeps its texture without one.
        if (w > 0 && h > 0) {
            SpriteSequence s;
            s.style = static_cast<std::uint32_t>(unsigned_or(at(seq, "style"), 0));
            s.w = w;
            s.h = h;
            s.interval = nf(seq, "interval");
            // At least one frame, even when the file says 0.
            s.count = std::max<std::uint64_t>(1, unsigned_or(at(seq, "count"), 1));
            s.start = unsigned_or(at(seq, "start"), 0);
            // A catalogue size of 0 is possible, so it is raised to 1 before it divides the cell
            // size.
            const float W = static_cast<float>(std::max<std::uint32_t>(textures[*tex].w, 1));
            const float H = static_cast<float>(std::max<std::uint32_t>(textures[*tex].h, 1));
            // Columns come from the catalogue width, not the decoded picture: 256 over a cell of
            // 64 gives 4, and over 100 gives 2.56, rounded to 3. A cell much wider than the
            // texture would round to 0, hence the minimum of 1.
            layer.seq_columns = std::max<std::uint64_t>(1, round_columns(static_cast<double>(W) / w));
            // Cell size as a fraction of the texture: 64 of 256 gives 0.25.
            layer.seq_cell = {w / W, h / H};
            layer.seq = s;
        }
    }
    layer.info = read_info(at(l, "info"));
    layer.start = nf(l, "start");
    layer.dur = nf(l, "dur");
    return layer;
}

WeaponFx read_weapon(const Json& w) {
    WeaponFx f;
    if (const Json& e = at(w, "fireEffect"); e.is_string()) f.fireEffect = e.get<std::string>();
    // The tracer object is copied because the parsed weapons document dies when read_weapons
    // returns.
    if (const Json& t = at(w, "tracer"); t.is_object()) f.tracer = std::make_shared<const Json>(t);
    if (auto c = integer64(at(w, "classId"))) f.classId = *c;
    const auto reload = integer64(at(w, "reloadCount")), mag = integer64(at(w, "mag"));
    const Json& bolt = at(w, "bolt");
    // With reloadCount 1 a magazine of 5 is cycled by hand, but a magazine of 1 is not on that
    // ground alone. A bolt of 1 or true sets it whatever the counts say.
    f.manual_cycle = (reload == 1 && mag && *mag > 1) || integer64(bolt) == 1 || (bolt.is_boolean() && bolt.get<bool>());
    return f;
}

void read_weapons(LoadedEffects& out, std::string_view text) {
    auto doc = lib::parse_json(text);
    // Weapons are optional: text that does not parse leaves both weapon maps empty and the effects
    // still load.
    if (!doc) return;
    const Json& list = at(*doc, "weapons");
    if (!list.is_array()) return;
    std::size_t n = 0;
    for (const Json& w : list) {
        // Counts list elements, not stored weapons, so entries that are not objects use up the
        // limit too.
        if (++n > MAX_CATALOGUE_ENTRIES) break;
        if (!w.is_object()) continue;
        const WeaponFx f = read_weapon(w);
        // Among weapons sharing an item number the last one in the list wins. The names below work
        // the other way round: try_emplace keeps the first weapon that claimed a name, under
        // whichever of the three keys it came.
        if (auto item = integer64(at(w, "item"))) out.weapons_by_item.insert_or_assign(*item, f);
        for (const char* key : {"id", "key", "res"})
            if (const Json& v = at(w, key); v.is_string()) out.weapons_by_name.try_emplace(v.get<std::string>(), f);
    }
}

std::vector<float> numbers(const Json& a) {
    std::vector<float> out;
    out.reserve(std::min(a.size(), MAX_CATALOGUE_ENTRIES));
    for (const Json& v : a) {
        if (out.size() >= MAX_CATALOGUE_ENTRIES) break;
        // A non-number is stored as 0 instead of skipped, so later values keep their index.
        out.push_back(number(v));
    }
    return out;
}

}  // namespace

std::vector<std::vector<std::string>> read_name_table(const Json& root, std::string_view key) {
    std::vector<std::vector<std::string>> rows;
    const Json& t = at(root, key);
    if (!t.is_array()) return rows;
    for (const Json& row : t) {
        if (rows.size() >= MAX_CATALOGUE_ENTRIES) break;
        // The row is added before its type is checked, so a malformed row stays as an empty one
        // and the rows after it keep their numbers.
        std::vector<std::string>& r = rows.emplace_back();
        if (!row.is_array()) continue;
        for (const Json& cell : row) {
            if (r.size() >= MAX_CATALOGUE_ENTRIES) break;
            // A cell that is no string becomes an empty string, which keeps the column positions.
            r.push_back(cell.is_string() ? cell.get<std::string>() : std::string());
        }
    }
    return rows;
}

std::optional<CurveTable> read_curve_table(const Json& value) {
    const Json& v = at(value, "v");
    // No "v" array means no curve at all, which differs from an empty array: that gives a table
    // without values.
    if (!v.is_array()) return std::nullopt;
    CurveTable t;
    t.v = numbers(v);
    // Times are optional; without an array t.t stays empty. Its length is not compared with that
    // of the values.
    if (const Json& times = at(value, "t"); times.is_array()) t.t = numbers(times);
    return t;
}

std::optional<EffectSound> read_effect_sound(std::string_view effect_name, const Json& value) {
    // Effects whose name begins with "Fir_" carry no sound from this catalogue, whatever their
    // "sounds" list holds.
    if (effect_name.starts_with("Fir_")) return std::nullopt;
    const Json& wav = at(value, "wav");
    if (!wav.is_string()) return std::nullopt;
    return EffectSound{wav.get<std::string>(), nf(value, "start")};
}

std::expected<LoadedEffects, std::string> parse_effects(std::string_view effects_json,
                                                        std::optional<std::string_view> weapons_json) {
    auto doc = lib::parse_json(effects_json);
    if (!doc) return std::unexpected(doc.error());
    LoadedEffects out;
    // The built-in textures take the first positions and have no file. They are not entered in
    // names.index, so a layer reaches a texture only through a name from the JSON.
    for (const char* name : {"_tracer", "_band", "_dot"}) out.textures.push_back({name, {}, 0, 0});

    TextureNames names;
    // One entry per built-in texture, so that the first push below lands at the same position as
    // the first catalogue texture.
    names.no_alpha.assign(BUILTIN_TEXTURES, false);
    if (const Json& tex = at(*doc, "tex"); tex.is_object()) {
        for (const auto& [name, t] : tex.items()) {
            // The built-in textures count towards this limit.
            if (out.textures.size() >= MAX_CATALOGUE_ENTRIES) break;
            const Json& file = at(t, "file");
            // Skipping happens before either push, which keeps no_alpha and the texture list
            // aligned.
            if (!t.is_object() || !file.is_string()) continue;
            const auto w = static_cast<std::uint32_t>(unsigned_or(at(t, "w"), 1));
            const auto h = static_cast<std::uint32_t>(unsigned_or(at(t, "h"), 1));
            const Json& na = at(t, "noAlpha");
            names.no_alpha.push_back((na.is_boolean() && na.get<bool>()) || (na.is_number_unsigned() && na.get<std::uint64_t>() == 1));
            // The size before the push is the position the new texture is about to take.
            names.index.insert_or_assign(name, out.textures.size());
            out.textures.push_back({name, file.get<std::string>(), w, h});
        }
    }

    if (const Json& effects = at(*doc, "effects"); effects.is_object()) {
        for (const auto& [name, e] : effects.items()) {
            if (out.effects.size() >= MAX_CATALOGUE_ENTRIES) break;
            // An effect is stored even when no layer or sound survives, so its name is still found
            // in the catalogue.
            auto def = std::make_shared<EffectDef>();
            if (const Json& layers = at(e, "layers"); layers.is_array())
                for (const Json& l : layers) {
                    if (def->layers.size() >= MAX_CATALOGUE_ENTRIES) break;
                    if (auto layer = read_layer(l, out.textures, names)) def->layers.push_back(std::move(*layer));
                }
            if (const Json& sounds = at(e, "sounds"); sounds.is_array())
                for (const Json& s : sounds) {
                    if (def->sounds.size() >= MAX_CATALOGUE_ENTRIES) break;
                    if (auto snd = read_effect_sound(name, s)) def->sounds.push_back(std::move(*snd));
                }
            out.effects.insert_or_assign(name, std::move(def));
        }
    }

    // The name tables below come from the effects document, so they are filled with or without
    // weapons.
    if (weapons_json) read_weapons(out, *weapons_json);
    out.hit = read_name_table(*doc, "hit");
    out.hole = read_name_table(*doc, "hole");
    return out;
}

std::expected<LoadedEffects, std::string> load_effects(content::ContentClient& client) {
    auto bytes = client.get(std::string(EFFECTS_PATH));
    if (!bytes) return std::unexpected(bytes.error());
    // A view into the fetched bytes, which stay alive until parse_effects returns; the strings it
    // keeps are copies.
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    auto weapons = client.get(std::string(WEAPONS_PATH));
    std::optional<std::string_view> wtext;
    // A failed weapons fetch is not an error: the view stays empty and parse_effects skips the
    // weapons.
    if (weapons) wtext = std::string_view(reinterpret_cast<const char*>(weapons->data()), weapons->size());
    return parse_effects(text, wtext);
}

std::pair<std::uint32_t, std::uint32_t> fitted_size(std::uint32_t w, std::uint32_t h) {
    if (w <= MAX_TEXTURE_SIDE && h <= MAX_TEXTURE_SIDE) return {w, h};
    const double side = MAX_TEXTURE_SIDE;
    // One factor for both sides keeps the proportions. A picture twice the limit wide and half the
    // limit high gets 0.5 from its width and 1 from its height; 0.5 wins, giving the limit by a
    // quarter of it.
    const double r = std::min(std::min<double>(w, side) / w, std::min<double>(h, side) / h);
    const auto fit = [&](std::uint32_t v) {
        // A very thin picture could round to 0 on its short side, so each side keeps at least one
        // pixel.
        return static_cast<std::uint32_t>(std::max(1.0, std::round(static_cast<double>(v) * r)));
    };
    return {fit(w), fit(h)};
}

void loader_thread(lib::Canal<DefsResult>::Sender defs_tx, lib::Canal<FxTextureRequest> requests,
                   lib::Canal<FxTexturePixels>::Sender tex_tx, std::filesystem::path cache_dir) {
    auto client = content::ContentClient::new_client(cache_dir);
    auto result = load_effects(client);
    // Logged before the send, because the move below takes the error text away. The loop runs
    // after a failed load too.
    if (!result) lib::log("fx: " + result.error());
    defs_tx.send(std::move(result));
    while (auto req = requests.recv()) {
        // Each request gets one reply carrying its index. Empty pixels mean failure, whether the
        // fetch, the decoding or the resize went wrong.
        FxTexturePixels out{req->index, {}, 0, 0};
        if (auto bytes = client.get(std::string(TEXTURE_FOLDER) + req->file)) {
            if (auto img = imagem::decode({bytes->data(), bytes->size()})) {
                const auto [w, h] = fitted_size(img->width, img->height);
                if (w != img->width || h != img->height) {
                    auto small = imagem::resize(*img, w, h);
                    // Dropping the pixels keeps an oversized picture from being delivered; the
                    // reply then still carries the decoded width and height.
                    if (small) *img = std::move(*small);
                    else img->pixels.clear();
                }
                out.width = img->width;
                out.height = img->height;
                out.pixels = std::move(img->pixels);
            }
        }
        tex_tx.send(std::move(out));
    }
}

}  // namespace fx
