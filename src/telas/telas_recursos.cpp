// The GUI's resources: the request queue on the bounded loader pool, the fetch through the
// content client, the decoding on the workers, and the pump that turns results into
// templates, textures and the status document on the main thread.
#include <algorithm>
#include <cmath>
#include <deque>
#include <span>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "rede/content.hpp"
#include "telas/telas.hpp"

namespace telas {

namespace {

// The address doubles as a type tag: the worker skips image decoding for it and `pump_resources`
// routes its body to the status parser, both by comparing the whole path.
constexpr std::string_view kCaminhoStatus = "/home.json";
// Requests are built from these folders, and `guardar_imagem` cuts the atlas and skin ones off
// again to get the store key, so both directions must use the same constants.
constexpr std::string_view kTelas = "/static/v37/screens/";
constexpr std::string_view kPastaSkins = "/static/v37/skin/";
constexpr std::string_view kAtlas = "/static/v37/atlas/";

std::string caminho_atlas(std::string_view nome) { return fmt::format("{}{}.png", kAtlas, nome); }

// The key of a texture path: what follows the folder, up to its first ".png".
std::string_view ate_png(std::string_view resto) { return resto.substr(0, resto.find(".png")); }

}  // namespace

// The wait doubles with each failure: `kRetryFirstSeconds` after the first, four times that after
// the third, never above `kRetryMaxSeconds`. A count of 0 is treated as 1, and the exponent stops
// growing at 15.
double retry_delay(unsigned failures) {
    return std::min(kRetryMaxSeconds,
                    kRetryFirstSeconds * std::exp2(static_cast<double>(std::clamp(failures, 1u, 16u)) - 1));
}

// Anything that is neither the status document nor a script counts as an image. `pump_resources`
// sorts by the same two tests, so a new kind of resource has to be added in both places.
bool caminho_de_imagem(std::string_view path) { return path != kCaminhoStatus && !path.ends_with(".js"); }

// Runs on a loader thread. Failures come back as the error text in `body`; `image` is set only for
// an image that passed every check.
LoaderResult carregar_recurso(const Fetcher& fetch, std::string path, bool text) {
    LoaderResult r{path, std::unexpected(std::string("sem resposta")), std::nullopt};
    // An exception from the fetch must become a result: if it left the job, nothing would be sent
    // and `pump` would never give the slot back.
    try {
        r.body = fetch(path, text);
    } catch (const std::exception& e) {
        r.body = std::unexpected(fmt::format("falha ao buscar: {}", e.what()));
    } catch (...) {
        r.body = std::unexpected(std::string("falha ao buscar"));
    }
    if (!r.body) return r;
    // The limit is inclusive, and is tested here whichever `Fetcher` supplied the body.
    if (r.body->size() > kCorpoMax) {
        r.body = std::unexpected(fmt::format("{} bytes, acima de {}", r.body->size(), kCorpoMax));
        return r;
    }
    if (!caminho_de_imagem(path)) return r;
    auto img = imagem::decode(std::span<const std::uint8_t>(*r.body));
    if (!img) {
        r.body = std::unexpected(fmt::format("imagem invalida: {}", img.error()));
        return r;
    }
    if (img->width == 0 || img->height == 0 || img->width > kImagemLadoMax || img->height > kImagemLadoMax) {
        r.body =
            std::unexpected(fmt::format("imagem de {}x{}, fora de 1..{}", img->width, img->height, kImagemLadoMax));
        return r;
    }
    // The encoded bytes are no longer needed beside the pixels. The body stays a present but empty
    // value, because `pump_resources` reads a missing one as a failure.
    r.body->clear();
    r.body->shrink_to_fit();
    r.image = std::move(*img);
    return r;
}

Fetcher content_fetcher(std::filesystem::path cache_dir) { return content_fetchers(std::move(cache_dir)).fetch; }

ContentFetchers content_fetchers(std::filesystem::path cache_dir) {
    // Both closures share this client, which lives until the last copy of either is gone; that is
    // why `content_fetcher` can keep one and drop the other.
    auto cliente = std::make_shared<content::ContentClient>(content::ContentClient::new_client(cache_dir, kCorpoMax));
    return {[cliente](const std::string& path, bool text) { return text ? cliente->get_text(path) : cliente->get(path); },
            [cliente](const std::string& path) { return cliente->get_fresh(path); }};
}

// ---- Request queue --------------------------------------------------------------------------

struct ResourceQueue::Estado {
    struct Pedido {
        std::string path;
        bool text = false;
    };
    struct Espera {
        lib::Instante quando;
        std::string path;
    };

