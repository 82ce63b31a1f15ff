// The minimap manifest "/static/game/hud/minimap/minfo.json" and a map's picture (the input's
// two NUL-separated documents): the entry of each map it names, then the minimap loader
// itself, which fetches the picture the entry names and sends it with the map's record.
#include "apoio.hpp"
#include "hud/hud.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* d, std::size_t n) {
    const auto p = fuzz::partes(d, n, 2);
    const auto manifesto = fuzz::bytes(p[0]);

    std::vector<std::string> mapas = {"arena"};
    if (auto doc = lib::parse_json(p[0]); doc && doc->is_object())
        for (const auto& [chave, valor] : doc->items()) {
            if (mapas.size() >= 4) break;
            mapas.push_back(chave);
        }
    std::string figura, carregado = mapas.front();
    for (const auto& mapa : mapas) {
        auto e = hud::parse_minimap_entry(manifesto, mapa);
        if (!e) continue;
        // The name is appended to the minimap folder: it must stay one file inside it.
        if (e->picture.empty() || e->picture.find_first_of("/\\") != std::string::npos ||
            e->picture.find("..") != std::string::npos)
            __builtin_trap();
        if (figura.empty()) {
            figura = e->picture;
            carregado = mapa;
        }
    }

    const std::string pasta = std::string(hud::HUD_FOLDER) + "minimap/";
    auto client = fuzz::cliente({{pasta + "minfo.json", p[0]}, {pasta + figura + ".png", p[1]}});
    lib::Canal<hud::MinimapInfo> registros;
    lib::Canal<hud::CanvasImage> imagens;
    hud::load_minimap(registros.sender(), imagens.sender(), client, carregado);
    return 0;
}
