#include "modelos/malha.hpp"

#include "rede/content.hpp"

namespace malha {

std::expected<imagem::RgbaImage, std::string> fetch_texture(content::ContentClient& client, const std::string& name,
                                                           std::uint32_t size) {
    auto bytes = client.get_asset("tex", {{"path", name}, {"s", std::to_string(size)}});
    if (!bytes) bytes = client.get_asset("tex", {{"path", name}});
    if (!bytes) return std::unexpected(bytes.error());
    return imagem::decode(*bytes);
}

}  // namespace malha
