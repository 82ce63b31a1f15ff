// The loading screen's map picture: the team-tinted picture, else the map's own fallback,
// decoded on a thread of its own and handed to the canvas by name.
#include <array>

#include <fmt/format.h>

#include "formatos/imagem.hpp"
#include "lobby/carga.hpp"
#include "rede/content.hpp"

namespace carga {
namespace {

using K = PictureFallback::Kind;

// Content of the deployment: the maps whose tinted pictures the service lacks, and what
// each shows instead (its number on the map-picture endpoint, the same picture without
// the side suffix, or the minimap thumbnail). Data, kept apart from the loader.
constexpr std::array<PictureFallback, 37> kFallbacks{{
    {K::MapNumber, "cidade", 2},       {K::MapNumber, "Downtown", 3},     {K::MapNumber, "Library", 5},
    {K::MapNumber, "Warehouse", 7},    {K::MapNumber, "DinoValley", 11},  {K::MapNumber, "DinoCanyon", 12},
    {K::MapNumber, "DinoTemple", 13},  {K::MapNumber, "Harbor_01", 17},   {K::MapNumber, "Refinery", 19},
    {K::MapNumber, "Subway_B", 21},    {K::MapNumber, "Outpost7", 23},    {K::MapNumber, "Snowfield", 26},
    {K::MapNumber, "Canal_City", 29},  {K::MapNumber, "Foundry", 31},     {K::MapNumber, "Airbase", 34},
    {K::MapNumber, "Quarry_2", 37},    {K::MapNumber, "Lighthouse", 41},  {K::MapNumber, "Desert_Camp", 43},
    {K::MapNumber, "Rooftops", 47},    {K::MapNumber, "Sawmill", 52},     {K::MapNumber, "Market_St", 55},
    {K::MapNumber, "Bunker_K", 58},    {K::MapNumber, "Monastery", 61},   {K::MapNumber, "Shipyard", 64},
    {K::MapNumber, "Plaza_Sol", 67},   {K::MapNumber, "Factory_X", 70},   {K::MapNumber, "Dockside", 73},
    {K::MapNumber, "Greenhouse", 76},  {K::MapNumber, "Railyard", 79},    {K::MapNumber, "Tunnels", 82},
    {K::MapNumber, "Chapel", 85},      {K::MapNumber, "Mines_3", 88},     {K::MapNumber, "Citadel", 91},
    {K::Untinted, "tutorial", 0},      {K::Untinted, "Arena_Night", 0},   {K::Untinted, "Skyline", 0},
    {K::Thumbnail, "Courtyard", 0},
}};

std::string untinted_path(std::string_view map) {
    return fmt::format("World/{0}/Images_NoText/Load_{0}.q8i", map);
}

}  // namespace

std::optional<PictureFallback> picture_fallback(std::string_view map) {
    for (const PictureFallback& f : kFallbacks)
        if (f.map == map) return f;
    return std::nullopt;
}

std::string tinted_picture_path(std::string_view map, std::int32_t own_team) {
    return fmt::format("World/{0}/Images_NoText/Load_{0}_{1}.q8i", map, own_team == 1 ? "Blue" : "Red");
}

void load_map_image(hud::ImageSender tx, std::filesystem::path cache_dir, std::string map, std::int32_t own_team,
                    std::string name) {
    content::ContentClient client = content::ContentClient::new_client(cache_dir);
    auto bytes = client.get_asset("tex", {{"path", tinted_picture_path(map, own_team)}});
    if (!bytes) {
        const auto f = picture_fallback(map);
        if (!f) return;
        switch (f->kind) {
            case K::MapNumber: bytes = client.get_asset("mapimg", {{"uid", std::to_string(f->number)}}); break;
            case K::Untinted: bytes = client.get_asset("tex", {{"path", untinted_path(map)}}); break;
            case K::Thumbnail: bytes = client.get(fmt::format("/static/game/hud/minimap/thumb_{}.jpg", map)); break;
        }
        if (!bytes) return;
    }
    auto img = imagem::decode(*bytes);
    if (!img) return;
    (void)tx.send(hud::CanvasImage{std::move(name), img->width, img->height, std::move(img->pixels)});
}

}  // namespace carga
