/*
 * Turns a fixed list of sound descriptions into playable or deliberately unplayable files, with no
 * recorded audio behind them. gerar_sons walks the list; for each entry bytes_som has sinal
 * compute interleaved float samples, then passes them to a WAV writer or to the Vorbis encoder, as
 * the entry's format says. The WAV path joins strings from small helpers: header, data chunk and,
 * last, the size patch, which has to see the finished file. Pitch and noise seed come from a hash
 * of the name, so renaming a sound can change how it sounds, while repeated runs compute the same
 * samples.
 */
#include "sons.hpp"

#include <fmt/format.h>

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "armas_animacoes.hpp"
#include "hud/chat.hpp"
#include "nucleo/lib.hpp"
#include "pacote_servico.hpp"

namespace pacote {
namespace {

// Appends the low `bytes` bytes of `v`, lowest first, as RIFF wants whatever the host's byte
// order: 22050 (0x5622) in two bytes gives 22 56. Ask for at most 4, since shifting a 32-bit value
// by 32 is undefined.
void por(std::string& b, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<char>(v >> (8 * i)));
}

// "RIFF" + "WAVE" + a "fmt " chunk; the caller appends the rest and fixes the RIFF size.
std::string cabecalho_riff(std::uint16_t tag, std::uint16_t canais, std::uint32_t taxa, std::uint16_t bits) {
    std::string b = "RIFF";
    // A zero holds the place of the size, bytes 4 to 7, until fechar_riff fills it in.
    por(b, 0, 4);
    b += "WAVEfmt ";
    // 16 is the length of what corpo_fmt returns: 2 + 2 + 4 + 4 + 2 + 2 bytes.
    por(b, 16, 4);
    return b + corpo_fmt(tag, canais, taxa, bits);
}

// Must run after the last chunk is appended, because it takes the size from the string's length.
// The 8 bytes left out are "RIFF" and the size field itself: a WAV with an empty data chunk is 44
// bytes long and stores 36.
std::string fechar_riff(std::string b) {
    const auto n = static_cast<std::uint32_t>(b.size() - 8);
    for (int i = 0; i < 4; ++i) b[static_cast<std::size_t>(4 + i)] = static_cast<char>(n >> (8 * i));
    return b;
}

std::string bloco_dados(const std::string& corpo) {
    std::string b = "data";
    por(b, static_cast<std::uint32_t>(corpo.size()), 4);
    b += corpo;
    // Chunks start on even offsets, so an odd body gets a padding byte that the stored size does
    // not count: 3 bytes of samples store 3 and occupy 4.
    if (corpo.size() % 2) b.push_back('\0');
    return b;
}

// 32-bit FNV-1a: xor, then multiply, wrapping modulo 2^32. Reading the characters as unsigned
// keeps bytes above 127 from being sign-extended into the hash.
std::uint32_t fnv(std::string_view s) {
    std::uint32_t h = 0x811C9DC5u;
    for (unsigned char c : s) h = (h ^ c) * 16777619u;
    return h;
}

}  // namespace

// The two derived fields are bytes per second and bytes per frame: 44100 Hz, 2 channels and 16
// bits give 176400 and 4.
std::string corpo_fmt(std::uint16_t tag, std::uint16_t canais, std::uint32_t taxa, std::uint16_t bits) {
    std::string b;
    por(b, tag, 2);
    por(b, canais, 2);
    por(b, taxa, 4);
    por(b, taxa * canais * bits / 8, 4);
    por(b, static_cast<std::uint32_t>(canais * bits / 8), 2);
    por(b, bits, 2);
    return b;
}

