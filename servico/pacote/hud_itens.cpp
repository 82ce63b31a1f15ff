// The HUD writer's item icons: a side view of every weapon of the catalogue, muzzle to the
// right (the kill feed puts the victim there), in a 100 x 36 box drawn at twice that size.
#include <nlohmann/json.hpp>

#include "hud.hpp"
#include "nucleo/lib.hpp"

namespace pacote {

using namespace desenho;

namespace {

// Sorts weapon catalogue entries into a fixed set of outlines and paints them as layered icons.
// silhueta_de picks an enumerator from the entry's text fields, silhueta turns it into a shape and
// cor_de into a tint, and icone_de_arma rasterises that shape and paints rim, body and details in
// that order. gerar_icones_de_itens runs this over the catalogue and stops at the first write that
// fails. A new enumerator needs its own case in silhueta, or it is drawn as the rifle; cor_de
// falls back to the common grey.
enum class Silhueta {
    Fuzil,
    Lancador,
    Baioneta,
    Bullpup,
    Submetralhadora,
    Sniper,
    Escopeta,
    Metralhadora,
    Pistola,
    Dupla,
    Faca,
    SocoIngles,
    Granada,
    Projetil,
    Fumaca,
    Flash,
    Kit
};

// Design units (the 100 x 36 box) to pixels of the 200 x 72 icon.
constexpr float E = 2;
// Corner radius scales with the box, so callers stay in design units throughout: a radius of 1
// becomes 2 pixels.
Forma cx(float x0, float y0, float x1, float y1, float r = 0) { return caixa(x0 * E, y0 * E, x1 * E, y1 * E, r * E); }
// Takes the points by value because it scales them in place before handing them on.
Forma pol(std::vector<std::array<float, 2>> p) {
    for (auto& [x, y] : p) x *= E, y *= E;
    return poligono(std::move(p));
}
// The thickness is in design units too: 1.4 gives a stroke 2.8 pixels wide.
Forma tr(float ax, float ay, float bx, float by, float e) { return traco(ax * E, ay * E, bx * E, by * E, e * E); }

// An empty Forma tests false, so the first shape is taken as it is and later ones are joined to
// it. An empty list gives back an empty Forma.
Forma unir(std::initializer_list<Forma> fs) {
    Forma out;
    for (const auto& f : fs) out = out ? uniao(out, f) : f;
    return out;
}

// Also the base of the launcher, bayonet and machine gun outlines, which add parts at fixed
// coordinates; moving the barrel or body here means moving those parts as well.
Forma fuzil() {
    return unir({pol({{3, 13}, {22, 11.5f}, {24, 15}, {24, 19.5f}, {6, 24}, {3, 23}}), cx(22, 10, 56, 19, 1),
                 cx(30, 7, 47, 10.5f), cx(56, 11, 74, 18, 1), cx(74, 13, 91, 15.5f), cx(69, 8, 71.5f, 11.5f),
                 cx(89, 12.3f, 95, 16.2f, 0.5f), pol({{40, 18}, {47, 18}, {50, 31}, {43, 32}}),
                 pol({{27, 18}, {33, 18}, {31.5f, 29}, {26, 28}}), tr(33, 19.5f, 38, 21.5f, 1.4f)});
}

// dx and dy are design units and are scaled here, since the joined shape is already in pixels. The
// ring has no scaling helper, so its arguments carry E themselves.
Forma pistola(float dx, float dy) {
    return mover(unir({cx(34, 8, 66, 14.5f, 1), cx(36, 14, 58, 17), pol({{37, 15}, {46, 15}, {43.5f, 30}, {34, 29}}),
                       anel(50 * E, 18.5f * E, 4 * E, 1.4f * E), cx(63, 6.5f, 65, 8)}),
                 dx * E, dy * E);
}

Forma silhueta(Silhueta s) {
    switch (s) {
        case Silhueta::Fuzil:
            return fuzil();
        case Silhueta::Lancador:
            return unir({fuzil(), cx(57, 18, 80, 23.5f, 1.5f), cx(57, 23, 61, 27, 0.5f)});
        case Silhueta::Baioneta:
            return unir({fuzil(), pol({{93, 15.5f}, {99.5f, 17}, {93, 19}}), cx(88, 15, 94, 19.5f, 0.5f)});
        case Silhueta::Bullpup:
            return unir({cx(10, 10, 70, 22, 5), cx(38, 4.5f, 58, 10.5f, 2), cx(70, 13, 91, 15.5f),
                         cx(89, 12.3f, 94, 16.2f), pol({{52, 21}, {60, 21}, {57, 32}, {50, 31}}),
                         pol({{22, 21}, {30, 21}, {31, 31}, {24, 31}}), cx(4, 12, 12, 21, 2)});
        case Silhueta::Submetralhadora:
            return unir({cx(24, 10, 62, 18.5f, 1.5f), tr(7, 12, 24, 12, 2), tr(7, 12, 7, 20, 2), tr(7, 20, 24, 16, 2),
                         cx(62, 12, 74, 15.5f), cx(72, 11.5f, 76, 16), pol({{45, 18}, {51, 18}, {55, 30}, {49, 31}}),
                         pol({{29, 18}, {35, 18}, {33.5f, 28}, {28, 27.5f}}), cx(32, 7, 40, 10)});
        case Silhueta::Sniper:
            return unir({pol({{2, 14}, {24, 12}, {26, 16}, {26, 20}, {5, 25}, {2, 24}}), cx(24, 12, 52, 19, 1),
                         cx(27, 4.5f, 54, 9.5f, 2.5f), cx(31, 9, 34, 12.5f), cx(46, 9, 49, 12.5f),
                         cx(52, 13.5f, 97, 15.5f), cx(94, 12.5f, 98, 16.5f), tr(45, 18, 48, 23, 2),
                         pol({{36, 18.5f}, {43, 18.5f}, {43, 24}, {36, 24}}),
                         pol({{27, 18}, {33, 18}, {31.5f, 28}, {26, 27.5f}})});
        case Silhueta::Escopeta:
            return unir({pol({{2, 14}, {24, 12}, {25, 16}, {25, 20}, {5, 25}, {2, 24}}), cx(24, 11, 44, 18.5f, 1),
                         cx(44, 11, 95, 13.5f), cx(44, 14, 86, 16.8f), cx(56, 13.5f, 72, 19, 1.5f),
                         pol({{28, 18}, {34, 18}, {32.5f, 27}, {27, 26.5f}})});
        case Silhueta::Metralhadora:
            return unir({fuzil(), cx(38, 18, 52, 28, 1), tr(78, 16, 73, 31, 1.6f), tr(78, 16, 85, 31, 1.6f),
                         tr(36, 7, 46, 4, 2)});
        case Silhueta::Pistola:
            return pistola(0, 0);
        case Silhueta::Dupla:
            // The body spans x 34..66, so these offsets put the two guns at 22..54 and 44..76,
            // overlapping but both inside the 100-unit box.
            return uniao(pistola(-12, -2), pistola(10, 3));
        case Silhueta::Faca:
            return unir({cx(18, 15, 40, 21, 2), cx(39, 12, 43, 24, 1),
                         pol({{43, 14}, {74, 14}, {85, 17.5f}, {74, 21}, {43, 21}})});
        case Silhueta::SocoIngles: {
            Forma f = cx(33, 20, 67, 27, 3.5f);
            // Ring centres are 8 units apart with a radius of 4.6, so neighbours overlap and read
            // as one piece.
            for (float x : {38.0f, 46.0f, 54.0f, 62.0f}) f = uniao(f, anel(x * E, 15 * E, 4.6f * E, 2.2f * E));
            return f;
        }
        case Silhueta::Granada:
            return unir({circulo(50 * E, 21 * E, 10 * E), cx(46, 7, 54, 12.5f, 1), tr(54, 8, 59, 19, 2.4f),
                         anel(43 * E, 7.5f * E, 3.4f * E, 1.4f * E)});
        case Silhueta::Projetil:
            return unir({cx(32, 10, 56, 26, 1), circulo(56 * E, 18 * E, 8 * E), cx(29, 9, 33, 27, 1)});
        // Both share one canister outline; cor_de tells them apart by colour.
        case Silhueta::Fumaca:
        case Silhueta::Flash:
            return unir({cx(40, 8, 60, 33, 2.5f), cx(44, 4, 56, 8.5f, 1), tr(56, 5, 63, 16, 2.2f)});
        case Silhueta::Kit:
            return cx(32, 7, 68, 31, 3);
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return fuzil();
}

Cor cor_de(Silhueta s, bool ouro) {
    // Gold wins over the colour of the kind, so this test has to come first.
    if (ouro) return rgb(232, 190, 78);
    switch (s) {
        case Silhueta::Granada:
            return rgb(120, 142, 78);
        case Silhueta::Projetil:
            return rgb(214, 172, 80);
        case Silhueta::Fumaca:
            return rgb(158, 164, 172);
        case Silhueta::Flash:
            return rgb(96, 128, 214);
        case Silhueta::Kit:
            return rgb(240, 240, 236);
        case Silhueta::SocoIngles:
            return rgb(214, 176, 92);
        default:
            return rgb(218, 223, 230);
    }
}

// The class decides first, and its spelling must match exactly. Entries with another class, or
// none, go on to the name and attachment tests and end as the plain rifle.
Silhueta silhueta_de(const lib::Json& w) {
    auto texto = [&](const char* k) {
        // Checks for the key before indexing, because operator[] on a const Json must not be given
        // a missing key. A missing or non-text field reads as empty text and so matches none of
        // the names below.
        return w.contains(k) && w[k].is_string() ? w[k].get<std::string>() : std::string();
    };
    const std::string classe = texto("className"), meta = texto("meta"), nome = lib::to_lower(texto("name"));
    // Only the catalogue's side is lowercased, so tipo must be passed in lower case.
    auto tem_ext = [&](const char* tipo) {
        if (!w.contains("ext") || !w["ext"].is_array()) return false;
        for (const auto& e : w["ext"])
            if (e.is_object() && e.contains("Type") && e["Type"].is_string() &&
                lib::to_lower(e["Type"].get<std::string>()) == tipo)
                return true;
        return false;
    };
    if (classe == "SMG") return Silhueta::Submetralhadora;
    if (classe == "SniperRifle") return Silhueta::Sniper;
    if (classe == "ShotGun") return Silhueta::Escopeta;
    if (classe == "MG") return Silhueta::Metralhadora;
    if (classe == "HandGun") return Silhueta::Pistola;
    if (classe == "DualHandGun") return Silhueta::Dupla;
    if (classe == "Knife") return Silhueta::Faca;
    if (classe == "Knuckle" || classe == "Claw") return Silhueta::SocoIngles;   // a hand that strikes
    if (classe == "Throwing") {
        if (meta == "WeaponSmoke") return Silhueta::Fumaca;
        if (meta == "WeaponFlash") return Silhueta::Flash;
        if (meta == "WeaponMedicalKit") return Silhueta::Kit;
        // The name is already lowercased, so "M203" matches as well.
        return nome.find("m203") != std::string::npos ? Silhueta::Projetil : Silhueta::Granada;
    }
    // Order matters from here: an "aug" with a launcher stays a bullpup, and a rifle with both
    // launcher and bayonet shows the launcher.
    if (nome.find("aug") != std::string::npos) return Silhueta::Bullpup;
    if (tem_ext("grenadelauncher")) return Silhueta::Lancador;
    if (tem_ext("bayonet")) return Silhueta::Baioneta;
    return Silhueta::Fuzil;
}

}  // namespace

Tela icone_de_arma(const lib::Json& w) {
    Tela t(200, 72);
    const Silhueta s = silhueta_de(w);
    const bool ouro = w.contains("name") && w["name"].is_string() &&
                      lib::to_lower(w["name"].get<std::string>()).find("ouro") != std::string::npos;
    const Forma f = silhueta(s);
    const Mascara m = mascara(200, 72, f);
    // The widened dark copy goes down first; the body then covers its middle and leaves a rim of
    // about 2.5 pixels.
    t.pintar(dilatar(m, 2.5f), rgb(12, 14, 18, 0.92f));
    const Cor base = cor_de(s, ouro);
    // Lit from above: lighter at the top of the shape.
    t.pintar(m, [&](int, int y) {
        // The blend follows the canvas row, not the shape's own height: row 0 is the plain base
        // and row 36 is halfway, with red at 0.81 of the base. Blue falls slightly less, which
        // cools the shade.
        return mistura(base, Cor{base.r * 0.62f, base.g * 0.62f, base.b * 0.64f, 1}, y / 72.0f);
    });
    if (s == Silhueta::Faca) {
        // Repeats the handle box from silhueta, so the two must change together. It is painted
        // after the body, so a gold knife keeps its brown handle.
        t.encher(cx(18, 15, 40, 21, 2), rgb(96, 66, 40));
        t.encher(tr(45, 16, 73, 16, 0.9f), rgb(150, 158, 170));
    }
    // Both bars of the cross are centred on (50, 19), the middle of the kit's box.
    if (s == Silhueta::Kit) t.encher(uniao(cx(47, 11, 53, 27), cx(42, 16, 58, 22)), rgb(222, 44, 40));
    if (s == Silhueta::Fumaca || s == Silhueta::Flash) t.encher(cx(40, 16, 60, 19), rgb(250, 250, 250, 0.8f));
    return t;
}

std::expected<void, std::string> gerar_icones_de_itens(const std::filesystem::path& dir) {
    auto texto = lib::read_file(dir / "static" / "game" / "weapons.json");
    // The catalogue must already be on disk under the same dir; without it no icon is written.
    if (!texto) return std::unexpected(std::string("falta o catalogo de armas para os icones"));
    auto doc = lib::parse_json(*texto);
    if (!doc || !doc->contains("weapons") || !(*doc)["weapons"].is_array())
        return std::unexpected(std::string("catalogo de armas ilegivel para os icones"));
    for (const auto& w : (*doc)["weapons"]) {
        // The item number names the file, so an entry without an integer one is skipped without an
        // error.
        if (!w.is_object() || !w.contains("item") || !w["item"].is_number_integer()) continue;
        const std::string caminho = "rml/items/" + std::to_string(w["item"].get<long long>()) + ".png";
        // Icons written before a failure stay on disk.
        if (auto ok = escrever_png(dir, caminho, icone_de_arma(w)); !ok) return ok;
    }
    // An empty weapons array also ends here as success.
    return {};
}

}  // namespace pacote
