// Seeds of every fuzz target, derived from the content pack of the normal build:
//   gera_sementes <pack folder> <output folder>
// writes <output>/<target>/<hash of the content> (same content, same name, written once).
// Models, images, sounds, stage documents, clip lists and catalogues are the pack's own
// files; the domain list is signed with the fuzzers' test key; the files the program keeps
// in its data folder (hand-off, settings, layout, account, window) and the binary state
// messages are small samples written here, in the forms the program writes or receives.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include "chave_teste.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::literals;

// Root of the output tree. main sets it from the second argument before the first call of semente,
// which builds each seed's path under it.
fs::path g_saida;
// Counts the files this run created, not the seeds offered: a seed whose file already exists
// leaves it unchanged. main prints it at the end.
int g_escritas = 0;

// Folds the text into 64 bits one byte at a time, XOR first and then a multiplication that wraps
// modulo 2^64, so the order of the bytes matters. The loop variable is unsigned char because a
// signed char above 0x7F would be sign-extended and flip the upper bits too. Empty text returns
// the starting value.
std::string hash_hex(std::string_view s) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    // Sixteen hex digits and the terminator. The zero padding gives all names the same length, and
    // the cast matches what %llx expects, since std::uint64_t may be unsigned long.
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

// Stores one seed for the target `alvo`. The name depends on the content alone, so the same bytes
// offered twice, or in a second run, are written once. Content that changes gets a new name, and
// the file of the old content stays beside it until someone empties the folder.
void semente(std::string_view alvo, std::string_view conteudo) {
    const fs::path pasta = g_saida / alvo;
    // Creates the output root and the target's folder on first use and does nothing when they
    // exist, so a new target needs no other setup.
    fs::create_directories(pasta);
    const fs::path p = pasta / hash_hex(conteudo);
    if (fs::exists(p)) return;
    // Binary mode and an explicit length matter here: many seeds hold zero bytes from juntos or
    // from binary records, and writing them as a C string would cut them at the first one. The
    // temporary stream closes at the end of the statement.
    std::ofstream(p, std::ios::binary).write(conteudo.data(), static_cast<std::streamsize>(conteudo.size()));
    ++g_escritas;
}

// Reads a whole file as raw bytes. A file that can't be opened ends the program with status 1, so
// callers use the result without testing it. Seeds written before that point remain, and the next
// run skips over them.
std::string ler(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    if (!f) {
        std::fprintf(stderr, "sementes: falta %s (o pacote foi gerado?)\n", p.c_str());
        std::exit(1);
    }
    // The stream-buffer iterators copy each byte as it is, whereas formatted reading would drop
    // whitespace. The empty braces are the end-of-stream iterator; an empty file gives an empty
    // string.
    return {std::istreambuf_iterator<char>(f), {}};
}

// Every file of a pack folder, smaller than `maximo` bytes.
void pasta_inteira(std::string_view alvo, const fs::path& pasta, std::size_t maximo = 256 * 1024) {
    // Walks subfolders as well, but all the seeds land flat in the target's folder, so the source
    // path is lost and equal files become one. A file of exactly `maximo` bytes (262144 by
    // default) is still taken and a larger one is passed over silently. A folder that doesn't
    // exist makes the iterator throw.
    for (const auto& e : fs::recursive_directory_iterator(pasta))
        if (e.is_regular_file() && e.file_size() <= maximo) semente(alvo, ler(e.path()));
}

// Joins documents with one zero byte between neighbours and none at the ends: {"a", "b", "c"}
// gives a, 0, b, 0, c, five bytes. Nothing names the parts, so a document is known only by its
// position and the order at each call is part of the seed's format. The views may point into
// temporaries such as a dump() result, which live until the calling statement ends.
std::string juntos(std::initializer_list<std::string_view> docs) {
    std::string out;
    // A flag rather than a test for an empty `out`: with that test an empty first document would
    // lose its separator and the ones after it would move up a place.
    bool primeiro = true;
    for (auto d : docs) {
        if (!primeiro) out.push_back('\0');
        primeiro = false;
        out.append(d);
    }
    return out;
}

// Turns each pair of hex digits into a byte: "0aff" gives 10 and 255. A last digit without a
// partner is dropped, and std::stoi throws on a pair that doesn't start with a number.
std::vector<unsigned char> de_hex(std::string_view hex) {
    std::vector<unsigned char> out;
    // Written as i + 1 < size because size - 1 would wrap around to a huge value on an empty text.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<unsigned char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

// {"data": dados, "sig": Base64(Ed25519(dados))} with the fuzzers' private key.
std::string lista_assinada(const std::string& dados) {
    // Raw key bytes, without any container format. An Ed25519 private key is 32 bytes, so the text
    // needs 64 hex digits; with another length OpenSSL returns a null key, which the test below
    // catches.
    const auto priv = de_hex(fuzz::kChavePrivadaHex);
    EVP_PKEY* k = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, priv.data(), priv.size());
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    unsigned char sig[64];
    std::size_t n = sizeof sig;
    // The || chain stops at the first failure, so neither pointer is used while null. Ed25519
    // hashes internally, which is why the digest argument is null and the message is signed in one
    // EVP_DigestSign call instead of in updates. `n` goes in as the buffer's capacity and comes
    // out as the signature's length, 64.
    if (!k || !md || EVP_DigestSignInit(md, nullptr, nullptr, nullptr, k) != 1 ||
        EVP_DigestSign(md, sig, &n, reinterpret_cast<const unsigned char*>(dados.data()), dados.size()) != 1) {
        std::fprintf(stderr, "sementes: assinatura falhou\n");
        std::exit(1);
    }
    EVP_MD_CTX_free(md);
    EVP_PKEY_free(k);
    // Base64 turns each started group of 3 bytes into 4 characters: (64 + 2) / 3 is 22 groups, so
    // 88 characters, plus one for the terminator that EVP_EncodeBlock writes. That terminator is
    // what lets the buffer be read as a C string below.
    unsigned char b64[4 * ((64 + 2) / 3) + 1];
    EVP_EncodeBlock(b64, sig, static_cast<int>(n));
    // `dados` travels as a JSON string, not as a nested object, so a reader that unescapes it gets
    // back exactly the bytes that were signed. Re-serialising it as an object could change spacing
    // or key order and the signature would no longer match.
    return nlohmann::ordered_json{{"data", dados}, {"sig", reinterpret_cast<const char*>(b64)}}.dump();
}