const std::vector<SomPacote>& sons_pacote() {
    using enum FormatoSom;
    // Built on the first call and kept for the whole run, so the returned reference stays valid.
    static const std::vector<SomPacote> sons = [] {
        // The last number counts frames, not samples or milliseconds: 11025 frames at 22050 Hz
        // last half a second, in mono and stereo alike.
        std::vector<SomPacote> v = {
            {"sound/weapon/assaultrifle/m4a1/wm_m4a1_fire.wav", Wav16, 1, 22050, 11025},
            {"sound/weapon/assaultrifle/m4a1/wm_m4a1_reload.wav", Wav8, 2, 22050, 22050},
            {"sound/weapon/common/hit/wm_hit_human_1.wav", Wav8, 1, 22050, 4410},
            {"sound/character/action/ch_head_hit_1.wav", Wav16, 2, 22050, 6615},
            {"sound/character/footstep/move/ch_concrete_right_1.wav", Ogg, 1, 44100, 11025},
            {"sound/voice/man/death/mv_hit_death.wav", Ogg, 2, 48000, 38400},
            {"sound/weapon/common/hit/wm_hit_human_2.wav", Ogg, 1, 48000, 9600},
            {"sound/weapon/throw/k-400/wm_k400_explosion.wav", Ogg, 2, 44100, 44100},
            {"sound/weapon/common/zoom/wm_zoom_out.wav", WavFloat, 1, 22050, 2205},
            {"sound/weapon/common/emptycatridge/wm_bullet_concrete_1.wav", WavSemDados, 1, 22050, 0},
            {SOM_ESTATICO, Ogg, 1, 44100, 22050},
            // What a training match preloads and plays on a weapon change.
            {"sound/weapon/handgun/k5/wm_k5_fire.wav", Wav16, 1, 22050, 6615},
            {"sound/weapon/melee/m-7/wm_m7_fire.wav", Wav16, 1, 22050, 4410},
            {"sound/voice/woman/death/wv_hit_death.wav", Ogg, 1, 44100, 22050},
            {"sound/character/footstep/move/ch_concrete_right_2.wav", Wav16, 1, 22050, 4410},
            {"sound/character/footstep/move/ch_concrete_left_1.wav", Wav16, 1, 22050, 4410},
            {"sound/character/footstep/move/ch_concrete_left_2.wav", Wav16, 1, 22050, 4410},
            {"sound/weapon/common/change/wm_change_assault.wav", Wav16, 1, 22050, 6615},
            {"sound/weapon/common/change/wm_change_handgun.wav", Wav16, 1, 22050, 6615},
            {"sound/weapon/common/change/wm_change_melee.wav", Wav16, 1, 22050, 6615},
            {"sound/weapon/common/change/wm_change_throw.wav", Wav16, 1, 22050, 6615},
            // What shots play: the bots' and the catalogue's guns, the wall hits, the empty
            // magazine's click.
            {"sound/weapon/assaultrifle/k2/wm_k2_fire.wav", Wav16, 1, 22050, 8820},
            {"sound/weapon/smg/mp5/wm_mp5_fire.wav", Wav16, 1, 22050, 6615},
            {"sound/weapon/assaultrifle/m16a2/wm_m16a2_fire.wav", Wav16, 1, 22050, 8820},
            {"sound/weapon/sniperrifle/awp/wm_awp_fire.wav", Ogg, 1, 44100, 33075},
            {"sound/weapon/shotgun/m870/wm_m870_fire.wav", Wav16, 1, 22050, 11025},
            {"sound/weapon/throw/m203/wm_m203_fire.wav", Wav16, 1, 22050, 8820},
            {"sound/weapon/common/hit/wm_hit_concrete_1.wav", Wav16, 1, 22050, 3308},
            {"sound/weapon/common/hit/wm_hit_concrete_2.wav", Ogg, 1, 44100, 6615},
            {"sound/weapon/common/emptybullet/wm_bullet_empty_1.wav", Wav16, 1, 22050, 2205},
        };
        // The weapon states' sound cues: short clicks.
        for (const char* nome : SONS_CUES) v.push_back({lib::to_lower(nome), Wav16, 1, 22050, 4410});
        // The HUD's announcer lines and countdown beeps, fetched as plain files.
        for (const char* nome : {"mv_ann_chain_killer", "mv_ann_masskill", "mv_ann_double_kill", "mv_ann_chain_stopper",
                                 "mv_ann_triple_kill", "mv_ann_headshot", "mv_ann_chain_slugger", "mv_ann_piercing",
                                 "mv_ann_chain_headshot", "mv_ann_start_mission_1", "mv_ann_start_mission_2",
                                 "mv_ann_start_mission_3", "ui_hud_revenge_effect"})
            v.push_back({std::string(SONS_HUD) + nome + ".wav", Wav16, 1, 22050, 13230});
        // "countdown" in these names is what makes sinal play one beep instead of three notes, so
        // it has to stay in any name added here.
        for (const char* nome : {"ui_mission_countdown", "ui_mission_countdown_2", "ui_mission_countdown_3"})
            v.push_back({std::string(SONS_HUD) + nome + ".wav", Wav16, 1, 22050, 4410});
        // The bomb mode's C4 sounds (the explosion a noise burst) and its announcer lines,
        // those as plain files.
        for (const char* nome : {"installed", "disarmed", "explosion", "button", "take", "count_a", "count_e"})
            v.push_back({fmt::format("sound/weapon/c4/wm_c4_{}.wav", nome), Wav16, 1, 22050,
                         std::string_view(nome).starts_with("count") ? 2205u : 11025u});
        // These lie outside SONS_HUD, so sinal gives them the plain tone and not the HUD's notes.
        for (const char* nome : {"bomb_plated", "bomb_removed", "bomb_exploded", "mission_success", "mission_fail",
                                 "start_mission_1", "start_mission_2", "start_mission_3"})
            v.push_back({fmt::format("/static/game/snd/mv_ann_{}.wav", nome), Wav16, 1, 22050, 13230});
        // The infection mode's scream when the alphas turn.
        v.push_back({"sound/ambient/madness/madness_girlscream_ambient_ver1.wav", Wav16, 1, 22050, 33075});
        // The heartbeat when the player's health falls below 20.
        v.push_back({"sound/voice/man/death/mv_heart_beat.wav", Wav16, 1, 22050, 11025});
        // The radio's voice lines, male and female: every phrase of the three menus and the
        // automatic line.
        for (bool mulher : {false, true}) {
            // Codes for which radio_voice has no line are skipped, so the range may be wider than
            // the menus.
            for (std::int64_t codigo = 0; codigo < 30; ++codigo)
                if (auto nome = chat::radio_voice(codigo, mulher)) v.push_back({*nome, Wav16, 1, 22050, 13230});
            // Dereferenced without a test: radio_voice must have a line for kAutoRadio in both
            // voices.
            v.push_back({*chat::radio_voice(chat::kAutoRadio, mulher), Wav16, 1, 22050, 13230});
        }
        return v;
    }();
    return sons;
}

