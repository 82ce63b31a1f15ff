/*
 * Keeps the list of service domains and the one in use, and takes over a downloaded list only when
 * it is signed and newer than the stored one. load fills the state from two files in the data
 * folder; without it, the first reader gets the built-in list. refresh probes all addresses at
 * once on detached threads, picks the first domain in order of preference whose answer verifies,
 * and stores the list and the choice. One non-recursive mutex guards the state and the public
 * accessors lock it themselves, so they must not be called with it held. The link functions judge
 * hosts by the current list.
 */
#include "rede/dominios.hpp"

#include <openssl/evp.h>

#include <fmt/format.h>

#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "nucleo/config.hpp"
#include "rede/web.hpp"

namespace dominios {

// ---- List format and verification ----------------------------------------------------

DomainConfig default_config() {
    DomainConfig c;
    std::string_view s = config::dominios;
    while (!s.empty()) {
        auto v = s.find(',');
        if (auto item = s.substr(0, v); !item.empty()) c.d.emplace_back(item);
        if (v == std::string_view::npos) break;
        s.remove_prefix(v + 1);
    }
    // Other code calls d.front() without a test, so a list must hold at least one domain.
    if (c.d.empty()) lib::fatal("dominios: nenhum dominio embutido na configuracao");
    return c;
}

std::optional<PublicKey> parse_public_key(std::string_view hex) {
    // 32 key bytes take exactly 64 hex digits; surrounding blanks or a prefix make the key
    // invalid.
    if (hex.size() != 64) return std::nullopt;
    auto digito = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    PublicKey k{};
    for (std::size_t i = 0; i < 32; ++i) {
        int a = digito(hex[2 * i]), b = digito(hex[2 * i + 1]);
        if (a < 0 || b < 0) return std::nullopt;
        // The high digit comes first: "aF" gives 10 * 16 + 15 = 175.
        k[i] = static_cast<std::uint8_t>(a * 16 + b);
    }
    return k;
}

PublicKey decode_public_key() {
    // The environment key wins over the built-in one. A malformed value is passed over without a
    // message, and the built-in key is used.
    if (auto v = lib::env::get("KV_CHAVE_LISTA"))
        if (auto k = parse_public_key(*v)) return *k;
    auto k = parse_public_key(config::chave_lista);
    if (!k) lib::fatal("dominios: chave de verificacao embutida invalida");
    return *k;
}

// d and v are required; min, apk and m fall back to defaults. Entries of the wrong type are
// dropped singly, so "d": ["a.b", 7] gives one domain, while a d without any string fails.
std::optional<DomainConfig> parse_config(const lib::Json& j) {
    if (!j.is_object()) return std::nullopt;
    DomainConfig c;
    auto d = lib::member(j, "d");
    if (!d || !d->is_array()) return std::nullopt;
    c.d.clear();
    for (auto& e : *d)
        if (e.is_string()) c.d.push_back(e.get<std::string>());
    if (c.d.empty()) return std::nullopt;
    auto v = lib::member(j, "v");
    // The JSON parser marks whole numbers from 0 up as unsigned, so -1, 1.0 and "3" are all
    // refused as versions.
    if (!v || !v->is_number_unsigned()) return std::nullopt;
    c.v = v->get<std::uint64_t>();
    auto mn = lib::member(j, "min");
    c.min = mn && mn->is_number_unsigned() ? mn->get<std::uint64_t>() : 0;
    auto apk = lib::member(j, "apk");
    c.apk = apk && apk->is_string() ? apk->get<std::string>() : std::string(APK_PADRAO);
    if (auto m = lib::member(j, "m"); m && m->is_array())
        for (auto& e : *m)
            if (e.is_string()) c.m.push_back(e.get<std::string>());
    return c;
}

bool host_rule(std::string_view h) {
    if (h.empty() || h.size() > 100 || h.find('.') == std::string_view::npos) return false;
    std::size_t i = 0;
    while (true) {
        auto fim = h.find('.', i);
        auto rotulo = h.substr(i, fim == std::string_view::npos ? std::string_view::npos : fim - i);
        // The empty label catches a leading, trailing or double dot: ".a", "a." and "a..b" all
        // fail.
        if (rotulo.empty() || rotulo.front() == '-' || rotulo.back() == '-') return false;
        // Capitals are refused, which lets find_host lower only the host it is given and compare
        // it with the list as it stands.
        for (char c : rotulo)
            if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
        if (fim == std::string_view::npos) return true;
        i = fim + 1;
    }
}

bool address_rule(std::string_view a) { return a.starts_with("https://"); }

// One bad entry rejects the whole list. apk is not looked at here; update_url checks it when it is
// used.
bool validate_config(const DomainConfig& c) {
    for (auto& h : c.d)
        if (!host_rule(h)) return false;
    for (auto& a : c.m)
        if (!address_rule(a)) return false;
    return true;
}

std::optional<std::vector<std::uint8_t>> base64_strict(std::string_view s) {
    static constexpr std::string_view alfabeto =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (s.size() % 4 != 0) return std::nullopt;
    // At most two "=" are counted as padding; any other stays in the data and fails the alphabet
    // check.
    std::size_t fill = 0;
    while (fill < 2 && fill < s.size() && s[s.size() - 1 - fill] == '=') ++fill;
    auto dados = s.substr(0, s.size() - fill);
    for (char c : dados)
        if (alfabeto.find(c) == std::string_view::npos) return std::nullopt;  // also a third "="
    if (fill > 0) {
        // The last data symbol carries 4 (one "=") or 2 (two "=") spare bits, which must be 0.
        auto ultimo = alfabeto.find(dados.back());
        // The length is a multiple of 4 and fill at most 2, so dados has a last symbol. "QQ=="
        // passes, as Q is 16 and its low four bits are 0; "QR==" fails, as R is 17. Each byte
        // string thus has one accepted spelling.
        unsigned mascara = fill == 1 ? 0x3u : 0xFu;
        if (ultimo & mascara) return std::nullopt;
    }
    // The extra byte gives the decoder a real buffer even for empty text.
    std::vector<std::uint8_t> r(s.size() / 4 * 3 + 1);
    int n = EVP_DecodeBlock(r.data(), reinterpret_cast<const unsigned char*>(s.data()), static_cast<int>(s.size()));
    if (n < 0 || static_cast<std::size_t>(n) < fill) return std::nullopt;
    // EVP_DecodeBlock counts padding as zero bytes: "QQ==" returns 3, and taking off fill = 2
    // leaves the one real byte.
    r.resize(static_cast<std::size_t>(n) - fill);
    return r;
}

namespace {

bool ed25519_ok(const PublicKey& key, const std::vector<std::uint8_t>& sig, std::string_view msg) {
    if (sig.size() != 64) return false;
    EVP_PKEY* pk = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size());
    if (!pk) return false;
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    // Ed25519 takes no separate digest, hence the null type, and is verified in a single call.
    // Success is exactly 1; a plain truth test would accept negative error codes.
    bool ok = md && EVP_DigestVerifyInit(md, nullptr, nullptr, nullptr, pk) == 1 &&
              EVP_DigestVerify(md, sig.data(), sig.size(), reinterpret_cast<const unsigned char*>(msg.data()),
                               msg.size()) == 1;
    // Both free functions accept null, so a failed context allocation needs no branch of its own.
    EVP_MD_CTX_free(md);
    EVP_PKEY_free(pk);
    return ok;
}

}  // namespace

