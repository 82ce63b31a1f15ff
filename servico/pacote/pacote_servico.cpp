/*
 * Writes the fixed service files of the pack and holds the naming that ties an asset request to
 * its file. `caminho_asset` is the one place where that path is worked out, and both writing and
 * reading back go through it, so a change there moves both sides together. The stage configuration
 * is built in memory by `documento_stagecfg`, which lets other writers use it without reading the
 * file.
 */
#include "pacote_servico.hpp"

#include <cstring>

#include <nlohmann/json.hpp>

#include "cidade.hpp"
#include "nucleo/config.hpp"
#include "nucleo/lib.hpp"

namespace pacote {

std::string container_tvx(const std::string& header, std::size_t area) {
    std::string b = "TVX1";
    // The stored length is the header's own, before padding: a header of 30 bytes is followed by
    // two zeros, yet the field says 30. A reader must round up to a multiple of 4 to find the
    // stream area.
    std::uint32_t n = static_cast<std::uint32_t>(header.size());
    char len[4];
    std::memcpy(len, &n, 4);  // little-endian on every machine this runs on
    b.append(len, 4);
    b += header;
    while ((b.size() - 8) % 4) b.push_back('\0');
    // Filler only; `area` is not compared with what the header describes, so a container too short
    // for its header can be made on purpose.
    b.append(area, '\x7f');
    return b;
}

std::filesystem::path caminho_asset(const std::string& endpoint, const content::Pairs& pairs) {
    // The path returned is relative to the pack's folder. The hash covers the endpoint too, so the
    // same long query under two endpoints gives different names.
    auto q = content::asset_query(endpoint, pairs);
    // The service's naming rule: the query itself, or the hash when too long for a file name.
    if (q.size() > 200) return std::filesystem::path("a") / endpoint / content::asset_hash(endpoint + "?" + q);
    return std::filesystem::path("a") / endpoint / q;
}

std::expected<void, std::string> escrever_asset(const std::filesystem::path& dir, const std::string& endpoint,
                                                const content::Pairs& pares, std::string_view bytes) {
    const auto caminho = dir / caminho_asset(endpoint, pares);
    std::error_code ec;
    std::filesystem::create_directories(caminho.parent_path(), ec);
    if (ec) return std::unexpected("nao foi possivel criar " + caminho.parent_path().string());
    return lib::write_file_atomic(caminho, bytes);
}

std::string documento_stagecfg() {
    // One value serves both "cidade" and "Downtown", so their sites can't drift apart.
    const auto& [a, b] = SITIOS_DA_CIDADE;
    const lib::Json cidade = {{"bombA", {a[0], a[1], a[2]}}, {"bombB", {b[0], b[1], b[2]}}};
    lib::Json doc = {{"arena", {{"bombA", {0, 0, -6}}, {"bombB", {10, 0, -8}}}},
                     {"cidade", cidade},
                     {"Downtown", cidade}};
    // Zones on open floor between the two sides' spawns, clear of the steps, ramp and blocks.
    const auto zona = [](const char* n, float x, float z) {
        return lib::Json{{"n", n}, {"p", {x, 0, z}}, {"r", 4.0}, {"h", 1.8}};
    };
    // "dom2": where the zones move halfway through a match.
    doc["Library"] = {{"dom", {zona("A", -12, 2), zona("B", 0, 0), zona("C", 12, -2)}},
                      {"dom2", {zona("A", -12, -4), zona("B", 0, 2), zona("C", 12, 4)}}};
    doc["Warehouse"] = {{"dom", {zona("A", -13, 0), zona("B", 0, 4), zona("C", 13, 8)}},
                        {"dom2", {zona("A", -13, 6), zona("B", 0, -2), zona("C", 13, -4)}}};
    return doc.dump();
}

std::expected<void, std::string> gerar_servico(const std::filesystem::path& dir) {
    lib::Json lista = lib::Json::object();
    std::vector<std::string> d;
    // Splits at commas. The last name has no comma after it: `v` is npos, `substr` takes the rest
    // and the loop ends. An empty text gives an empty list, and a trailing comma adds no empty
    // name.
    std::string_view s = config::dominios;
    while (!s.empty()) {
        auto v = s.find(',');
        d.emplace_back(s.substr(0, v));
        if (v == std::string_view::npos) break;
        s.remove_prefix(v + 1);
    }
    lista["d"] = d;
    lista["v"] = 1;
    lista["min"] = 0;
    lista["apk"] = "/baixar/Tarvix.apk";
    lista["m"] = lib::Json::array();

    std::error_code ec;
    // The loop below writes directly rather than through `escrever_asset`, so a file under a new
    // endpoint needs its folder added here.
    std::filesystem::create_directories(dir / "static" / "game", ec);
    std::filesystem::create_directories(dir / "a" / "skinned", ec);
    std::filesystem::create_directories(dir / "a" / "tex", ec);
    std::filesystem::create_directories(dir / "a" / "stagecfg", ec);
    struct Arquivo {
        std::filesystem::path nome;
        std::string bytes;
    };
    // The two models share one header and differ only in stream area, 48 bytes against 20. The
    // logo is a PNG signature followed by plain text, enough to be recognised by its first bytes
    // but not to be decoded.
    const Arquivo arquivos[] = {
        {"static/dominios_dados.json", lib::json_dump(lista)},
        {caminho_asset("skinned", MODELO_SOLDADO), container_tvx(R"({"parts":[{"nv":4,"pos":0}]})", 48)},
        {caminho_asset("skinned", MODELO_CORTADO), container_tvx(R"({"parts":[{"nv":4,"pos":0}]})", 20)},
        {caminho_asset("tex", TEXTURA_LOGO), std::string("\x89PNG\r\n\x1a\n", 8) + "logo"},
        {caminho_asset("tex", TEXTURA_LONGA), "textura longa"},
        {caminho_asset("stagecfg", {}), documento_stagecfg()},
    };
    // Stops at the first failed write; files already written stay in place.
    for (auto& a : arquivos)
        if (auto w = lib::write_file_atomic(dir / a.nome, a.bytes); !w) return w;
    return {};
}

}  // namespace pacote