// Computes `quadros` frames of `canais` samples each, choosing the kind of sound from the name
// alone. The tests run in a fixed order, noise, radio voice, HUD note, plain tone, and the first
// match wins.
std::vector<float> sinal(const SomPacote& s) {
    std::vector<float> out;
    out.reserve(std::size_t{s.quadros} * s.canais);
    const std::uint32_t h = fnv(s.nome);
    // "explos" matches the two "explosion" sounds but not the announcer's "bomb_exploded", which
    // stays a tone.
    const bool ruido = s.nome.find("explos") != std::string::npos;
    // HUD sounds are notes rather than a tone: three rising ones for an announcer line,
    // one beep for a countdown step.
    const bool hud = s.nome.starts_with(SONS_HUD);
    // A radio voice is a low (male) or higher (female) hum with its harmonics, its pitch
    // gliding like speech.
    const bool voz = s.nome.starts_with("sound/voice/radio/");
    const double base_voz = s.nome.find("/women/") != std::string::npos ? 210.0 : 115.0;
    const std::uint32_t notas = hud && s.nome.find("countdown") == std::string::npos ? 3 : 1;
    // A 13230-frame line has three notes of 4410 frames. The floor of 1 keeps the divisions and
    // the remainder below from dividing by zero when a sound has fewer frames than notes.
    const std::uint32_t por_nota = std::max<std::uint32_t>(s.quadros / notas, 1);
    std::uint32_t estado = h | 1;
    for (std::uint32_t i = 0; i < s.quadros; ++i) {
        // `j` is the position inside the current note and `n` that note's length, so the envelope
        // restarts with each HUD note; other sounds have a single envelope.
        const double t = static_cast<double>(i) / s.taxa;
        // 5 ms attack, then an exponential decay over the sound's length (over each note's).
        const std::uint32_t j = hud ? i % por_nota : i, n = hud ? por_nota : std::max<std::uint32_t>(s.quadros, 1);
        // At 22050 Hz the attack takes about 110 frames, starting from silence to avoid a click.
        // The decay ends near exp(-3), about 5% of full level.
        const double env = std::min(1.0, static_cast<double>(j) / s.taxa / 0.005) * std::exp(-3.0 * j / n);
        for (std::uint16_t c = 0; c < s.canais; ++c) {
            double v;
            if (ruido) {
                // The state wraps modulo 2^32 and its top 24 bits are scaled to -1 up to, but not
                // including, 1. It advances for every sample, so stereo channels get different
                // noise.
                estado = estado * 1664525u + 1013904223u;
                v = (static_cast<double>(estado >> 8) / (1 << 24)) * 2.0 - 1.0;
            } else if (voz) {
                const double f = base_voz + (h % 30) + 25.0 * std::sin(2.0 * std::numbers::pi * 3.0 * t);
                const double fase = 2.0 * std::numbers::pi * f * t;
                // Dividing by 1.75, the sum of the weights 1, 0.5 and 0.25, keeps the hum within
                // -1..1.
                v = (std::sin(fase) + 0.5 * std::sin(2 * fase) + 0.25 * std::sin(3 * fase)) / 1.75;
            } else if (hud) {
                // When the frames do not divide evenly by the notes, the leftover ones would count
                // as a fourth note; the limit keeps them at the last pitch.
                const std::uint32_t nota = std::min(i / por_nota, notas - 1);
                // Each note is 1.26 times the one before, about four semitones: from 440 Hz the
                // three are 440, 554 and 699 Hz.
                const double f = (440.0 + (h % 7) * 55.0) * std::pow(1.26, nota);
                v = std::sin(2.0 * std::numbers::pi * f * t) + 0.3 * std::sin(4.0 * std::numbers::pi * f * t);
                v *= 0.77;
            } else {
                // The base falls between 220 and 719 Hz, and a second channel sounds 110 Hz
                // higher, which makes the two sides distinguishable.
                const double f = 220.0 + (h % 500) + 110.0 * c;
                v = std::sin(2.0 * std::numbers::pi * f * t);
            }
            out.push_back(static_cast<float>(0.6 * env * v));
        }
    }
    return out;
}