std::optional<DomainConfig> verify_list(const PublicKey& key, std::string_view document) {
    auto doc = lib::parse_json(document);
    if (!doc || !doc->is_object()) return std::nullopt;
    auto data = lib::member(*doc, "data");
    auto sig = lib::member(*doc, "sig");
    if (!data || !data->is_string() || !sig || !sig->is_string()) return std::nullopt;
    auto assinatura = base64_strict(sig->get_ref<const std::string&>());
    if (!assinatura) return std::nullopt;
    const std::string& texto = data->get_ref<const std::string&>();
    // The signature covers the exact text of the data string after JSON unescaping, so that text
    // is checked as it is and parsed only afterwards. Writing it out again from parsed JSON could
    // change bytes and break the match.
    if (!ed25519_ok(key, *assinatura, texto)) return std::nullopt;
    auto lista = lib::parse_json(texto);
    if (!lista) return std::nullopt;
    auto c = parse_config(*lista);
    // parse_config lets version 0 through, but a signed list needs at least 1.
    if (!c || c->v == 0 || !validate_config(*c)) return std::nullopt;
    return c;
}

// ---- Domain state and its files ------------------------------------------------------

namespace {

// An empty lista means that nothing has been loaded yet. pasta is set by load alone, and without
// it refresh writes no files. ativo can be missing from lista for a while, as set_active does not
// compare them.
struct DomainState {
    std::optional<DomainConfig> lista;
    std::string ativo;
    std::optional<std::filesystem::path> pasta;
};

// Never destroyed: detached workers (the image pool's loaders) may still ask for the active
// domain while the process ends.
std::mutex& estado_m = *new std::mutex;
DomainState& estado = *new DomainState;

// Under the lock: the built-in list on first use.
DomainState& cheio() {
    if (!estado.lista) {
        estado.lista = default_config();
        estado.ativo = estado.lista->d.front();
    }
    return estado;
}

}  // namespace