// A state record as the server sends it (little-endian): first byte, sender, time, entries.
void registro(std::string& out, std::string_view sender, double time, int entradas) {
    // A text is one length byte followed by its characters, with no terminator, so it can hold at
    // most 255 bytes. The names used here are far shorter.
    auto texto = [&](std::string_view s) {
        out.push_back(static_cast<char>(s.size()));
        out.append(s);
    };
    // Appends the value's memory as it stands, so the argument's type decides the width on the
    // wire (8 bytes for a double, 4 for a float or a uint32) and the byte order is the host's. The
    // little-endian format therefore relies on running on a little-endian machine.
    auto bruto = [&](const auto& v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); };
    out.push_back(1);
    texto(sender);
    bruto(time);
    // The count takes a single byte, so `entradas` must stay within 0 to 255 to agree with the
    // number of entries the loop writes.
    out.push_back(static_cast<char>(entradas));
    for (int i = 0; i < entradas; ++i) {
        texto("jogador" + std::to_string(i));
        // The f suffixes keep these as floats. Plain literals would be doubles, bruto would write
        // 8 bytes for each, and everything after them would shift.
        for (float f : {1.5f, 0.0f, -3.25f, 1.57f, -0.2f}) bruto(f);
        // Keeps the low three bits, so the byte runs from 0 to 7 and starts over at the ninth
        // entry.
        out.push_back(static_cast<char>(i & 7));
        out.push_back(static_cast<char>(50));
        // A negative value in one byte: -20 is stored as 0xEC, which an unsigned reading would
        // take for 236.
        out.push_back(static_cast<char>(-20));
        // The weapon comes in two forms, told apart by the byte before it: 0 for a text and 1 for
        // a four-byte number. Even entries use the text and odd ones the number, so a record needs
        // at least two entries to show both.
        if (i % 2 == 0) {
            out.push_back(0);
            texto("ak47");
        } else {
            out.push_back(1);
            // The explicit type fixes the width at four bytes, whatever size int has on the
            // platform.
            bruto(std::uint32_t{103004});
        }
    }
}

}  // namespace