    explicit Estado(Fetcher f) : fetch(std::make_shared<const Fetcher>(std::move(f))) {}

    // Shared so that each job holds its own reference instead of a copy of the function.
    std::shared_ptr<const Fetcher> fetch;
    lib::Canal<LoaderResult> resultados;
    std::deque<Pedido> pedidos;
    // Paths accepted by `push_unique`. They stay here after loading, which stops a second fetch;
    // only `forget` takes them out.
    gui::Conjunto ja_pedidos;
    gui::Mapa<unsigned> falhas;  // failures per path so far
    gui::Conjunto avisados;      // paths whose failure was logged
    // In order of failure, not of due time, so `pump` has to look through the whole list.
    std::vector<Espera> novas_tentativas;
    // Jobs accepted by the pool whose results `pump` has not yet taken, so a finished download
    // still counts.
    std::size_t em_voo = 0;
    lib::Oficina oficina{kLoaderThreads, kLoaderThreads};
};

ResourceQueue::ResourceQueue(Fetcher fetch) : e_(std::make_unique<Estado>(std::move(fetch))) {}
ResourceQueue::~ResourceQueue() = default;
// A moved-from queue has no state behind it: it may only be destroyed or assigned to.
ResourceQueue::ResourceQueue(ResourceQueue&&) noexcept = default;
ResourceQueue& ResourceQueue::operator=(ResourceQueue&&) noexcept = default;

void ResourceQueue::push_unique(std::string_view path) {
    if (!e_->ja_pedidos.insert(std::string(path)).second) return;
    e_->pedidos.push_back({std::string(path), false});
}

// Bypasses the duplicate check, so the same path can be fetched again and again, as the status
// document is. Such a request is not retried by `falhou` either.
void ResourceQueue::push_text(std::string_view path) { e_->pedidos.push_back({std::string(path), true}); }

// Does not wait for downloads. Results are taken first, so the slots they free can be filled by
// due retries and queued requests within the same call.
std::vector<LoaderResult> ResourceQueue::pump() {
    Estado& e = *e_;
    std::vector<LoaderResult> chegados;
    while (auto r = e.resultados.try_recv()) {
        chegados.push_back(std::move(*r));
        if (e.em_voo > 0) --e.em_voo;
    }
    const lib::Instante agora = lib::relogio()->agora();
    // Moves the due retries to the front without changing their order; they then join the back of
    // the request queue. All are binary requests, since text requests never get a retry.
    auto vencidas = std::stable_partition(e.novas_tentativas.begin(), e.novas_tentativas.end(),
                                          [&](const Estado::Espera& w) { return w.quando <= agora; });
    for (auto it = e.novas_tentativas.begin(); it != vencidas; ++it) e.pedidos.push_back({std::move(it->path), false});
    e.novas_tentativas.erase(e.novas_tentativas.begin(), vencidas);

    while (e.em_voo < kLoaderThreads && !e.pedidos.empty()) {
        Estado::Pedido p = std::move(e.pedidos.front());
        e.pedidos.pop_front();
        // The job owns copies of all it uses and touches no queue member. The path is copied, not
        // moved, because `p` goes back to the queue if the pool refuses the job.
        auto job = [fetch = e.fetch, canal = e.resultados.sender(), path = p.path, text = p.text]() mutable {
            canal.send(carregar_recurso(*fetch, std::move(path), text));
        };
        if (!e.oficina.enviar(std::move(job))) {
            // Cannot happen while at most `kLoaderThreads` are out; keep the request.
            e.pedidos.push_front(std::move(p));
            break;
        }
        ++e.em_voo;
    }
    return chegados;
}

// Logs only the first failure of a path, then schedules a retry if the path is still registered.
void ResourceQueue::falhou(std::string_view path, std::string_view reason) {
    Estado& e = *e_;
    // The content client's texts already begin with the path.
    if (reason.starts_with(path) && reason.substr(path.size()).starts_with(": ")) reason.remove_prefix(path.size() + 2);
    if (e.avisados.insert(std::string(path)).second) lib::log(fmt::format("telas: {}: {}", path, reason));
    // Ends here for text requests and for paths dropped by `forget`: nobody is waiting for them
    // through `push_unique`.
    if (!e.ja_pedidos.contains(path)) return;
    unsigned& vezes = e.falhas[std::string(path)];
    ++vezes;
    const auto atraso =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(retry_delay(vezes)));
    e.novas_tentativas.push_back({lib::relogio()->agora() + atraso, std::string(path)});
}