// Writes the keys that parse_config reads, so the stored list can be read back. The signature is
// not kept.
std::string serialize_config(const DomainConfig& c) {
    lib::Json j = lib::Json::object();
    j["v"] = c.v;
    j["min"] = c.min;
    j["apk"] = c.apk;
    j["d"] = c.d;
    j["m"] = c.m;
    return lib::json_dump(j);
}

// Too large, missing, non-UTF-8 and malformed files all give nothing, and callers go on as if no
// list were stored. accept_list verifies a list before it writes this file.
std::optional<DomainConfig> read_cached_list(const std::filesystem::path& dir) {
    auto t = lib::read_file(dir / "lista.json", 1u << 20);
    if (!t || !lib::is_utf8(*t)) return std::nullopt;
    auto j = lib::parse_json(*t);
    if (!j) return std::nullopt;
    return parse_config(*j);
}

void load(const std::filesystem::path& dir) {
    DomainConfig lista = read_cached_list(dir).value_or(default_config());
    std::string texto;
    if (auto t = lib::read_file(dir / "ativo.txt", 4096); t && lib::is_utf8(*t)) texto = lib::trim(*t);
    std::string ativo = lista.d.front();
    // The stored choice counts only if the list still has it; otherwise the first domain is used.
    for (auto& d : lista.d)
        if (d == texto) {
            ativo = d;
            break;
        }
    // Taken only after the files are read, so other threads never wait for the disk, and they see
    // list, domain and folder change together.
    std::lock_guard g(estado_m);
    estado.lista = std::move(lista);
    estado.ativo = std::move(ativo);
    estado.pasta = dir;
}

std::string active_domain() {
    std::lock_guard g(estado_m);
    return cheio().ativo;
}

// Returns a copy, so callers can walk the list without the lock while a refresh replaces it.
DomainConfig config() {
    std::lock_guard g(estado_m);
    return *cheio().lista;
}

std::optional<std::filesystem::path> data_dir() {
    std::lock_guard g(estado_m);
    return cheio().pasta;
}

void set_active(const std::string& domain) {
    std::lock_guard g(estado_m);
    // cheio runs before the assignment. Otherwise the first later read would fill the state and
    // overwrite the choice with the built-in front domain.
    cheio().ativo = domain;
}

std::string site_url() { return "https://" + active_domain(); }

bool accept_list(const PublicKey& key, const std::filesystem::path& dir, std::string_view document) {
    auto nova = verify_list(key, document);
    if (!nova) return false;
    // The version must rise: with 5 stored, 5 and 4 are refused and 6 is taken, so an old list
    // with a valid signature cannot come back. Without a stored list any verified version will do.
    if (auto velha = read_cached_list(dir); velha && nova->v <= velha->v) return false;
    // Unique temporary name and rename: two refreshes never interleave their bytes.
    if (!lib::write_file_atomic(dir / "lista.json", serialize_config(*nova))) return false;
    // Reached only after the file was written, so a failed write leaves memory as it was. Memory
    // follows only when dir is the loaded folder, and ativo stays even if the new list lacks it.
    std::lock_guard g(estado_m);
    auto& e = cheio();
    if (e.pasta && *e.pasta == dir) e.lista = std::move(*nova);
    return true;
}

// ---- Refresh -------------------------------------------------------------------------

namespace {

// Real duration of `d` on the process clock (a scaled clock runs faster).
std::chrono::nanoseconds real_de(std::chrono::nanoseconds d) {
    auto r = lib::relogio();
    if (auto* e = dynamic_cast<const lib::RelogioEscalado*>(r.get())) return e->real(d);
    return d;
}

struct Candidato {
    std::string url;
    std::optional<std::string> dominio;   // only domain candidates can be chosen
};

// Nothing: waiting; a value: the result (a body or a failure).
using Vaga = std::optional<std::optional<std::string>>;

}  // namespace

