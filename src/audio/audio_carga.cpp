// The sound loader thread.
#include "audio/audio.hpp"
#include "rede/content.hpp"

namespace audio {

void load_sounds_thread(lib::Canal<std::string> pedidos, std::filesystem::path cache_dir,
                        std::shared_ptr<SoundCache> cache) {
    auto cliente = content::ContentClient::new_client(cache_dir);
    while (auto nome = pedidos.recv()) {
        // Byte for byte: "/static" alone or "static/..." go to the "sound" endpoint.
        const bool estatico = nome->size() >= 8 && nome->compare(0, 8, "/static/") == 0;
        auto bytes = estatico ? cliente.get(*nome) : cliente.get_asset("sound", {{"path", *nome}});
        SoundRef som;
        if (bytes) {
            auto amostras = decode_sound(*bytes);
            bytes = {};
            if (amostras) som = std::make_shared<const Sound>(Sound{std::move(*amostras)});
        }
        std::lock_guard g(cache->m);
        cache->entries.insert_or_assign(std::move(*nome), std::move(som));
    }
}

}  // namespace audio