// Lets `push_unique` accept the path again. It cancels nothing: a request already queued, running
// or waiting for a retry goes on.
void ResourceQueue::forget(std::string_view path) {
    if (auto it = e_->ja_pedidos.find(path); it != e_->ja_pedidos.end()) e_->ja_pedidos.erase(it);
}

// True from the first request until `forget`, so also for a resource that has long arrived.
bool ResourceQueue::queued(std::string_view path) const { return e_->ja_pedidos.contains(path); }
std::size_t ResourceQueue::in_flight() const { return e_->em_voo; }
std::size_t ResourceQueue::waiting() const { return e_->pedidos.size(); }
std::size_t ResourceQueue::aguardando_nova_tentativa() const { return e_->novas_tentativas.size(); }

// ---- The manager's resources ------------------------------------------------------------------

void ScreenManager::forget_textures() {
    // Rebuilds each request path from its store key ("skin/btn" becomes the skin folder plus
    // "btn.png"), so it must finish before the store is emptied. Without it the queue would refuse
    // to fetch these textures again.
    for (const auto& [chave, t] : store.textures) {
        const std::string_view k = chave;
        resources.forget(k.starts_with("skin/") ? fmt::format("{}{}.png", kPastaSkins, k.substr(5)) : caminho_atlas(k));
    }
    for (const auto& [caminho, t] : store.image_store) resources.forget(caminho);
    // Also drops the white texture; the next `pump_resources` registers a new one.
    store = {};
}

// A miss also requests the template, so callers can simply ask again until it is there.
bool ScreenManager::has_layout(std::string_view name) {
    if (layouts_loaded.contains(name)) return true;
    resources.push_unique(fmt::format("{}{}.js", kTelas, name));
    return false;
}

bool ScreenManager::ensure_texture(std::string_view name, bool skin) {
    std::string_view chave = name;
    if (skin) {
        // `chave` points into this member buffer, which must stay unchanged until the lookup below
        // is done.
        chave_textura_.assign("skin/").append(name);
        chave = chave_textura_;
    }
    if (store.texture(chave)) return true;
    resources.push_unique(skin ? fmt::format("{}{}.png", kPastaSkins, name) : caminho_atlas(name));
    return false;
}

void ScreenManager::ensure_image(std::string_view path) {
    if (store.image_store.contains(path)) return;
    if (path.size() > kCaminhoMax || store.image_store.size() >= kImagensMax) {
        if (!imagens_recusadas_)
            lib::log(fmt::format("telas: imagem recusada (mais de {} imagens ou caminho de mais de {} bytes)",
                                 kImagensMax, kCaminhoMax));
        imagens_recusadas_ = true;
        return;
    }
    // The empty entry marks the image as requested and counts towards `kImagensMax`, so pending
    // and failed images use up the limit too. `guardar_imagem` later fills it.
    store.image_store.emplace(std::string(path), std::nullopt);
    resources.push_unique(path);
}

// Has to be called again once the template is in: the first call may only request it. Later calls
// also bring back atlases dropped by `forget_textures`, which leaves the layouts loaded.
void ScreenManager::request_layout(std::string_view name) {
    if (!has_layout(name)) return;
    for (std::string_view skin : {"btn", "frame", "wide_b"}) ensure_texture(skin, true);
    for (const std::string& a : layouts_loaded.find(name)->second.atlases()) ensure_texture(a, false);
}