// Returns 2 on wrong usage and 0 at the end; ler and lista_assinada leave with 1. The steps are
// mostly independent, but the texts read early (weapons, recoil tables, the room's rules) are
// reused by later targets, so their order of declaration matters.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "uso: gera_sementes <pacote> <saida>\n");
        return 2;
    }
    const fs::path pacote = argv[1];
    g_saida = argv[2];
    const fs::path jogo = pacote / "static" / "game";

    // Four folders feed one target. Equal files found in more than one of them collapse into a
    // single seed because the name comes from the content.
    for (const char* pasta : {"a/mesh", "a/skinned", "a/weapon", "arena"}) pasta_inteira("tvx", pacote / pasta);
    pasta_inteira("imagem", pacote / "a" / "tex");
    pasta_inteira("audio", pacote / "a" / "sound");
    pasta_inteira("audio", jogo / "snd");
    pasta_inteira("scene", pacote / "a" / "stage");
    pasta_inteira("anim", pacote / "a" / "anims");
    pasta_inteira("gui", pacote / "static" / "v37" / "screens");
    // Small hand-written layouts beside the pack's screens: an empty list, a chain of parents (B
    // under A, an unnamed item under B) ended by two semicolons, two shapes with the same value,
    // and an atlas name that climbs out of its folder.
    for (const char* t : {"var a=[];", "v=[{\"name\":\"A\"},{\"name\":\"B\",\"parent\":\"A\"},{\"parent\":\"B\"}];;",
                          "v=[{\"cls\":\"Static\",\"w\":9,\"shapes\":[{\"u\":1},{\"u\":1}]}]",
                          "v=[{\"shapes\":[{\"atlas\":\"../a\"},{\"atlas\":\"b\"}]}]"})
        semente("gui", t);

    const std::string armas = ler(jogo / "weapons.json"), recuo = ler(jogo / "recoil_extra.json");
    const std::string animacoes = ler(jogo / "weapon_anims.json");
    // The weapon target takes the catalogue and then the recoil tables; the world target takes the
    // animation tables ahead of both. Swapping the arguments would still write a file, but with
    // each text in another's place.
    semente("weapon", juntos({armas, recuo}));
    semente("world", juntos({animacoes, armas, recuo}));
    // Small seeds run faster and mutate more to the point: one weapon (with the weapon it
    // borrows from and the one listed after it, a dual weapon's left hand) and its tables.
    const auto catalogo = nlohmann::ordered_json::parse(armas);
    // Parsing throws on malformed JSON, so a broken catalogue or table stops the run here. Both
    // results are const, which matters for the lookups in the loop below.
    const auto tabelas = nlohmann::ordered_json::parse(animacoes);
    const auto& lista = catalogo.at("weapons");
    // Writes one slice per weapon i: the weapon itself, its successor in the list, and the entry
    // its "linked" key names, with only the animation tables those use. The successor comes
    // second, so the order in the slice is not always the catalogue's.
    for (std::size_t i = 0; i < lista.size(); ++i) {
        const auto& w = lista[i];
        // array({w}) says outright that this is a list of one. A bare brace list with a single
        // element can be taken by nlohmann::json for a copy of that element, depending on the
        // compiler.
        nlohmann::ordered_json fatia = {{"weapons", nlohmann::ordered_json::array({w})}};
        if (i + 1 < lista.size()) fatia["weapons"].push_back(lista[i + 1]);
        // Searches the entire list, since the linked weapon may stand before or after this one.
        // The contains test is needed because both value calls fall back to "": without it a
        // weapon with no link would match any entry that has no key. If the linked weapon is also
        // the successor, it is listed twice.
        for (const auto& x : lista)
            if (w.contains("linked") && x.value("key", "") == w.value("linked", "")) fatia["weapons"].push_back(x);
        // Both tables start as empty objects, so the slice has the same two keys even when no
        // weapon in it has an entry.
        nlohmann::ordered_json anims = {{"chr", nlohmann::ordered_json::object()}, {"charaAnims", nlohmann::ordered_json::object()}};
        for (const auto& x : fatia["weapons"]) {
            const std::string chr = x.value("chr", ""), set = x.value("anims", "");
            // The contains test must come first: operator[] on a const JSON object doesn't insert
            // a missing key, and using it on one is undefined behaviour. A weapon without "chr"
            // asks for "" and normally adds nothing.
            if (tabelas["chr"].contains(chr)) anims["chr"][chr] = tabelas["chr"][chr];
            if (tabelas["charaAnims"].contains(set)) anims["charaAnims"][set] = tabelas["charaAnims"][set];
        }
        semente("weapon", juntos({fatia.dump(), recuo}));
        // A slice with no animation at all gets no world seed; its weapon seed above is written in
        // any case.
        if (!anims["chr"].empty() || !anims["charaAnims"].empty())
            semente("world", juntos({anims.dump(), fatia.dump(), recuo}));
    }
    // A room's rules, used by the tagrules and troca targets. The adjacent raw literals form one
    // JSON text. The item list mixes numbers with a number written as text ("35").
    const std::string sala =
        R"({"lock":{"p":true,"s":false},"sp":"sniper","ban":["smg","mg"],"tag":"so_pistola","mode":"elim",)"
        R"("fun":"bighead","obs":{"tp":true,"hp":false},"items":[7,26,"35",77],"vel":1.2})";
    // The room goes second and the catalogue third. The next seed stops after the second document,
    // so the target also meets an input with no third part.
    semente("tagrules", juntos({ler(jogo / "tagrules.json"), sala, armas}));
    semente("tagrules", juntos({ler(jogo / "tagrules.json"), R"({"tag":"faca"})", armas}));
    // The same three documents as the first tagrules seed, but with the catalogue in front.
    semente("troca", juntos({armas, ler(jogo / "tagrules.json"), sala}));
    semente("troca", juntos({armas, ler(jogo / "tagrules.json"), R"({"tag":"rifles_leves","ban":["sr"]})"}));
    // The outfit shows three kinds of value for a part: an id with a colour after a colon, a bare
    // number, and null. The seed after it is the catalogue alone, without any zero byte.
    semente("chara", juntos({ler(jogo / "charas.json"), R"({"Head":"20001:red","Upper":10001,"Facegear":null})"}));
    semente("chara", ler(jogo / "charas.json"));
    const std::string bens = ler(pacote / "goods.json");
    semente("goods", juntos({bens, armas, ler(jogo / "charas.json")}));
    semente("goods", bens);
    // A tiny goods table with awkward shapes: the keys "+7" and "7", which read as the same
    // number, beside "-x", which isn't one; rows of five values, of one, and a bare 9 where a row
    // would be. The weapon, the character and the part all use 7, so the three documents refer to
    // one another.
    semente("goods", juntos({R"({"goods":{"+7":[[1,2,3,4,5]],"7":[[6],9],"-x":[]},"slot":{"7":""},)"
                             R"("sets":{"1 Set":{"items":[["7",1],[7],3]},"b":2}})",
                             R"({"weapons":[{"item":7,"name":"A","type":4,"rec":{"vMax":1},"mv":[]}]})",
                             R"({"charas":[{"id":7,"team":0,"name":"a_b"}],"parts":{"7":{"cat":"Head"}}})"}));
    // Lists only this folder, not its subfolders. Each language is paired with the same two
    // interface texts, one a line.
    for (const auto& e : fs::directory_iterator(pacote / "static" / "i18n"))
        semente("i18n", juntos({ler(e.path()), "Carregando\nJogar"}));

    // Written first with the weapons and then alone; the small documents that follow pair each
    // effects text with a one-weapon catalogue. Those hold counts of 0 and -1, value lists longer
    // than their time lists, and a number in the middle of a list of names.
    const std::string efeitos = ler(jogo / "fx" / "effects.json");
    semente("efeitos", juntos({efeitos, armas}));
    semente("efeitos", efeitos);
    for (const char* t :
         {R"({"tex":{"a":{"file":"a.png","w":64,"h":32,"noAlpha":1}},"effects":{"e":{"layers":[{"tex":"a","blend":[1],"seq":{"w":16,"h":16,"count":0,"style":13,"interval":0.1},"info":{"initCount":-1,"type":-2147483646,"sf0":5,"st0":{"v":[0,1,2],"t":[0]},"alphaFunc":5,"aT":{"v":[255],"t":[]},"smx":1,"smy":1}}]}},"hit":[["e",5,"e"],"x"],"hole":[[]]})",
          R"({"tex":{"a":{"file":"a.png"}},"effects":{"Fir_x":{"layers":[{"tex":"a","info":{"maxCount":100,"emitCount":3,"emitType":4,"emitAngle":30,"posStyle":23,"posRndInterval":0.05,"pf1":4,"rgbFunc":5,"colorStyle":3,"rT":{"v":[1,2]}}}],"sounds":[{"wav":"a.wav","start":0.1}]}}})"})
        semente("efeitos", juntos({t, R"({"weapons":[{"item":1,"key":"k","classId":13,"tracer":{"BulletSmokeColor":"ff00"},"bolt":true}]})"}));

    semente("paleta", ler(jogo / "nickpalette.json"));
    // Colours in good and bad forms: six digits, a doubled #, a sign, nine digits, and a 0x prefix
    // instead of the #.
    for (const char* t : {"#ff8000", "##+FfF", "#-1", "#123456789", "0x12"}) semente("paleta", t);
    // The whole manifest with each picture, and one map's entry alone with its picture.
    // Server messages, one a line, in the orders a session meets them.
    for (const char* t :
         {"{\"t\":\"welcome\",\"id\":\"a1\",\"nick\":\"ana\",\"tok\":\"x\"}\n{\"t\":\"rooms\",\"rooms\":[{\"id\":1,\"title\":\"sala\",\"map\":\"arena\",\"mode\":\"dm\",\"host\":\"ana\"}]}",
          "{\"t\":\"room\",\"room\":{\"id\":2,\"host\":\"ana\",\"members\":[{\"nick\":\"ana\",\"team\":0,\"ready\":true}]}}",
          "{\"t\":\"start\",\"addr\":\"wss://127.0.0.1:9/b\",\"tk\":\"t1\"}\n{\"t\":\"welcome\",\"room\":{\"id\":2}}",
          "{\"t\":\"authfail\"}", "{\"t\":\"dup\"}", "{\"t\":\"error\",\"msg\":\"x\"}",
          "{\"t\":\"sts\",\"l\":[{\"t\":\"acct\",\"coins\":5}]}", "{\"t\":\"ping\",\"ts\":1}"})
        semente("sessao", t);
    // A whole match: roster, spawns, rounds, combat, effects, chat, the end and its results.
    std::string partida;
    // Commas separate the messages here, while literals with no comma between them join: the first
    // three pieces are one "game" line. A comma lost between two messages would put both on one
    // line. All of them go into one seed because later messages refer to the roster the first one
    // sets up. 1e400 is beyond a double's range and 18446744073709551615 is 2^64 - 1.
    for (std::string_view linha : {
        R"({"t":"game","you":"p1","now":1000,"game":{"map":"arena","time":1,"ends":1060,"kills":2,"score":[0,1],"brk":{"c1":5},)"
        R"("rnd":{"n":1,"el":-3},"ents":[{"id":"p1","team":0,"items":[29,"167"],"tfx":{"vel":1.1},"kit":["k5",null],"parts":{}},)"
        R"({"id":"p2","name":"Rui","team":1,"weapon":"ak47","kit":["m7"]},{"id":"b1","bot":true,"owner":"p1","weapon":"null"}]}})",
        R"({"t":"joined","ent":{"id":"p3","nick":"Bia","team":1}})", R"({"t":"host","id":"p1"})", R"({"t":"hide","id":"p2"})",
        R"({"t":"spawn","id":"p1"})", R"({"t":"spawn","id":"b1"})", R"({"t":"round","n":2,"el":-5,"score":[3]})",
        R"({"t":"go","left":55.5})", R"({"t":"hp","id":"p1","hp":41.2,"from":"p2","helm":true})",
        R"({"t":"hp","id":"p2","hp":1e400,"heal":true})", R"({"t":"kill","victim":"p2","killer":"p1","w":"401001","head":true,"kc":1})",
        R"({"t":"kill","victim":"p1","killer":"p2","kc":1,"w":-5})", R"({"t":"brk","id":"c1","d":40,"by":"p2"})",
        R"({"t":"fx","from":"p2","k":"shot","id":"p2","ts":12345.5,"o":[0,1,0],"d":[1e39,0,0],"w":"m4a1"})",
        R"({"t":"fx","from":"p2","k":"nade","id":"p2","p":[1,2,3],"v":[0,5,1],"wi":"401001","sl":5,"med":1})",
        R"({"t":"fx","from":"p2","k":"up","id":"p2","a":"Upper/Throw.q8a"})", R"({"t":"fx","from":"p2","k":"radio","id":"p2","r":3})",
        R"({"t":"chat","nick":"Rui","text":"oi","tm":1,"team":true})", R"({"t":"rkres","r":[1]})", R"({"t":"evres"})",
        R"({"t":"end","score":[2,1],"ents":[{"id":"p1","kills":2.5,"up":true,"rank":3,"exp":10},{"id":"p2","nick":"Rui","kills":18446744073709551615}]})",
        R"({"t":"gone","id":"b1"})"})
        partida.append(linha).push_back('\n');
    semente("sessao", partida);
    // Rosters at and beyond the room's size, late joiners past it, kills naming strangers,
    // clocks near a float's end, long lists and names.
    {
        // Builds one roster entry. Bots join team 1 and belong to p1; people join team 0 with an
        // empty owner. nlohmann::json makes an object of a brace list only when every element is a
        // pair starting with a string, so "kit" becomes an array and "parts" an object.
        const auto entrada = [](const std::string& id, bool bot) {
            return nlohmann::ordered_json{{"id", id}, {"name", "N" + id}, {"team", bot ? 1 : 0}, {"bot", bot},
                                          {"owner", bot ? "p1" : ""}, {"weapon", "ak47"}, {"kit", {"k5", "m7"}},
                                          {"items", {29}}, {"parts", {{"Head", 1}}}};
        };
        // Builds a "game" message with people p1, p2 and so on, bots b1, b2 and so on, and the
        // fields of `extra` laid over the game. dump without an indent never breaks the line,
        // which keeps the rule of one message a line.
        const auto jogo_com = [&](int humanos, int bots, const nlohmann::ordered_json& extra) {
            nlohmann::ordered_json ents = nlohmann::ordered_json::array();
            // Numbering starts at 1 so that p1, named by "you" and by the bots' owner, is in the
            // roster whenever `humanos` is at least 1.
            for (int i = 1; i <= humanos; ++i) ents.push_back(entrada("p" + std::to_string(i), false));
            for (int i = 1; i <= bots; ++i) ents.push_back(entrada("b" + std::to_string(i), true));
            nlohmann::ordered_json g{{"map", "arena"}, {"time", 10}, {"ents", ents}};
            // Runs after the defaults, so a field given in `extra` replaces the one set above: a
            // "map" takes the place of "arena", and an "ents" discards the whole generated roster.
            for (const auto& [k, v] : extra.items()) g[k] = v;
            return nlohmann::ordered_json{{"t", "game"}, {"you", "p1"}, {"now", 1000}, {"game", g}}.dump();
        };
        // Hides the outer `sala` until this block closes; this one is a server message, not the
        // room's rules.
        const std::string sala = R"({"t":"room","room":{"id":1,"players":"3/16","mode":"dm","map":"arena"}})";
        // Starts from 24 entries, 16 people and 8 bots, and then sends 20 more joiners, so 44
        // different ids in all, against a room that announces 16 places.
        std::string cheia = sala + "\n" + jogo_com(16, 8, nlohmann::ordered_json::object()) + "\n";
        // The raw literal is closed around the number so that it can be spliced in. The newline
        // has to be an ordinary literal beside it, because a raw one would keep the backslash and
        // the n as two characters.
        for (int i = 0; i < 20; ++i) cheia += R"({"t":"joined","ent":{"id":"j)" + std::to_string(i) + R"(","nick":"x"}})" "\n";
        for (int i = 0; i < 20; ++i)
            cheia += R"({"t":"kill","victim":"v)" + std::to_string(i) + R"(","killer":"k)" + std::to_string(i) + "\"}\n";
        for (int i = 0; i < 12; ++i) cheia += R"({"t":"rkres","rewards":[]})" "\n";
        semente("sessao", cheia);
        // A roster of 200 followed by one of 5, so the second "game" has to replace a much larger
        // one.
        semente("sessao", sala + "\n" + jogo_com(200, 0, nlohmann::ordered_json::object()) + "\n" +
                              jogo_com(3, 2, nlohmann::ordered_json::object()));
        // 3.4e38 still fits in a float (the limit is about 3.403e38), but the time less the
        // negative "el" is 6.8e38 and doesn't. 1e308 fits only in a double.
        semente("sessao", jogo_com(2, 1, {{"time", 3.4e38}, {"rnd", {{"n", 1}, {"el", -3.4e38}}}}) + "\n" +
                              R"({"t":"round","n":2,"el":1e308})" "\n" R"({"t":"go","left":-1e308})");
        // Map names that don't suit a file name: one that climbs a folder and holds spaces and an
        // accent, and one of 100 characters.
        semente("sessao", jogo_com(2, 0, {{"map", "../mapa com espaço"}}) + "\n" +
                              jogo_com(2, 0, {{"map", std::string(100, 'm')}}));
        // One bound for the match's roster over "game" after "game"; a "game" of 300 breakables
        // with damage after it and a round's reset; reals beyond their place's range (throws,
        // shots, tuning, health, clocks, stamps) and whole numbers at the 64-bit end.
        std::string rosters = sala + "\n" + jogo_com(16, 15, nlohmann::ordered_json::object()) + "\n";
        // Each pass sends p1 with 31 ids that carry k in their name, so only p1 repeats from one
        // "game" to the next. With the first roster of 31 that makes 31 + 4 * 31 = 155 different
        // ids, though no single message lists more than 32.
        for (int k = 0; k < 4; ++k) {
            nlohmann::ordered_json ents = nlohmann::ordered_json::array();
            ents.push_back(entrada("p1", false));
            for (int i = 0; i < 31; ++i) ents.push_back(entrada("n" + std::to_string(k) + "_" + std::to_string(i), i % 2 == 1));
            rosters += nlohmann::ordered_json{{"t", "game"}, {"you", "p1"}, {"game", {{"map", "arena"}, {"ents", ents}}}}.dump() + "\n";
        }
        // Removes b1 and then sends the first roster again, which brings it back along with the
        // ids the four passes had replaced.
        semente("sessao", rosters + R"({"t":"gone","id":"b1"})" "\n" + jogo_com(16, 15, nlohmann::ordered_json::object()));
        nlohmann::ordered_json brk = nlohmann::ordered_json::object();
        // 300 breakables, q0 to q299, with values that cycle from 0 to 6. The damage messages
        // below use c0 to c19, ids this table doesn't have.
        for (int i = 0; i < 300; ++i) brk["q" + std::to_string(i)] = i % 7;
        std::string quebras = jogo_com(2, 0, {{"brk", brk}}) + "\n";
        for (int i = 0; i < 20; ++i) quebras += R"({"t":"brk","id":"c)" + std::to_string(i) + R"(","d":1,"by":"p2"})" "\n";
        semente("sessao", quebras + R"({"t":"round","n":2})" "\n" R"({"t":"brk","id":"","d":0})");
        // The "ents" given here replaces the two generated players. 1e39 and -3.5e38 are ordinary
        // doubles beyond a float's range. 3e38 fits in a float, but its square does not, so a
        // length computed in floats overflows. The throw [150,150,0] is about 212 long although
        // neither part passes 150. 9223372036854775807 is 2^63 - 1.
        semente("sessao",
                jogo_com(2, 0, {{"ents", {{{"id", "p1"}, {"tfx", {{"ThrowSpeed", 1e39}, {"BombTime", -1e300}}}},
                                          {{"id", "p2"}, {"name", "R"}}}}}) + "\n"
                R"({"t":"fx","from":"p2","k":"nade","id":"p2","p":[1,2,3],"v":[1e39,0,-3.5e38]})" "\n"
                R"({"t":"fx","from":"p2","k":"nade","id":"p2","p":[1,20001,3],"v":[0,199,0]})" "\n"
                R"({"t":"fx","from":"p2","k":"nade","id":"p2","p":[1,2,3],"v":[150,150,0]})" "\n"
                R"({"t":"fx","from":"p2","k":"shot","id":"p2","ts":1765432109876.5,"o":[1e5,0,0],"d":[0,0,1]})" "\n"
                R"({"t":"fx","from":"p2","k":"shot","id":"p2","ts":1e300,"o":[1,2,3],"d":[3e38,3e38,0]})" "\n"
                R"({"t":"hp","id":"p2","hp":-1e39})" "\n" R"({"t":"go","left":1e39})" "\n"
                R"({"t":"round","n":9223372036854775807})" "\n" R"({"t":"round"})" "\n"
                R"({"t":"end","ents":[{"id":"p1","kills":3,"heads":9223372036854775807,"gg":9223372036854775807},{"id":"p2","gg":-9223372036854775808}]})");
        nlohmann::ordered_json salas = nlohmann::ordered_json::array();
        // 300 rooms in a single message, so the length is tested within one list and not over many
        // lines.
        for (int i = 0; i < 300; ++i) salas.push_back({{"id", i}, {"title", "sala"}, {"map", "arena"}, {"mode", "dm"}});
        semente("sessao", nlohmann::ordered_json{{"t", "rooms"}, {"list", salas}}.dump());
    }
    // Every state in turn ("#N" sets it, "#c" closes the link) with the messages that change
    // it, server addresses of every kind, relay offers, long texts and hosted bots.
    semente("sessao",
            "#0\n" R"({"t":"welcome","sid":"s1","nick":"ana","room":null})" "\n#1\n"
            R"({"t":"room","room":{"id":1,"players":"2/4","mode":"dm","map":"arena"}})" "\n#2\n"
            R"({"t":"start","battle":{"u":"wss://evil.example/b1","k":"k"}})" "\n"
            R"({"t":"start","battle":{"u":"wss://jogo.kv2.tarvix.test/ws","k":"k"}})" "\n#3\n"
            R"({"t":"battle","battle":{"u":"ws://127.0.0.2/b1","k":"k"}})" "\n"
            R"({"t":"battle","battle":{"u":"wss://br.kv2.tarvix.test/b1","k":"k"}})" "\n#4\n"
            R"({"t":"srly","u":"/../../etc/passwd","k":"k"})" "\n" R"({"t":"srly","u":"/r\r\nX: 1","k":"k"})" "\n"
            R"({"t":"srly","u":"wss://jogo.kv2.tarvix.test/r","k":"k"})" "\n" R"({"t":"srly","u":"/rly","k":"k"})" "\n"
            R"({"t":"game","you":"p1","now":1,"game":{"map":"arena","ents":[{"id":"p1"},{"id":"b1","bot":true,"owner":"p1"},)"
            R"({"id":"b2","bot":true,"owner":"p1"},{"id":"b3","bot":true,"owner":"p1"},{"id":"b4","bot":true,"owner":"p1"},)"
            R"({"id":"b5","bot":true,"owner":"p1"},{"id":"p2","name":"ÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉ"}]}})" "\n#5\n"
            R"({"t":"chat","nick":"Rui","text":"0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890"})"
            "\n" R"({"t":"welcome","sid":"s1"})" "\n#c\n#c fim\n" R"({"t":"error","text":"a\nPANIC b"})" "\n"
            R"({"t":"dup","text":"x"})" "\n#6\n" R"({"t":"pings","l":{"p1":5,"p2":"x"}})");

    // The game server: a whole match of two guests (the second one's names fill "$sid",
    // "$tok" and "$bk"), a table filled and emptied, a flood of one link.
    semente("jogo",
            "L0\n"
            R"(T0{"t":"hello","nick":"ana","login":"","pw":""})" "\n"
            "L1\n"
            R"(T1{"t":"hello","nick":"bia","login":"","pw":""})" "\n"
            R"(T0{"t":"create","room":{"title":"x","map":"arena","mode":"dm","bots":2}})" "\n"
            R"(T1{"t":"join","id":1})" "\n"
            R"(T1{"t":"set","ready":true,"team":1})" "\n"
            R"(T0{"t":"start"})" "\n"
            "B2\n"
            R"(T2{"t":"resume","sid":"$sid","tok":"$tok","bk":"$bk"})" "\n"
            R"(T2{"t":"ingame"})" "\n"
            R"(T2{"t":"loaded"})" "\n"
            "R3\n"
            "S2 1000\n"
            "S3 1001\n"
            R"(T2{"t":"fx","k":"shot","id":"$id","o":[0,1,0],"d":[0,0,-1],"w":"m4a1","ts":5})" "\n"
            R"(T2{"t":"hit","target":"r1","from":"$id","dmg":50,"head":true})" "\n"
            R"(T2{"t":"brk","id":"caixa","dmg":20})" "\n"
            R"(T2{"t":"chat","text":"oi","team":true})" "\n"
            "P5\n"
            R"(T1{"t":"leave"})" "\n"
            "P40\n"
            "C2\n"
            R"(T1{"t":"leavegame"})" "\n"
            "P100\n"
            "G0\n");
    // An escape round: bites of a dinosaur (its kind given away by a clip), its self-blast,
    // touches near and far, the next round's swap.
    semente("jogo",
            "L0\n"
            R"(T0{"t":"hello","nick":"ana","login":"","pw":""})" "\n"
            R"(T0{"t":"create","room":{"title":"x","map":"arena","mode":"escape","time":1,"kills":20}})" "\n"
            R"(T0{"t":"start"})" "\n"
            "B2\n"
            R"(T2{"t":"resume","sid":"$sid","tok":"$tok","bk":"$bk"})" "\n"
            R"(T2{"t":"ingame"})" "\n"
            R"(T2{"t":"loaded"})" "\n"
            "S2 1000\n"
            R"(T2{"t":"fx","k":"up","id":"$id","a":"/Up_Escape_Attack_A.q8a","ts":5})" "\n"
            R"(T2{"t":"hit","target":"r1","from":"$id","dmg":70,"head":false,"helm":0})" "\n"
            R"(T2{"t":"hit","target":"$id","from":"$id","dmg":8999.1,"head":false,"helm":0})" "\n"
            R"(T2{"t":"touch","id":"$id","p":[-34,0,0]})" "\n"
            R"(T2{"t":"touch","id":"r1","p":[1e308,0,0]})" "\n"
            "P30\n"
            "P40\n"
            R"(T2{"t":"touch","id":"$id","p":[29.4,0,17]})" "\n"
            "P10\n"
            "G0\n");
    {
        std::string tabela;
        // Counts over the characters '0' to '7', which are contiguous, so `l` can go straight into
        // the text.
        for (char l = '0'; l < '8'; ++l) {
            // The std::string wrapper is needed: "L" + l would add the character's code to a
            // pointer instead of joining text. Each digit gets its three lines before the next
            // begins.
            tabela += std::string("L") + l + "\n";
            tabela += std::string("T") + l + R"({"t":"hello","nick":"n)" + l + R"("})" "\n";
            tabela += std::string("C") + l + "\n";
        }
        tabela += "P20\nP20\nL0\n" R"(T0{"t":"hello","login":"teste","pw":"segredo"})" "\n";
        semente("jogo", tabela);
        // A battle royale: two guests queue, the wait runs out, both on the royale's path; a
        // jump, a landing, pickups near and far, hits and one's own zone damage.
        semente("jogo",
                "L0\n" R"(T0{"t":"hello","nick":"ana","login":"","pw":""})" "\n"
                "L1\n" R"(T1{"t":"hello","nick":"bia","login":"","pw":""})" "\n"
                R"(T0{"t":"brq"})" "\n" R"(T1{"t":"brq"})" "\n" R"(T1{"t":"brq"})" "\n"
                "P9\n"
                "Y2\n" R"(T2{"t":"resume","sid":"$sid","tok":"$tok","bk":"$bk"})" "\n"
                R"(T2{"t":"ingame"})" "\n" R"(T2{"t":"loaded"})" "\n"
                "P21\n"
                R"(T2{"t":"brjump","p":[0,0,0]})" "\n" R"(T2{"t":"brland"})" "\n"
                "S2 5000\n"
                R"(T2{"t":"brpick","id":"l1"})" "\n" R"(T2{"t":"brpick","id":"l1"})" "\n"
                R"(T2{"t":"brpick","id":["l2"]})" "\n"
                R"(T2{"t":"hit","targ":"$id","from":"$id","dmg":25,"head":false,"helm":0,"w":301080})" "\n"
                R"(T2{"t":"hit","target":"$id","from":"$id","dmg":1e300})" "\n"
                "P60\nP60\nP60\n");
        std::string enxurrada = "L0\n" R"(T0{"t":"hello","nick":"x"})" "\n";
        // Sixty identical requests on one link, with no P line between them; the P61 comes only
        // after the last.
        for (int i = 0; i < 60; ++i) enxurrada += R"(T0{"t":"rooms"})" "\n";
        semente("jogo", enxurrada + "P61\nG0\n");
    }

    const fs::path minimapas = jogo / "hud" / "minimap";
    const std::string minfo = ler(minimapas / "minfo.json");
    const auto entradas = nlohmann::ordered_json::parse(minfo);
    for (const auto& [mapa, entrada] : entradas.items()) {
        // Uses the first picture listed for the map. at() throws if the entry has no "imgs" or the
        // list is empty.
        const fs::path figura = minimapas / (entrada.at("imgs").at(0).get<std::string>() + ".png");
        // A map whose picture isn't in the pack is passed over. Without this test ler would end
        // the whole run.
        if (!fs::exists(figura)) continue;
        const std::string png = ler(figura);
        // A PNG has zero bytes of its own, so only the first zero in the seed separates the text
        // from the picture.
        semente("minimapa", juntos({minfo, png}));
        // The entry is stored under "arena" whichever map it came from, so these short seeds
        // differ in the entry and the picture but not in the key.
        semente("minimapa", juntos({nlohmann::ordered_json{{"arena", entrada}}.dump(), png}));
    }

    const std::string dados = ler(pacote / "static" / "dominios_dados.json");
    // The signed form and the bare data are both kept, so the target also starts from a document
    // with no signature wrapper.
    semente("dominios", lista_assinada(dados));
    semente("dominios", dados);

    // Only `lote` gets the three bytes; `um` starts empty. The brace list makes them characters
    // with those values and keeps the zero, which a C string would drop.
    std::string um, lote = {2, 2, 0};
    // Works out at 128 bytes: 15 for the header (1, 5 for the sender, 8 for the time, 1 for the
    // count), then 38, 37 and 38 for the entries, the middle one shorter because it carries a
    // number instead of a text.
    registro(um, "sala", 1234.5, 3);
    semente("net", um);
    semente("remotos", um);
    // std::pair deduces const char* for both names, so the two pairs have one type and can share
    // the list although the texts differ in length.
    for (const auto& [quem, n] : {std::pair{"a", 1}, std::pair{"servidor", 2}}) {
        std::string r;
        registro(r, quem, 99.0, n);
        // Each record in the batch follows its own length, two bytes in the host's order: 50 for
        // the first record and 94 for the second. The record is built in `r` first because its
        // length must be known before it is appended. The prefix can't express more than 65535.
        const auto len = static_cast<std::uint16_t>(r.size());
        lote.append(reinterpret_cast<const char*>(&len), sizeof len);
        lote.append(r);
    }
    semente("net", lote);
    semente("remotos", lote);

    // The sv suffix keeps the full length of texts with zero bytes inside; through const char*
    // they would end at the first one. Text placed right after \0 must not begin with an octal
    // digit, which would become part of the escape.
    for (std::string_view t : {"127.0.0.1:8443"sv, "[::1]:443"sv, "127.0.0.1:0"sv, "kv1.tarvix.test"sv,
                               "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c"sv,
                               "wss://br.kv1.tarvix.test/b3\0/r/1\0chave=1&x"sv, "https://kv2.tarvix.test/loja?x=1#a"sv,
                               "wss://kv1.tarvix.test/ws\0wss://relay.tarvix.test/r\0tok+%/"sv,
                               "nick=Jo%C3%A3o+Z&mode=dm&net=1&=&a"sv, "-1.5e3"sv, "/perfil"sv,
                               "ws://127.0.0.1:9/b1\0/rly\0k"sv, "wss://jogo.kv2.tarvix.test/b1?cc=1\0wss://JOGO.kv1.tarvix.test/r?q=1\0k"sv,
                               "wss://a.kv2.tarvix.test/b2\0/../x\0k"sv, "ws://10.1.2.3/b1\0/r\r\nX: 1\0k"sv})
        semente("enderecos", t);
    // Edge cases for the text helpers: a no-break space at the end, an empty field and a padded
    // number in a list, 2^32 - 1 with a plus sign, the lowest 64-bit integer, and bytes that
    // aren't valid UTF-8 (a lead byte before a plain "(", then a three-byte sequence cut short).
    for (const char* t : {"  Olá, Mundo\u00a0", "1,2,,x,-3, 4", "+4294967295", "-9223372036854775808", "\xc3\x28\xe2\x82"})
        semente("lib", t);
    // The bomb: the pack's stage configuration for each of its maps, then a round's messages.
    const std::string cfg = ler(pacote / "a" / "stagecfg" / "v=1");
    const std::string rodada = R"({"t":"round","el":-3})" "\n" R"({"t":"arm","id":"p2","on":true})" "\n"
                               R"({"t":"planted","pos":[0,0,-6],"left":42.5})" "\n" R"({"t":"disarm","id":"p2","on":true})" "\n"
                               R"({"t":"rend","type":"uninstall","win":1,"score":[0,1]})" "\n"
                               R"({"t":"game","game":{"rnd":{"el":9,"over":false,"bomb":{"pos":[1,2,3],"left":3}}}})" "\n"
                               R"({"t":"rend","type":"bombfire","win":0})" "\n" R"({"t":"end"})";
    // This input is split by newlines, not by the zero bytes of juntos: the map's name on the
    // first line, then the configuration, then the messages. The four seeds differ only in the
    // name.
    for (const char* mapa : {"arena", "Downtown", "CIDADE", "patio"}) semente("bomba", std::string(mapa) + "\n" + cfg + "\n" + rodada);
    // Domination, kill confirmed and gun game: a match of each, message by message.
    semente("modos", R"({"t":"game","you":"p1","game":{"dom":[{"n":"A","p":[0,0,0]},{"n":"B","p":[10,0,0],"r":5},{"n":"C","p":[-10,0,0],"o":1}]}})" "\n"
                     R"({"t":"dom","z":[[1,0.5,0],[0,-1,1],[-1,0.2,0]],"cap":[[0,1],[2,0]],"score":[1,2]})" "\n"
                     R"({"t":"domz","dom":[{"n":"A","p":[1,0,1],"r":3,"h":1}]})");
    // One tag comes with the "game" and the other in its own message; the first ends by being
    // taken and the second by vanishing.
    semente("modos", R"({"t":"game","you":"p1","game":{"tags":[{"id":"t1","p":[0,1,0],"team":0}]}})" "\n"
                     R"({"t":"ktag","id":"t2","p":[1,3,1],"team":1})" "\n" R"({"t":"ktake","id":"t1","by":"p1","conf":true})" "\n"
                     R"({"t":"kgone","id":"t2"})");
    // Levels count from 0 in the "gg" list: level 2 goes with "knife", its third weapon, and level
    // 0 with "m4a1", its first.
    semente("modos", R"({"t":"game","you":"p1","game":{"gg":["m4a1","ak47","knife"],"ents":[{"id":"p1","gg":1}]}})" "\n"
                     R"({"t":"gg","id":"p2","lvl":2,"w":"knife"})" "\n" R"({"t":"gg","id":"p1","lvl":0,"w":"m4a1","down":true})");
    // Infection: a round with the countdown, the alpha, a claw's victim, the last survivor,
    // the result, the next round and a match joined while infected.
    semente("infeccao", R"({"t":"round","el":0})" "\n" R"({"t":"zinf","ids":["p2"],"alpha":true})" "\n"
                        R"({"t":"zinf","ids":["p1","p9"]})" "\n" R"({"t":"zlast","id":"p3"})" "\n"
                        R"({"t":"rend","win":0})" "\n" R"({"t":"round","el":12})" "\n"
                        R"({"t":"game","you":"p1","game":{"rnd":{"el":20,"zom":["p1"]}}})" "\n" R"({"t":"end"})");
    // Floods of each mode's messages up to their bounds ("*N" lines, see fuzz::repetir).
    semente("infeccao", R"({"t":"round","el":-1e30})" "\n" R"(*300 {"t":"zinf","ids":["z%","y%"],"alpha":true})" "\n"
                        R"(*40 {"t":"round","el":-20})" "\n" R"(*40 {"t":"rend","win":1})");
    // Keeps the layout of the other seeds of this target, the map and the configuration before the
    // messages. The two clocks, 1e300 and -1e300, are finite doubles far outside a float's range.
    semente("bomba", "arena\n" + cfg + "\n" R"(*500 {"t":"disarm","id":"d%","on":true})" "\n"
                     R"(*100 {"t":"arm","id":"a%","on":true})" "\n" R"({"t":"planted","pos":[0,0,0],"left":1e300})" "\n"
                     R"({"t":"game","game":{"rnd":{"bomb":{"pos":[1,2,3],"left":-1e300}}}})");
    // Ten captures in each of 40 lines make 400. The first flood of tags varies the id, while the
    // second repeats t1 with another position each time, so it exercises replacement and not
    // growth.
    semente("modos", R"({"t":"game","you":"p1","game":{"dom":[{"n":"A","p":[0,0,0]},{"n":"B","p":[10,0,0]}]}})" "\n"
                     R"(*40 {"t":"dom","cap":[[0,1],[1,0],[0,0],[1,1],[0,1],[1,0],[0,0],[1,1],[0,1],[1,0]]})" "\n"
                     R"(*300 {"t":"ktag","id":"t%","p":[%,1,0],"team":1})" "\n" R"(*300 {"t":"ktag","id":"t1","p":[1,%,1]})" "\n"
                     R"(*200 {"t":"domz","dom":[{"n":"Zona%Zona%Zona%Zona%Zona%Zona%Zona%","p":[%,0,0]}]})");
    // 2100 copies of two items offer 4200 pieces of loot, and stay under the 4096 copies the
    // target allows a line. The last line is a catalogue entry for 103059, the value the "l" items
    // carry, with a name long enough to be cut but below the 200 bytes the target accepts.
    semente("royale", R"({"t":"game","you":"p1","game":{"br":{"drop":{"p1":"air"}}}})" "\n"
                      R"(*2100 {"t":"brloot","add":[{"id":"l%","k":"w","v":103059,"p":[0,0,0]},{"id":"m%","k":"h","v":%}]})" "\n"
                      R"(*200 {"t":"brpick","id":"l%","by":"p1","k":"w","v":"10305%"})" "\n"
                      R"({"weapons":[{"item":103059,"name":"Fuzil de assalto de nome muito longo que nao cabe na linha"}]})");
    semente("fuga", R"(*100 {"t":"round","el":-1e30})" "\n" R"(*100 {"t":"rend","win":1})");
    // The battle royale: a match from the queue to its end, a bombardment, pick-ups and boxes.
    semente("royale", R"({"t":"game","you":"p1","game":{"br":{"loot":[{"id":"1","k":"a","v":"ar","p":[0,0,0]},)"
                      R"({"id":"2","k":"h","v":2,"p":[1,0,1]},{"id":"3","k":"w","v":103059,"p":[2,0,0],"g":1}],)"
                      R"("arm":{"p1":[1,0]},"plane":{"a":[-50,80,0],"b":[50,80,0],"dur":20},"zc":[0,0,60],"zd":5,"zs":7,)"
                      R"("drop":{"p1":"plane"}},"waiting":1,"ents":[{"id":"p1"},{"id":"p2","dead":false}]}})" "\n"
                      R"({"t":"round","br":{"plane":{"a":[-50,80,0],"b":[50,80,0]},"zc":[0,0,60],"zs":7},"el":0})" "\n"
                      R"({"t":"brjump","id":"p1","p":[0,77,0]})" "\n" R"({"t":"brpick","id":"2","by":"p1","k":"h","v":2,"arm":[2,0]})" "\n"
                      R"({"t":"brpick","id":"3","by":"p1","k":"w","v":"103059","add":[{"id":"4","k":"w","v":104004}]})" "\n"
                      R"({"t":"brred","c":[0,0],"r":20,"seed":3,"in":1,"n":5})" "\n" R"({"t":"brnote","k":"box_pre"})" "\n"
                      R"({"t":"brloot","add":[{"id":"5","k":"m","p":[0,0,0]}],"box":[1]})" "\n"
                      R"({"t":"kill","victim":"p2"})" "\n" R"({"t":"rend"})" "\n" R"({"t":"end"})");
    // The weapons catalogue, whose names label the royale's loot.
    semente("royale", ler(jogo / "weapons.json"));
    // The target's session plays as p1, so this is a match joined already in the air in which
    // one's own death comes before another player leaves and the end.
    semente("royale", R"({"t":"game","you":"p1","game":{"br":{"drop":{"p1":"air"}},"rnd":{"el":3}}})" "\n"
                      R"({"t":"kill","victim":"p1"})" "\n" R"({"t":"gone","id":"p2"})" "\n" R"({"t":"end"})");
    // Escape: a match joined, a round with the sides, spawns, escapes, scores, the result
    // and the next round's swap; then touches against a mission-objects document.
    semente("fuga", R"({"t":"game","game":{"rnd":{"el":2,"esc":{"dino":0,"trex":"p1"}}}})" "\n"
                    R"({"t":"spawn","id":"p1"})" "\n" R"({"t":"touch","id":"p2","score":[0,5]})" "\n"
                    R"({"t":"escscore","score":[1,5]})" "\n" R"({"t":"rend","win":1})" "\n"
                    R"({"t":"round","el":-3,"esc":{"dino":1,"trex":"p2"}})" "\n" R"({"t":"end"})" "\n"
                    R"({"arena":[{"type":"escape","pos":[0,0,0]},{"type":"escape","pos":[4,1,-2.5]}]})");
    // The five numbers with spaces after the commas; the next seed has none, a negative first
    // number and a newline at the end.
    semente("janela", "100, 80, 1280, 720, 0");
    semente("janela", "-1200,10,1024,768,2\n");

    // "opts" is JSON stored inside a JSON string: the raw literal keeps the backslashes, so they
    // reach the file as JSON escapes. "bat" is an object here and a string holding JSON in the
    // next seed, so both shapes are covered.
    semente("partida",
            R"({"url":"https://kv1.tarvix.test/jogo?mode=elim&net=1&map=arena&nick=Jo%C3%A3o","sid":"s1","tok":"t0k",)"
            R"("dev":"nat-1-2","edge":"wss://kv1.tarvix.test/ws","lang":"en",)"
            R"("bat":{"u":"wss://br.kv1.tarvix.test/b1","k":"bilhete"},"cross":"1","dir":"1",)"
            R"("opts":"{\"fov\":75,\"sens\":0.8,\"invert\":true}","touch":{"alpha":0.4,"btn":{"fire":{"x":0.8,"y":0.7,"s":0.1}}}})");
    semente("partida", R"({"url":"https://kv1.tarvix.test/jogo?watch=1","bat":"{\"u\":\"wss://x/b\",\"k\":\"\"}"})");
    // Mixes types on purpose: a null where a choice could be, and in "toque" one number written as
    // text beside a plain one.
    semente("opcoes",
            R"({"sens":1.0,"leve":true,"mapa":2,"fps30":false,"mao":null,)"
            R"("web":{"fov":75,"sens":0.8,"bgm":40,"leftHand":true},"toque":{"sens":"1.5","adsSens":2}})");
    // Ends with a key of no known setting holding a list, so the reader also meets a name it has
    // to pass over.
    semente("toque",
            R"({"btn":{"fire":{"x":0.85,"y":0.7,"s":0.12},"jump":{"x":0.9,"y":0.5,"s":0.1}},"hide":["chat","map"],)"
            R"("alpha":0.6,"leftFire":false,"gyro":"ads","gyroSens":2.5,"gyroInvX":true,"stickMode":"fixed",)"
            R"("walkZone":0.5,"crouchStand":false,"fireAim":"right","aimDrag":false,"fireMode":"ads",)"
            R"("sniperMode":"tap","auto":true,"desconhecida":[1,2]})");
    semente("conta", R"({"nick":"Jogador","tok":"abc123","dev":"nat-17a-2b"})");
    // Reports only what was added: a second run over an unchanged pack and the same output folder
    // prints 0.
    std::printf("sementes: %d arquivos novos em %s\n", g_escritas, g_saida.c_str());
    return 0;
}