// `bits` has to be 8 or 16: any value but 8 writes two-byte samples, while the header repeats the
// value as given.
std::string wav_pcm(std::span<const float> x, std::uint16_t canais, std::uint32_t taxa, std::uint16_t bits) {
    std::string corpo;
    for (float v : x) {
        const double c = std::clamp(static_cast<double>(v), -1.0, 1.0);
        // 8-bit WAV samples are unsigned around 128, so -1, 0 and 1 become 1, 128 and 255; 16-bit
        // ones are signed and run from -32767 to 32767.
        if (bits == 8)
            corpo.push_back(static_cast<char>(static_cast<std::uint8_t>(std::lround(c * 127.0) + 128)));
        else
            por(corpo, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(c * 32767.0))), 2);
    }
    return fechar_riff(cabecalho_riff(1, canais, taxa, bits) + bloco_dados(corpo));
}

// Feeds the samples to the encoder in blocks and collects the finished Ogg pages in a string. The
// setup order matters: the analysis state needs the initialised info, and the block needs the
// analysis state.
std::expected<std::string, std::string> ogg_vorbis(std::span<const float> x, std::uint16_t canais,
                                                   std::uint32_t taxa, int serial) {
    vorbis_info vi;
    vorbis_info_init(&vi);
    // On refusal only the info exists yet, so it alone is cleared.
    if (vorbis_encode_init_vbr(&vi, canais, static_cast<long>(taxa), 0.4f) != 0) {
        vorbis_info_clear(&vi);
        return std::unexpected("vorbisenc recusou o formato");
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_comment_add_tag(&vc, "ENCODER", "gera_pacote");
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, serial);

    std::string out;
    ogg_page og;
    // The page points into memory owned by the stream, so its header and body are copied before
    // the next stream call.
    auto pagina = [&out, &og] {
        out.append(reinterpret_cast<const char*>(og.header), static_cast<std::size_t>(og.header_len));
        out.append(reinterpret_cast<const char*>(og.body), static_cast<std::size_t>(og.body_len));
    };
    ogg_packet h0, h1, h2;
    // A decoder needs these three header packets before any audio. Flushing them right after makes
    // the audio start on a fresh page, as the Vorbis mapping to Ogg requires.
    vorbis_analysis_headerout(&vd, &vc, &h0, &h1, &h2);
    ogg_stream_packetin(&os, &h0);
    ogg_stream_packetin(&os, &h1);
    ogg_stream_packetin(&os, &h2);
    while (ogg_stream_flush(&os, &og)) pagina();

    // Counts whole frames; samples left over from an incomplete one are not encoded.
    const std::size_t quadros = canais ? x.size() / canais : 0;
    std::size_t feito = 0;
    bool fim = false;
    while (!fim) {
        // 2205 frames go in as 1024, 1024 and 157, and the next pass gets 0, which signals the
        // end.
        const std::size_t n = std::min<std::size_t>(1024, quadros - feito);
        if (n == 0) {
            // Writing zero frames tells the encoder the signal is over, so that it can mark the
            // last packet as end of stream.
            vorbis_analysis_wrote(&vd, 0);
        } else {
            float** buf = vorbis_analysis_buffer(&vd, static_cast<int>(n));
            // Splits the interleaved input into the encoder's separate buffer for each channel.
            for (std::size_t i = 0; i < n; ++i)
                for (std::size_t c = 0; c < canais; ++c) buf[c][i] = x[(feito + i) * canais + c];
            vorbis_analysis_wrote(&vd, static_cast<int>(n));
            feito += n;
        }
        // One write may complete no block or several, so each level is drained before more input
        // is given: blocks, then packets, then pages.
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                while (ogg_stream_pageout(&os, &og)) {
                    pagina();
                    if (ogg_page_eos(&og)) fim = true;
                }
            }
        }
        if (n == 0 && !fim) {
            // Everything was written and no end-of-stream page came: flush what is left.
            while (ogg_stream_flush(&os, &og)) pagina();
            fim = true;
        }
    }
    // Released in reverse order of setup; the info goes last because the analysis state refers to
    // it.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