// The arguments are taken by value because the thread is detached and may outlive the refresh that
// started it. index leads the answer back to its candidate.
void probe_thread(std::string url, std::size_t index, lib::Canal<ProbeResult>::Sender tx,
                  std::chrono::milliseconds limit) {
    auto real = std::chrono::duration_cast<std::chrono::milliseconds>(real_de(limit));
    // On a fast clock the real limit can round down to 0 ms, so at least 1 ms is used.
    web::Agente agente(web::Opcoes{.conectar = std::max(real, std::chrono::milliseconds(1)),
                                     .total = std::max(real, std::chrono::milliseconds(1)),
                                     .limite_corpo = LIMITE_SONDA});
    auto r = agente.get(url);
    ProbeResult res{index, std::nullopt};
    // An over-long body is a failure: cut at the limit it could still parse as a list.
    if (r.ok && lib::is_utf8(r.corpo)) res.body = std::move(r.corpo);
    // Sent on failure too, with an empty body, so the waiting side can stop before its deadline.
    tx.send(std::move(res));
}

namespace {

std::string refresh_com(const RefreshLimits& lim) {
    const auto pasta = data_dir();
    const std::string ativo = active_domain();
    const PublicKey chave = decode_public_key();
    auto& rel = *lib::relogio();
    std::optional<std::string> escolhido;

    // A second pass runs only if the first brought a changed list that makes a new round of probes
    // worthwhile.
    for (int passo = 1; passo <= 2; ++passo) {
        DomainConfig cfg = config();
        std::vector<Candidato> cand;
        // The active domain is tried first, then the others in list order: d = a, b, c with b
        // active gives b, a, c. The addresses in m follow from n_dom on; they can supply a list
        // but are never chosen.
        for (auto& d : cfg.d)
            if (d == ativo) cand.push_back({"https://" + d + "/static/dominios.json", d});
        for (auto& d : cfg.d)
            if (d != ativo) cand.push_back({"https://" + d + "/static/dominios.json", d});
        const std::size_t n_dom = cand.size();
        for (auto& m : cfg.m) cand.push_back({m, std::nullopt});

        // Each pass has its own channel, so late answers from the first cannot land in slots of
        // the second.
        lib::Canal<ProbeResult> canal;
        for (std::size_t i = 0; i < cand.size(); ++i) {
            try {
                std::thread(probe_thread, cand[i].url, i, canal.sender(), lim.probe).detach();
            } catch (const std::system_error& e) {
                lib::fatal(fmt::format("dominios: nao foi possivel iniciar a sonda: {}", e.what()));
            }
        }
        const auto prazo = rel.agora() + lim.wait;
        const std::uint64_t versao = cfg.v;
        std::vector<Vaga> vagas(cand.size());

        auto guardar = [&](ProbeResult r) {
            if (r.index < vagas.size()) vagas[r.index] = std::move(r.body);
        };
        // One wait on the channel, at most until `ate` on the process clock.
        // Short slices, so a fake or scaled clock's deadline is noticed in time.
        auto esperar = [&](lib::Instante ate) {
            auto resta = ate - rel.agora();
            if (resta <= std::chrono::nanoseconds(0)) return;
            auto fatia = std::min<std::chrono::nanoseconds>(real_de(resta), std::chrono::milliseconds(20));
            if (auto r = canal.recv_for(fatia)) guardar(std::move(*r));
        };

        escolhido.reset();
        // Preference goes by order, not speed: slot i is awaited even if later ones have answered.
        // Past the shared deadline the loop no longer waits but still examines what has arrived.
        for (std::size_t i = 0; i < n_dom && !escolhido; ++i) {
            while (!vagas[i] && rel.agora() < prazo && !canal.fechado()) esperar(prazo);
            if (vagas[i] && *vagas[i] && verify_list(chave, **vagas[i])) {
                escolhido = cand[i].dominio;
                if (pasta) accept_list(chave, *pasta, **vagas[i]);
            }
        }
        while (auto r = canal.try_recv()) guardar(std::move(*r));
        // No domain verified, so one more period is granted for any slot still open, since an
        // address in m may yet bring a newer list.
        if (!escolhido) {
            const auto ate = rel.agora() + lim.wait;
            auto todas = [&] {
                return std::all_of(vagas.begin(), vagas.end(), [](const Vaga& v) { return v.has_value(); });
            };
            while (!todas() && rel.agora() < ate && !canal.fechado()) esperar(ate);
            while (auto r = canal.try_recv()) guardar(std::move(*r));
        }
        // Every body is offered, and accept_list sorts them out by signature and version: 4, 6, 5
        // arriving over a stored 3 leaves 6.
        if (pasta)
            for (auto& v : vagas)
                if (v && *v) accept_list(chave, *pasta, **v);

        // Read again, because the accepted lists may have replaced cfg. A choice that the new list
        // lacks is dropped: the first pass then repeats with the new list, the second ends without
        // a choice.
        DomainConfig atual = config();
        if (escolhido) {
            if (std::find(atual.d.begin(), atual.d.end(), *escolhido) != atual.d.end()) break;
            escolhido.reset();
            continue;
        }
        if (passo == 1 && atual.v != versao) continue;
        break;
    }

    if (escolhido) {
        if (pasta) (void)lib::write_file_atomic(*pasta / "ativo.txt", *escolhido);
        set_active(*escolhido);
        return *escolhido;
    }
    DomainConfig atual = config();
    // With no choice the previous domain stays if still listed, else the first takes over. This
    // fallback is not written to ativo.txt, so a stored choice survives an offline start.
    std::string r = std::find(atual.d.begin(), atual.d.end(), ativo) != atual.d.end() ? ativo : atual.d.front();
    set_active(r);
    return r;
}

}  // namespace

