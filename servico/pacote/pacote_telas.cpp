#include "pacote_telas.hpp"

#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "nucleo/lib.hpp"

namespace pacote {

namespace {

// One layout: its widgets as tokens "[C:][pai/]nome[*a-b]" or "@nome". C is the class
// (W Window, S Static, E EditBox, B Button, C CheckBox, R RadioButton, L List, P PopupList;
// EditBox when absent); "*a-b" repeats the widget with the numbers a to b appended. "@nome"
// is a root window: the widgets after it hang under it unless they name their parent.
struct Layout {
    const char* nome;
    const char* widgets;
};

const Layout LAYOUTS[] = {
    {"ready_root", ""},   // placed by layout_da_raiz
    {"ready_menubar",
     "@mbWin E:mbNickname E:mbExp S:mbExpGage E:mbGoldKey E:mbCashKey E:mbGoldValue E:mbCashValue S:mbRankMark "
     "B:mbProfile B:mbInventory B:mbShop B:mbCommunity B:mbOption B:mbClan B:mbExit W:bcChallengeWin "
     "W:bcChallengeWinMin"},
    {"ready_phaseserverlist", ""},   // placed by layout_da_lista_de_servidores
    {"ready_phaseserver", ""},   // placed by layout_da_lista_de_canais
    {"ready_phaselobby", ""},   // placed by layout_da_lista_de_salas
    {"ready_stepshop", ""},   // placed by layout_da_loja
    {"ready_stepinventory", ""},   // placed by layout_do_inventario
    {"ready_popup", ""},   // placed by layout_dos_popups
    {"popup_option",
     "@opOptionWin B:opCancel R:opCapacity C:opCapacityBloom opCapacityBloomKey C:opCapacityBullet "
     "opCapacityBulletKey C:opCapacityBulletSmoke opCapacityBulletSmokeKey C:opCapacityDepth opCapacityDepthKey "
     "opCapacityEffectQuality P:opCapacityEffectQualityCombo opCapacityEffectQualityKey C:opCapacityLight "
     "opCapacityLightKey C:opCapacityNormal opCapacityNormalKey C:opCapacityPhysX opCapacityPhysXKey "
     "W:opCapacitySect B:opCapacityShadowButton P:opCapacityShadowCombo opCapacityShadowKey C:opCapacitySpecular "
     "P:opCapacitySpecularCombo opCapacitySpecularKey C:opCapacityTerrain opCapacityTerrainKey "
     "B:opCapacityTextureButton P:opCapacityTextureCombo opCapacityTextureKey R:opCommunity W:opCommunitySect "
     "B:opConfirm R:opControl opControlFov S:opControlFovBg S:opControlFovGage opControlFovKey B:opControlFovNext "
     "B:opControlFovPrev opControlFovValue B:opControlKeyButton B:opControlKeyDelete opControlKeyboardKey "
     "L:opControlList opControlMouse S:opControlMouseGage S:opControlMouseGageBg B:opControlMouseGageNext B:opControlMouseGagePrev "
     "opControlMouseKey opControlMouseValue C:opControlReverse opControlReverseKey W:opControlScrollFrame "
     "W:opControlSect opControlSlotKey*1-8 opControlSlotValue*1-8 opFrameCaption B:opInit R:opInterface "
     "C:opInterface1VS1 opInterface1VS1Key C:opInterfaceChallenge opInterfaceChallengeKey C:opInterfaceEffect "
     "opInterfaceEffectKey C:opInterfaceMark opInterfaceMarkKey C:opInterfaceNickname opInterfaceNicknameKey "
     "B:opInterfaceRadarButton P:opInterfaceRadarCombo opInterfaceRadarKey W:opInterfaceSect R:opMacro "
     "W:opMacroSect B:opOptimize opOptionCaption R:opPlay C:opPlayBlood opPlayBlood2Key opPlayBloodKey "
     "R:opPlayBloodRadio1 R:opPlayBloodRadio2 opPlayCrosshairKey R:opPlayCrosshairRadio*1-4 "
     "S:opPlayCrosshairType*1-4 P:opPlayHandTypeCombo opPlayHandTypeKey "
     "C:opPlayHit opPlayHitKey W:opPlaySect R:opRating W:opRatingSect R:opSound C:opSoundBgm S:opSoundBgmGage S:opSoundBgmGageBg "
     "opSoundBgmKey B:opSoundBgmNext B:opSoundBgmPrev opSoundBgmValue C:opSoundEffect S:opSoundEffectGage S:opSoundEffectGageBg "
     "opSoundEffectKey B:opSoundEffectNext B:opSoundEffectPrev opSoundEffectValue W:opSoundSect opSoundSpeaker "
     "P:opSoundSpeakerCombo opSoundSpeakerKey opSoundVoice P:opSoundVoiceCombo opSoundVoiceKey R:opVideo "
     "W:opVideoSect R:opVoice W:opVoiceSect"},
};

struct Entrada {
    char classe;
    std::string nome, pai;
};

// Where the menu bar's widgets stand: a band across the top of the reference frame, over
// every page (the pages' roots start below it).
struct Lugar {
    const char* nome;
    float x, y, w, h;
};
constexpr float kFaixaMenu = 64;
const Lugar LUGARES_MENU[] = {
    {"mbWin", 0, 0, 1024, kFaixaMenu},  {"mbRankMark", 16, 12, 40, 40},   {"mbNickname", 64, 8, 190, 20},
    {"mbExp", 64, 30, 190, 16},         {"mbExpGage", 64, 48, 190, 8},    {"mbGoldKey", 268, 10, 56, 20},
    {"mbGoldValue", 324, 10, 110, 20},  {"mbCashKey", 268, 34, 56, 20},   {"mbCashValue", 324, 34, 110, 20},
    {"mbProfile", 446, 14, 76, 36},     {"mbInventory", 526, 14, 76, 36}, {"mbShop", 606, 14, 76, 36},
    {"mbCommunity", 686, 14, 76, 36},   {"mbOption", 766, 14, 76, 36},    {"mbClan", 846, 14, 76, 36},
    {"mbExit", 936, 14, 76, 36},        {"bcChallengeWin", 700, 80, 300, 120},
    {"bcChallengeWinMin", 900, 80, 100, 24},
};

// A menu bar button's faces from the atlas "menubar": plain for every state but pressed; the
// bar's texts (drawn in black) on its light plate.
std::optional<lib::Json> pecas_do_menu(std::string_view nome, float lw, float lh) {
    for (std::string_view texto : {"mbNickname", "mbExp", "mbGoldKey", "mbCashKey", "mbGoldValue", "mbCashValue"})
        if (nome == texto) {
            lib::Json p = peca_comum(0, 0, MENU_PLACA_X, 0, MENU_PLACA_L, MENU_PLACA_A, lw, lh);
            p["atlas"] = ATLAS_MENU;
            return lib::Json::array({std::move(p)});
        }
    const auto& botoes = botoes_do_menu();
    for (std::size_t k = 0; k < botoes.size(); ++k) {
        if (botoes[k].widget != nome) continue;
        lib::Json s = lib::Json::array();
        for (int i = 0; i < 4; ++i) {
            lib::Json p = peca_comum(0, 0, i == 2 ? MENU_LARGURA : 0, static_cast<float>(k) * MENU_ALTURA,
                                     MENU_LARGURA, MENU_ALTURA, lw, lh);
            p["atlas"] = ATLAS_MENU;
            s.push_back(std::move(p));
        }
        return s;
    }
    return std::nullopt;
}

const Lugar* lugar(std::string_view nome) {
    for (const Lugar& l : LUGARES_MENU)
        if (nome == l.nome) return &l;
    return nullptr;
}

// The options window: its tabs in a row, one page ("<tab>Sect") under them for each tab
// holding the widgets named after the tab, so a hidden page hides its widgets; the window's
// own buttons along the bottom.
void arrumar_opcoes(std::vector<Entrada>& entradas, std::vector<Lugar>& lugares, std::vector<std::string>& nomes) {
    std::vector<std::string> abas;
    for (const Entrada& e : entradas)
        if (e.classe == 'R' && !e.pai.empty() &&
            std::any_of(entradas.begin(), entradas.end(), [&](const Entrada& o) { return o.nome == e.nome + "Sect"; }))
            abas.push_back(e.nome);
    const auto aba_de = [&](const std::string& nome) -> const std::string* {
        const std::string* melhor = nullptr;
        for (const std::string& a : abas)
            if (nome.starts_with(a) && nome != a && nome != a + "Sect" && (!melhor || a.size() > melhor->size()))
                melhor = &a;
        return melhor;
    };
    std::map<std::string, int> por_pagina;
    int abas_postas = 0, botoes = 0;
    const auto por = [&](const std::string& nome, float x, float y, float w, float h) {
        nomes.push_back(nome);
        lugares.push_back({nullptr, x, y, w, h});
    };
    for (Entrada& e : entradas) {
        if (e.pai.empty()) {
            por(e.nome, 32, kFaixaMenu + 8, 960, 680);
        } else if (std::find(abas.begin(), abas.end(), e.nome) != abas.end()) {
            por(e.nome, 48 + static_cast<float>(abas_postas++) * 92, kFaixaMenu + 44, 88, 26);
        } else if (e.nome.ends_with("Sect") &&
                   std::find(abas.begin(), abas.end(), e.nome.substr(0, e.nome.size() - 4)) != abas.end()) {
            por(e.nome, 48, kFaixaMenu + 76, 928, 560);
        } else if (const std::string* aba = aba_de(e.nome)) {
            e.pai = *aba + "Sect";
            const int k = por_pagina[*aba]++;
            por(e.nome, 56 + static_cast<float>(k % 6) * 152, kFaixaMenu + 84 + static_cast<float>(k / 6) * 28, 146, 26);
        } else if (e.classe == 'B') {
            por(e.nome, 48 + static_cast<float>(botoes++) * 158, kFaixaMenu + 644, 150, 28);
        } else {
            por(e.nome, 48, kFaixaMenu + 12, 400, 26);
        }
    }
    // A parent must come before its children in the file: the pages move up behind the root.
    std::stable_partition(entradas.begin(), entradas.end(), [](const Entrada& e) {
        return e.pai.empty() || (e.classe == 'W' && e.nome.ends_with("Sect"));
    });
}

std::vector<Entrada> expandir(std::string_view texto) {
    std::vector<Entrada> out;
    std::string raiz;
    while (!texto.empty()) {
        auto fim = texto.find(' ');
        std::string_view tok = texto.substr(0, fim);
        texto = fim == std::string_view::npos ? std::string_view{} : texto.substr(fim + 1);
        if (tok.empty()) continue;
        if (tok[0] == '@') {
            raiz = std::string(tok.substr(1));
            out.push_back({'W', raiz, {}});
            continue;
        }
        char c = 'E';
        if (tok.size() > 2 && tok[1] == ':') {
            c = tok[0];
            tok.remove_prefix(2);
        }
        std::string pai = raiz;
        if (auto barra = tok.find('/'); barra != std::string_view::npos) {
            pai = std::string(tok.substr(0, barra));
            tok.remove_prefix(barra + 1);
        }
        int de = 0, ate = -1;
        if (auto ast = tok.find('*'); ast != std::string_view::npos) {
            auto faixa = tok.substr(ast + 1);
            auto traco = faixa.find('-');
            de = std::stoi(std::string(faixa.substr(0, traco)));
            ate = std::stoi(std::string(faixa.substr(traco + 1)));
            tok = tok.substr(0, ast);
        }
        if (ate < de) {
            out.push_back({c, std::string(tok), pai});
        } else {
            for (int i = de; i <= ate; ++i) out.push_back({c, std::string(tok) + std::to_string(i), pai});
        }
    }
    return out;
}

}  // namespace

const std::vector<BotaoDoMenu>& botoes_do_menu() {
    static const std::vector<BotaoDoMenu> botoes{{"mbProfile", "PERFIL"},    {"mbInventory", "INVENTÁRIO"},
                                                 {"mbShop", "LOJA"},         {"mbCommunity", "COMUNIDADE"},
                                                 {"mbOption", "OPÇÕES"},     {"mbClan", "CLÃ"},
                                                 {"mbExit", "SAIR"}};
    return botoes;
}

const char* nome_da_classe(char c) {
    switch (c) {
    case 'W': return "Window";
    case 'S': return "Static";
    case 'B': return "Button";
    case 'C': return "CheckBox";
    case 'R': return "RadioButton";
    case 'L': return "List";
    case 'P': return "PopupList";
    default: return "EditBox";
    }
}

// One piece of the common atlas: source (u, v, w, h) drawn at (x, y) with size (dw, dh).
lib::Json peca_comum(float x, float y, float u, float v, float w, float h, float dw, float dh) {
    return {{"atlas", ATLAS_GUI}, {"x", x}, {"y", y}, {"u", u}, {"v", v}, {"w", w}, {"h", h},
            {"dw", dw}, {"dh", dh}, {"a", 255}};
}

// The pieces of each class, in the order its drawing reads them: a button's normal,
// hover, pressed and disabled faces; a check box's five; a list's frame, track and thumb;
// a gauge ("...Gage...") its bar.
lib::Json pecas_da_classe(char c, std::string_view nome, float w, float h) {
    lib::Json s = lib::Json::array();
    if (nome.find("Gage") != std::string_view::npos) {
        s.push_back(peca_comum(0, 0, 192, 0, 64, 16, w, h));
        return s;
    }
    switch (c) {
    case 'W': s.push_back(peca_comum(0, 0, 0, 0, 64, 64, w, h)); break;
    case 'S':  // a tiled background, merged into one stretched sprite by the parser
        for (int i = 0; i < 3; ++i) s.push_back(peca_comum(i * w / 3, 0, 64, 0, 16, 16, w / 3, h));
        break;
    case 'B':
        for (int i = 0; i < 4; ++i) s.push_back(peca_comum(0, 0, 0, 64 + 24 * i, 64, 24, w, h));
        break;
    case 'C':
        for (int i = 0; i < 5; ++i) s.push_back(peca_comum(0, 0, 64 + 16 * i, 64, 16, 16, std::min(w, h), std::min(w, h)));
        break;
    case 'R':
        for (int i = 0; i < 2; ++i) s.push_back(peca_comum(0, 0, 64 + 64 * i, 88, 64, 24, w, h));
        break;
    case 'L':
        s.push_back(peca_comum(0, 0, 0, 0, 64, 64, w, h));
        s.push_back(peca_comum(w - 12, 0, 160, 0, 12, 64, 12, h));
        s.push_back(peca_comum(w - 12, 0, 176, 0, 12, 24, 12, std::min(h, 24.0f)));
        break;
    case 'P': s.push_back(peca_comum(0, 0, 80, 16, 48, 16, w, h)); break;
    default: s.push_back(peca_comum(0, 0, 80, 0, 32, 16, w, h)); break;
    }
    return s;
}

std::vector<std::string> nomes_dos_layouts() {
    std::vector<std::string> out;
    for (const auto& l : LAYOUTS) out.emplace_back(l.nome);
    return out;
}

std::string layout_texto(std::string_view nome) {
    if (nome == "ready_stepshop") return layout_da_loja();
    if (nome == "ready_popup") return layout_dos_popups();
    if (nome == "ready_root") return layout_da_raiz();
    if (nome == "ready_phaselobby") return layout_da_lista_de_salas();
    if (nome == "ready_phaseserverlist") return layout_da_lista_de_servidores();
    if (nome == "ready_phaseserver") return layout_da_lista_de_canais();
    if (nome == "ready_stepinventory") return layout_do_inventario();
    auto it = std::find_if(std::begin(LAYOUTS), std::end(LAYOUTS), [&](const Layout& l) { return nome == l.nome; });
    if (it == std::end(LAYOUTS)) return {};
    auto entradas = expandir(it->widgets);
    std::vector<Lugar> lugares;
    std::vector<std::string> nomes_dos_lugares;
    if (nome == "popup_option") arrumar_opcoes(entradas, lugares, nomes_dos_lugares);
    // The menu bar's widgets stand where `LUGARES_MENU` puts them; other roots fill the frame
    // below the menu bar's band, and their widgets sit on a grid of six columns.
    const std::size_t filhos = entradas.size();
    const std::size_t linhas = (filhos + 5) / 6;
    const float altura = std::min(26.0f, 620.0f / static_cast<float>(std::max<std::size_t>(linhas, 1)));
    lib::Json lista = lib::Json::array();
    std::size_t i = 0;
    for (const auto& e : entradas) {
        lib::Json w = {{"name", e.nome}, {"cls", nome_da_classe(e.classe)}};
        float x = 32, y = kFaixaMenu + 8, lw = 960, lh = 680;
        if (!e.pai.empty()) {
            w["parent"] = e.pai;
            x = 40 + static_cast<float>(i % 6) * 158;
            y = kFaixaMenu + 16 + static_cast<float>(i / 6) * altura;
            lw = 150;
            lh = altura - 2;
        }
        const Lugar* l = lugar(e.nome);
        if (auto k = std::find(nomes_dos_lugares.begin(), nomes_dos_lugares.end(), e.nome); k != nomes_dos_lugares.end())
            l = &lugares[static_cast<std::size_t>(k - nomes_dos_lugares.begin())];
        if (l) {
            x = l->x;
            y = l->y;
            lw = l->w;
            lh = l->h;
        }
        ++i;
        w["x"] = x;
        w["y"] = y;
        w["w"] = lw;
        w["h"] = lh;
        if (e.classe == 'P') w["hidden"] = true;
        w["shapes"] = pecas_do_menu(e.nome, lw, lh).value_or(pecas_da_classe(e.classe, e.nome, lw, lh));
        lista.push_back(std::move(w));
    }
    return "var " + std::string(nome) + "=" + lib::json_dump(lista) + ";\n";
}

std::expected<void, std::string> gerar_telas(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir / TELAS_DIR, ec);
    if (ec) return std::unexpected("nao foi possivel criar " + (dir / TELAS_DIR).string());
    for (const auto& l : LAYOUTS)
        if (auto r = lib::write_file_atomic(dir / TELAS_DIR / (std::string(l.nome) + ".js"), layout_texto(l.nome)); !r)
            return r;
    return gerar_imagens_das_telas(dir);
}

}  // namespace pacote