namespace {

void guardar_layout(ScreenManager& m, const LoaderResult& r) {
    auto t = gui::GuiTemplate::parse(
        lib::utf8_lossy(std::string_view(reinterpret_cast<const char*>(r.body->data()), r.body->size())));
    if (!t) {
        m.resources.falhou(r.path, t.error());
        return;
    }
    // The name is what stands between the last slash and the first ".js":
    // "/static/v37/screens/lobby.js" is stored as "lobby", the name `has_layout` looks for.
    std::string_view nome = std::string_view(r.path).substr(r.path.rfind('/') + 1);
    nome = nome.substr(0, nome.find(".js"));
    // Must come before the template is moved into the map below.
    for (const std::string& a : t->atlases())
        if (!m.store.textures.contains(a)) m.resources.push_unique(caminho_atlas(a));
    m.layouts_loaded.insert_or_assign(std::string(nome), std::move(*t));
}

// A bad document leaves the previous status in place. `falhou` only logs it, and the next try
// comes from `pedir_status_se_devido`.
void guardar_status(ScreenManager& m, const LoaderResult& r) {
    auto j = lib::parse_json(std::string_view(reinterpret_cast<const char*>(r.body->data()), r.body->size()));
    if (!j) {
        m.resources.falhou(r.path, j.error());
        return;
    }
    // The screens read members of it: anything else would only look like an empty status.
    if (!j->is_object()) {
        m.resources.falhou(r.path, "o documento nao e um objeto");
        return;
    }
    m.context.status = std::move(*j);
}

void guardar_imagem(ScreenManager& m, gfx::Renderer& renderer, const LoaderResult& r) {
    if (!r.image) {
        m.resources.falhou(r.path, "imagem ausente");
        return;
    }
    const imagem::RgbaImage& img = *r.image;
    const gui::Textura tex{renderer.register_ui_texture(img.width, img.height, img.pixels),
                           static_cast<float>(img.width), static_cast<float>(img.height)};
    // The folder decides the store and the key: "ui.png" in the atlas folder becomes "ui",
    // "btn.png" in the skin folder "skin/btn". Other images keep their full path as key and
    // replace the empty entry of `ensure_image`.
    const std::string_view p = r.path;
    if (p.size() > kAtlas.size() && p.starts_with(kAtlas)) {
        m.store.textures.insert_or_assign(std::string(ate_png(p.substr(kAtlas.size()))), tex);
    } else if (p.starts_with(kPastaSkins)) {
        m.store.textures.insert_or_assign(fmt::format("skin/{}", ate_png(p.substr(kPastaSkins.size()))), tex);
    } else {
        m.store.image_store.insert_or_assign(r.path, tex);
    }
}

}  // namespace

void ScreenManager::pedir_status_se_devido() {
    if (current != kHomeScreen && current != 2 && current != 3) return;
    const lib::Instante agora = lib::relogio()->agora();
    if (status_refreshed_at && agora - *status_refreshed_at < std::chrono::duration<double>(kStatusRefreshSeconds))
        return;
    // Stamped when asking, not on arrival, so a failed or slow request also waits the full
    // interval before the next one.
    status_refreshed_at = agora;
    resources.push_text(kCaminhoStatus);
}

void ScreenManager::take_catalogue() {
    if (!catalogue_receiver) return;
    auto c = catalogue_receiver->try_recv();
    if (!c) return;
    // The catalogue is taken once; without a receiver later calls return at once.
    catalogue_receiver.reset();
    context.catalogue = std::move(*c);
    catalogue_arrived = true;
    // Runs after the catalogue is in the context. The waiting arguments are emptied before the
    // call, so any it stores again are kept.
    if (!preview_waiting.empty()) run_preview_args(std::exchange(preview_waiting, {}));
}

void ScreenManager::pump_resources(gfx::Renderer& renderer) {
    take_catalogue();
    if (!store.white_texture) {
        static constexpr std::array<std::uint8_t, 4> kBranco{0xFF, 0xFF, 0xFF, 0xFF};
        store.white_texture = renderer.register_ui_texture(1, 1, kBranco);
    }
    // Requests go in before the queue is pumped, so a new image can start loading in this same
    // call.
    for (const std::string& p : std::exchange(context.image_requests, {})) ensure_image(p);
    for (LoaderResult& r : resources.pump()) {
        if (!r.body) {
            resources.falhou(r.path, r.body.error());
        } else if (r.path == kCaminhoStatus) {
            guardar_status(*this, r);
        } else if (r.path.ends_with(".js")) {
            guardar_layout(*this, r);
        } else {
            guardar_imagem(*this, renderer, r);
        }
    }
}

}  // namespace telas