std::string refresh() { return refresh_com(RefreshLimits{}); }

// ---- Links, hosts and update gate ----------------------------------------------------

namespace {

bool espaco_ou_controle(char32_t c) {
    if (c <= 0x20 || (c >= 0x7F && c <= 0xA0)) return true;
    switch (c) {
        case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

}  // namespace

std::optional<std::string> url_host(std::string_view url) {
    if (!url.starts_with("https://")) return std::nullopt;
    auto resto = url.substr(8);
    auto autoridade = resto.substr(0, resto.find_first_of("/?#"));
    // Text before "@" is user data and the real host comes after it, so "known@other" would lead
    // to other.
    if (autoridade.find('@') != std::string_view::npos) return std::nullopt;
    // A browser reads "\" as "/" and drops blanks and controls: such an authority could
    // name another host than the one seen here, so it is no known host.
    if (autoridade.find('\\') != std::string_view::npos || !lib::is_utf8(autoridade)) return std::nullopt;
    for (char32_t c : lib::utf8_to_u32(autoridade))
        if (espaco_ou_controle(c)) return std::nullopt;
    // A port is cut off: "a.b:8443" gives "a.b".
    auto host = autoridade.substr(0, autoridade.find(':'));
    if (host.empty()) return std::nullopt;
    return std::string(host);
}

std::optional<std::string> find_host(std::string_view host, const std::vector<std::string>& domains) {
    std::string h(host);
    for (char& c : h)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // A subdomain must be set off by a dot: for "a.b", "x.a.b" matches and "xa.b" does not. The
    // size test comes first, or the index would wrap below zero. The listed domain is returned,
    // not the host.
    for (auto& d : domains)
        if (h == d || (h.size() > d.size() && h.ends_with(d) && h[h.size() - d.size() - 1] == '.')) return d;
    return std::nullopt;
}

bool is_known_host(std::string_view host) {
    std::lock_guard g(estado_m);
    return find_host(host, cheio().lista->d).has_value();
}

bool adopt_url_host(std::string_view url) {
    auto h = url_host(url);
    if (!h) return false;
    auto d = find_host(*h, config().d);
    if (!d) return false;
    // The listed domain becomes active, not the subdomain in the address: "x.a.b" activates "a.b".
    // Nothing is written to disk.
    set_active(*d);
    return true;
}

std::string resolve_link(std::string_view link) {
    if (auto h = url_host(link); h && is_known_host(*h)) return std::string(link);
    std::string base = "https://" + active_domain();
    // "//host/x" is left out because a browser reads it as another host, not as a path.
    if (link.starts_with("/") && !link.starts_with("//")) return base + std::string(link);
    // A colon could introduce a scheme, so only text without one counts as a relative path: "x/y"
    // gets the base and a slash. Whatever is left, empty text included, leads to the site root.
    if (!link.empty() && link.find(':') == std::string_view::npos && !link.starts_with("//"))
        return base + "/" + std::string(link);
    return base + "/";
}

std::optional<std::string> update_url() {
    DomainConfig c = config();
    // A min equal to this build still passes; the gate closes only when min is higher.
    if (c.min <= CLIENT_BUILD) return std::nullopt;
    if (c.apk.starts_with("/")) return "https://" + active_domain() + c.apk;
    // A full address is used only if its host is on the list; otherwise the user is sent to the
    // site root.
    if (auto h = url_host(c.apk); h && is_known_host(*h)) return c.apk;
    return "https://" + active_domain() + "/";
}

}  // namespace dominios