std::expected<std::string, std::string> bytes_som(const SomPacote& s) {
    const auto x = sinal(s);
    switch (s.formato) {
        case FormatoSom::Wav8: return wav_pcm(x, s.canais, s.taxa, 8);
        case FormatoSom::Wav16: return wav_pcm(x, s.canais, s.taxa, 16);
        case FormatoSom::WavFloat: {
            std::string corpo;
            for (float v : x) {
                std::uint32_t u;
                // Copies the float's bit pattern into an integer, so that `por` can write it
                // lowest byte first.
                std::memcpy(&u, &v, 4);
                por(corpo, u, 4);
            }
            return fechar_riff(cabecalho_riff(3, s.canais, s.taxa, 32) + bloco_dados(corpo));
        }
        case FormatoSom::WavSemDados: {
            // A "LIST" chunk where the samples would be: a valid file with nothing to play.
            std::string b = cabecalho_riff(1, s.canais, s.taxa, 16) + "LIST";
            // 12 covers "INFO", "ISFT" and the 4-byte zero length of the empty ISFT entry.
            por(b, 12, 4);
            b += "INFOISFT";
            por(b, 0, 4);
            return fechar_riff(std::move(b));
        }
        case FormatoSom::Ogg: return ogg_vorbis(x, s.canais, s.taxa);
    }
    // Reached only by a value outside the enumeration, since each case returns.
    return std::unexpected("formato de som desconhecido");
}

// Stops at the first sound that fails to encode or write; files already written stay in place.
std::expected<void, std::string> gerar_sons(const std::filesystem::path& dir) {
    for (const auto& s : sons_pacote()) {
        auto b = bytes_som(s);
        if (!b) return std::unexpected(s.nome + ": " + b.error());
        // The leading slash has to go: joining a path with an absolute one would discard `dir`.
        const auto caminho = s.nome.starts_with("/") ? dir / s.nome.substr(1) : dir / caminho_asset("sound", {{"path", s.nome}});
        std::error_code ec;
        std::filesystem::create_directories(caminho.parent_path(), ec);
        if (auto w = lib::write_file_atomic(caminho, *b); !w) return w;
    }
    return {};
}

}  // namespace pacote
