// The mixer front end: sound classes, 3D placement and the `Mixer`.
#include "audio/audio.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

#include "audio/audio_interno.hpp"

namespace audio {
namespace {

using namespace std::chrono;

struct Linha {
    std::initializer_list<std::string_view> partes;
    SoundClass classe;
};
// First row, then first substring, that the name contains decides. "catridge" is the
// content's own spelling ("emptycatridge").
const Linha CLASSES[] = {
    {{"step", "foot", "walk", "run_", "jump", "land"}, {1.0f, 25.0f}},
    {{"explo", "boom", "grenade", "k400", "k-400", "c4", "bomb"}, {4.0f, 120.0f}},
    {{"fire", "shot", "_shoot", "attack"}, {2.5f, 90.0f}},
    {{"hit", "bullet", "catridge", "bounce", "ricochet"}, {1.0f, 30.0f}},
};

// The call site's file from the project folder on ("src/app.cpp"), as this file's own
// name shows where that folder is. Objects built elsewhere (a compiler cache may hand out
// relative names) are cut at their first top-level project folder instead.
std::string_view arquivo_curto(std::string_view arquivo) {
    static const std::string_view raiz = [] {
        std::string_view eu = std::source_location::current().file_name();
        auto p = eu.rfind("src/audio.cpp");
        return p == std::string_view::npos ? std::string_view{} : eu.substr(0, p);
    }();
    if (!raiz.empty() && arquivo.starts_with(raiz)) return arquivo.substr(raiz.size());
    std::size_t melhor = std::string_view::npos;
    for (std::string_view pasta : {"src/", "tests/", "bench/", "servico/"}) {
        for (auto p = arquivo.find(pasta); p != std::string_view::npos; p = arquivo.find(pasta, p + 1)) {
            if (p == 0 || arquivo[p - 1] == '/') {
                melhor = std::min(melhor, p);
                break;
            }
        }
    }
    return melhor == std::string_view::npos ? arquivo : arquivo.substr(melhor);
}

void iniciar_ou_morrer(bool iniciou, std::string_view qual) {
    if (!iniciou) lib::fatal(fmt::format("audio: nao foi possivel iniciar a thread {}", qual));
}

}  // namespace

SoundClass sound_class(std::string_view nome) {
    for (const auto& l : CLASSES)
        for (auto parte : l.partes)
            if (nome.find(parte) != std::string_view::npos) return l.classe;
    return {};
}

Posicionamento place_3d(glm::vec3 ouvinte, glm::vec3 direita, glm::vec3 pos, float g, SoundClass c) {
    const glm::vec3 delta = pos - ouvinte;
    const float d = glm::length(delta);
    const float r = c.reference, alcance = c.range;
    // Full level up to 3/4 of the range, then a linear fade to nothing at the range.
    const float borda = d <= 0.75f * alcance ? 1.0f : (alcance - d) / (0.25f * alcance);
    const float atenuacao = r / std::max(r, d);
    const float inv = 1.0f / d;
    const glm::vec3 n = std::isfinite(inv) && inv > 0 ? delta * inv : glm::vec3(0);
    const float p = std::clamp(glm::dot(direita, n), -1.0f, 1.0f);
    const float theta = std::asin(p) / 2.0f + 0.7853982f;
    const float nivel = g * atenuacao * borda;
    Posicionamento out;
    out.left = nivel * std::cos(theta);
    out.right = nivel * std::sin(theta);
    // Distance low-pass: 20 kHz at the listener, down towards 900 Hz at the range's edge.
    const float perto = std::max(0.0f, 1.0f - d / alcance);
    const float fc = std::max(900.0f, 20000.0f * std::pow(perto, 2.2f));
    const float w0 = fc * 6.2831855f / 44100.0f;
    const float alpha = std::sin(w0) / 2.1185074f;
    const float a0 = 1.0f + alpha;
    const float cw = std::cos(w0);
    out.filter.b0 = 0.5f * (1.0f - cw) / a0;
    out.filter.b1 = (1.0f - cw) / a0;
    out.filter.a1 = -2.0f * cw / a0;
    out.filter.a2 = (1.0f - alpha) / a0;
    return out;
}

Mixer Mixer::create(std::filesystem::path cache_dir) {
    Mixer m;
    lib::Canal<PlayCommand> comandos;
    m.commands_ = comandos.sender();

    std::optional<lib::Canal<Bloco>::Sender> dump;
    if (auto wav = lib::env::get("KV_WAV")) {
        lib::Canal<Bloco> blocos;
        dump = blocos.sender();
        iniciar_ou_morrer(lancar([blocos = std::move(blocos), path = *wav]() mutable {
                              wav_dump_thread(std::move(blocos), std::move(path));
                          }),
                          "do wav");
    }
    m.core_ = std::make_shared<SharedCore>(MixerCore(std::move(comandos), std::move(dump)));

    if (auto h = start_output(OutputCallback(m.core_), TAXA))
        m.output_.emplace(std::move(*h));
    else
        lib::log("audio: sem saida de som");

    m.recentes_ = std::make_unique<Recentes>();
    m.cache_ = std::make_shared<SoundCache>();

    lib::Canal<std::string> pedidos;
    m.pedidos_ = pedidos.sender();
    iniciar_ou_morrer(lancar([pedidos = std::move(pedidos), dir = std::move(cache_dir), cache = m.cache_]() mutable {
                          load_sounds_thread(std::move(pedidos), std::move(dir), std::move(cache));
                      }),
                      "de carga de sons");

    m.sound_log_ = lib::env::get("KV_SNDLOG").has_value();
    m.criado_ = lib::relogio()->agora();
    return m;
}

Mixer::~Mixer() {
    // Closing the command channel first, then letting go of the core and the output (the
    // output thread stops and drops its core, which ends the dump), then the loader.
    commands_.reset();
    core_.reset();
    output_.reset();
    cache_.reset();
    recentes_.reset();
    pedidos_.reset();
}

void Mixer::play(std::string_view nome, SoundPos pos, float volume, std::source_location onde) {
    if (!recentes_) return;  // moved from
    auto relogio = lib::relogio();
    const std::string l = lib::to_lower(nome);
    if (sound_log_) {
        const double t = duration<double>(std::max(relogio->agora() - criado_, lib::Instante::duration{0})).count();
        lib::log(fmt::format("som-play {:.3f} {} {}:{} {}", t, l, arquivo_curto(onde.file_name()), onde.line(),
                             pos.pos ? "3d" : "2d"));
    }
    SoundRef som;
    {
        std::unique_lock g(cache_->m);
        auto it = cache_->entries.find(l);
        if (it == cache_->entries.end() || !it->second) {
            g.unlock();
            preload(l);
            return;
        }
        som = it->second;
    }
    const float ganho = volume * effects_volume;
    SoundClass classe;
    if (pos.pos) {
        classe = sound_class(l);
        if (glm::length(*pos.pos - listener_pos) >= classe.range) return;
    }
    {
        const lib::Instante agora = relogio->agora();
        std::lock_guard g(recentes_->m);
        auto& mapa = recentes_->ultima[pos.pos ? 1 : 0];
        auto [it, novo] = mapa.try_emplace(l, agora);
        if (!novo) {
            // Measured from the last play let through; a clock gone backwards counts as 0.
            if (it->second >= agora || agora - it->second < 35ms) return;
            it->second = agora;
        }
    }
    Voice v;
    v.sound = std::move(som);
    if (pos.pos) {
        auto p = place_3d(listener_pos, listener_right, *pos.pos, ganho, classe);
        v.left = p.left;
        v.right = p.right;
        v.filter = p.filter;
    } else {
        v.left = v.right = ganho;
    }
    // With no output thread nothing would ever take the command: it is not queued.
    if (!output_) return;
    v.start = relogio->agora();
    (void)commands_->send(std::move(v));
}

void Mixer::preload(std::string_view nome) {
    if (!cache_) return;
    std::string l = lib::to_lower(nome);
    std::lock_guard g(cache_->m);
    if (cache_->entries.contains(l)) return;
    cache_->entries.emplace(l, nullptr);
    // Registered before the loader can see the name: its store always replaces this entry.
    (void)pedidos_->send(std::move(l));
}

}  // namespace audio
