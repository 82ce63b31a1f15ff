// Layout templates: the script cut, widget entries and their defaults, parent links, the
// drawing order, and the bounds a file from outside cannot push past.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "pacote_telas.hpp"
#include "servico_teste.hpp"
#include "telas/gui.hpp"
#include "telas/telas.hpp"

namespace {

using telas::gui::GuiTemplate;
using telas::gui::WidgetClass;

// Turns the indices in order into widget names, so a wrong drawing order shows up as readable
// names. Two widgets with the same name give two equal entries, and an unnamed one gives an empty
// string.
std::vector<std::string> nomes_na_ordem(const GuiTemplate& t) {
    std::vector<std::string> out;
    for (std::size_t i : t.order) out.push_back(t.widgets[i].name);
    return out;
}

// The cut needs exactly one "=[" with nothing between the two characters. What follows the list
// may be one unbroken run of semicolons and whitespace; any other text refuses the file.
TEST(GuiTemplate, RecorteDoScript) {
    struct Caso {
        const char* nome;
        std::string texto;
        bool aceito;
        // Compared only when the text is accepted; the 0 in a refused row is never looked at.
        std::size_t widgets;
    };
    // Array elements of any JSON type count as widgets, so the row with a number, a text, null,
    // true, a list and an object expects 6. The row with 100 nested lists has balanced brackets
    // and is refused for its depth alone. The ideographic and no-break spaces after the semicolon
    // are trimmed just as the newline is.
    const Caso casos[] = {
        {"um widget", R"(var a=[{"name":"x"}];)", true, 1},
        {"lista vazia", "var a=[];", true, 0},
        {"sem ponto e virgula", "var a=[{}]", true, 1},
        {"tres ponto e virgula", "var a=[{}];;;", true, 1},
        {"espaco entre ponto e virgula", "var a=[{}]; ;", false, 0},
        {"ponto e virgula e quebra", "var a=[{}];\n", true, 1},
        {"espaco unicode no fim", "var a=[{}];\u3000\u00a0", true, 1},
        {"espaco antes do colchete", "var a= [{}];", false, 0},
        {"sem =[", R"([{"name":"x"}])", false, 0},
        {"=[ duas vezes", "var a=[{}]; var b=[{}];", false, 0},
        {"JSON invalido", "var a=[{,}];", false, 0},
        {"lixo depois", "var a=[{}] x", false, 0},
        {"elementos de todo tipo", R"(v=[1,"s",null,true,[],{}])", true, 6},
        {"aninhado fundo demais", "v=[" + std::string(100, '[') + std::string(100, ']') + "]", false, 0},
        {"texto vazio", "", false, 0},
    };
    for (const auto& c : casos) {
        auto t = GuiTemplate::parse(c.texto);
        EXPECT_EQ(t.has_value(), c.aceito) << c.nome;
        // EXPECT_EQ does not stop the test, so t has to be checked again here: reading widgets
        // from a refused parse would go through an empty result.
        if (t && c.aceito) {
            EXPECT_EQ(t->widgets.size(), c.widgets) << c.nome;
        }
    }
}

// An object with only a name and a bare number 7 both become widgets with the same defaults. The
// number keeps its place in the list, so the indices of later widgets do not shift.
TEST(GuiTemplate, PadroesDeUmWidget) {
    auto t = GuiTemplate::parse(R"(var L=[{"name":"so"}, 7];)");
    ASSERT_TRUE(t) << t.error();
    ASSERT_EQ(t->widgets.size(), 2u);
    for (const auto& w : t->widgets) {
        EXPECT_EQ(w.cls, WidgetClass::Other);
        EXPECT_FALSE(w.parent);
        EXPECT_TRUE(w.shapes.empty());
        EXPECT_EQ(w.x + w.y + w.w + w.h, 0.0f);
        EXPECT_FALSE(w.hidden);
    }
    EXPECT_EQ(t->widgets[0].name, "so");
    EXPECT_TRUE(t->widgets[1].name.empty());
    // Two widgets but one index entry: the unnamed widget cannot be found by name.
    EXPECT_EQ(t->index.size(), 1u);
}

// Class names match with exact case, and "Radio" is a second spelling of "RadioButton". Only the
// JSON value true hides a widget; 1 and the text "true" do not. A PopupList starts hidden even
// when the file says false.
TEST(GuiTemplate, ClassesEOcultos) {
    struct Caso {
        const char* cls;   // JSON value of "cls"
        // Raw JSON as well, so a row can pass a number, a quoted text or null where a boolean is
        // expected.
        const char* hidden;
        WidgetClass esperada;
        bool oculto;
    };
    const Caso casos[] = {
        {R"("Window")", "false", WidgetClass::Window, false},
        {R"("Static")", "true", WidgetClass::Static, true},
        {R"("EditBox")", "1", WidgetClass::EditBox, false},
        {R"("Button")", R"("true")", WidgetClass::Button, false},
        {R"("CheckBox")", "null", WidgetClass::CheckBox, false},
        {R"("RadioButton")", "false", WidgetClass::RadioButton, false},
        {R"("Radio")", "false", WidgetClass::RadioButton, false},
        {R"("List")", "false", WidgetClass::List, false},
        {R"("PopupList")", "false", WidgetClass::PopupList, true},
        {R"("button")", "false", WidgetClass::Other, false},
        {R"("Janela")", "false", WidgetClass::Other, false},
        {"3", "true", WidgetClass::Other, true},
    };
    for (const auto& c : casos) {
        // The values go in without added quotes, since the rows that need quotes carry them.
        // Doubled braces are how fmt writes a literal brace.
        auto t = GuiTemplate::parse(fmt::format(R"(v=[{{"cls":{},"hidden":{}}}])", c.cls, c.hidden));
        ASSERT_TRUE(t) << c.cls;
        EXPECT_EQ(t->widgets[0].cls, c.esperada) << c.cls;
        EXPECT_EQ(t->widgets[0].hidden, c.oculto) << c.cls << " " << c.hidden;
    }
}

// Covers how each JSON type is read in a numeric field. The numbers compared with EXPECT_EQ, such
// as 1.5 and 30, have exact float forms, so equality without a tolerance is sound.
TEST(GuiTemplate, PecasELeituraDosNumeros) {
    auto t = GuiTemplate::parse(R"(v=[{"name":"b","cls":"Button","x":1.5,"y":"2","w":30,"h":40,"shapes":[
        {"atlas":"ui","x":2,"y":3,"u":4,"v":5,"w":6,"h":7,"dw":8,"dh":9,"a":255,"fx":1,"fy":true},
        {"atlas":7,"a":51,"fx":0,"fy":-2},
        "nao e objeto",
        {"x":1e300,"y":-1e300}
    ]}])");
    ASSERT_TRUE(t) << t.error();
    const auto& w = t->widgets[0];
    EXPECT_EQ(w.x, 1.5f);
    EXPECT_EQ(w.y, 0.0f);  // a text is not a number
    EXPECT_EQ(w.w, 30.0f);
    // The text in the middle of the list still yields a piece with default values, so the list
    // keeps its length of four and the piece after it stays at index 3.
    ASSERT_EQ(w.shapes.size(), 4u);
    const auto& a = w.shapes[0];
    EXPECT_EQ(a.atlas, "ui");
    EXPECT_EQ(std::vector<float>({a.x, a.y, a.u, a.v, a.w, a.h, a.dw, a.dh}),
              std::vector<float>({2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(a.alpha, 1.0f);
    EXPECT_TRUE(a.flip_x);
    EXPECT_FALSE(a.flip_y);  // only numbers mirror
    EXPECT_TRUE(w.shapes[1].atlas.empty());
    // Opacity is the file's 0 to 255 value divided by 255: 51 / 255 = 0.2, and 255 above gives
    // exactly 1.
    EXPECT_FLOAT_EQ(w.shapes[1].alpha, 0.2f);
    EXPECT_FALSE(w.shapes[1].flip_x);
    // Any nonzero number mirrors, negative ones included: -2 does, 0 does not.
    EXPECT_TRUE(w.shapes[1].flip_y);
    EXPECT_EQ(w.shapes[2].alpha, 0.0f);  // a piece without "a" is transparent
    // Huge numbers stay finite.
    EXPECT_EQ(w.shapes[3].x, telas::gui::kCoordenadaMax);
    // 1e300 does not fit in a float, whose largest value is about 3.4e38, so the value is held at
    // the coordinate bound on both sides of zero.
    EXPECT_EQ(w.shapes[3].y, -telas::gui::kCoordenadaMax);
}

// Pieces of a Static that share atlas, u, v, w and h collapse into one piece stretched over the
// whole widget. Differences in x, opacity or mirroring do not prevent it: here the second and
// third pieces have no "a" and no "fy", and the first row still merges.
TEST(GuiTemplate, FusaoDePecasDeFundo) {
    struct Caso {
        const char* nome;
        const char* cls;
        // Source column of the third piece; the other two use 10, so 11 leaves a single odd piece,
        // which is enough to keep all three.
        int u_terceira;
        std::size_t pecas;
    };
    const Caso casos[] = {
        {"mesmo recorte funde", "Static", 10, 1},
        {"u diferente por 1 fica", "Static", 11, 3},
        {"outra classe fica", "Window", 10, 3},
    };
    for (const auto& c : casos) {
        auto t = GuiTemplate::parse(fmt::format(
            R"(v=[{{"cls":"{}","w":200,"h":100,"shapes":[
                {{"atlas":"bg","x":0,"u":10,"v":2,"w":16,"h":16,"dw":16,"dh":16,"a":128,"fy":1}},
                {{"atlas":"bg","x":16,"u":10,"v":2,"w":16,"h":16,"dw":16,"dh":16}},
                {{"atlas":"bg","x":32,"u":{},"v":2,"w":16,"h":16,"dw":16,"dh":16}}]}}])",
            c.cls, c.u_terceira));
        ASSERT_TRUE(t) << c.nome;
        const auto& w = t->widgets[0];
        ASSERT_EQ(w.shapes.size(), c.pecas) << c.nome;
        // The surviving piece takes its position, source, opacity and mirroring from the first
        // one. Its size comes from the widget, 200 by 100, not from the 48 pixels that three tiles
        // of 16 cover.
        if (c.pecas == 1) {
            const auto& s = w.shapes[0];
            EXPECT_EQ(s.x, 0.0f);
            EXPECT_EQ(s.dw, 200.0f);
            EXPECT_EQ(s.dh, 100.0f);
            EXPECT_EQ(s.u, 10.0f);
            EXPECT_FLOAT_EQ(s.alpha, 128.0f / 255.0f);
            EXPECT_TRUE(s.flip_y);
        }
    }
}

// A parent is looked up among the widgets listed before the child, which is why a cycle cannot
// form: with A under B and B under A, A finds no B yet and becomes a root, then B finds A. A
// widget naming itself is a root for the same reason.
TEST(GuiTemplate, PaisFilhosEOrdemDeDesenho) {
    struct Caso {
        const char* nome;
        const char* texto;
        std::vector<std::string> ordem;
        std::vector<int> pais;  // -1 for a root
    };
    // The order is parent first, then each child with its whole subtree, siblings as listed. In
    // the first row A is followed by B, then by B's child E, then by A's second child D, and the
    // other root C comes last. An empty parent name means a root even though a widget with an
    // empty name exists.
    const Caso casos[] = {
        {"aninhamento",
         R"(v=[{"name":"A"},{"name":"B","parent":"A"},{"name":"C"},{"name":"D","parent":"A"},{"name":"E","parent":"B"}])",
         {"A", "B", "E", "D", "C"},
         {-1, 0, -1, 0, 1}},
        {"pai listado depois e raiz",
         R"(v=[{"name":"F","parent":"P"},{"name":"P"}])",
         {"F", "P"},
         {-1, -1}},
        {"ciclo de dois nomes vira raiz e filho",
         R"(v=[{"name":"A","parent":"B"},{"name":"B","parent":"A"}])",
         {"A", "B"},
         {-1, 0}},
        {"pai de si mesmo",
         R"(v=[{"name":"A","parent":"A"}])",
         {"A"},
         {-1}},
        {"nome repetido: o filho fica sob o ultimo",
         R"(v=[{"name":"N","x":1},{"name":"N","x":2},{"name":"f","parent":"N"}])",
         {"N", "N", "f"},
         {-1, -1, 1}},
        {"pai vazio ou de outro tipo",
         R"(v=[{"name":""},{"name":"a","parent":""},{"name":"b","parent":3}])",
         {"", "a", "b"},
         {-1, -1, -1}},
    };
    for (const auto& c : casos) {
        auto t = GuiTemplate::parse(c.texto);
        ASSERT_TRUE(t) << c.nome;
        EXPECT_EQ(nomes_na_ordem(*t), c.ordem) << c.nome;
        std::vector<int> pais;
        for (const auto& w : t->widgets) pais.push_back(w.parent ? static_cast<int>(*w.parent) : -1);
        EXPECT_EQ(pais, c.pais) << c.nome;
        // Checks the links from the other side: each index in a children list must belong to a
        // widget whose parent is the owner of that list.
        for (std::size_t i = 0; i < t->widgets.size(); ++i)
            for (std::size_t f : t->widgets[i].children) EXPECT_EQ(t->widgets[f].parent, i) << c.nome;
    }
}

// A lookup by name gives the first widget of that name, here the N at x 1, whereas a child
// attaches to the latest N listed before it. The two rules differ on purpose in these
// expectations, so a change to the index must keep both.
TEST(GuiTemplate, RetanguloPeloPrimeiroDoNome) {
    auto t = GuiTemplate::parse(
        R"(v=[{"name":"N","x":1,"y":2,"w":3,"h":4},{"name":"N","x":9,"y":100},{"name":"f","parent":"N","x":5,"y":6,"w":7,"h":8}])");
    ASSERT_TRUE(t);
    auto n = t->widget_rect("N");
    ASSERT_TRUE(n);
    EXPECT_EQ(n->x, 1.0f);
    EXPECT_EQ(n->h, 4.0f);
    auto f = t->widget_rect("f");  // its own numbers: a parent offsets nothing
    ASSERT_TRUE(f);
    EXPECT_EQ(f->x, 5.0f);
    EXPECT_EQ(f->y, 6.0f);
    EXPECT_FALSE(t->widget_rect("ausente"));
    EXPECT_FALSE(t->widget_rect(""));
}

// A chain of parents as long as the bound allows is walked without recursion; one level
// more is refused rather than built.
TEST(GuiTemplate, CadeiasProfundas) {
    // Builds n widgets, each the child of the one before; the last, w(n-1), sits n - 1 levels
    // below the root. That is why the deepest accepted chain has kProfundidadeMax + 1 widgets.
    auto cadeia = [](std::size_t n) {
        std::string s = R"(v=[{"name":"w0"})";
        for (std::size_t i = 1; i < n; ++i) s += fmt::format(R"(,{{"name":"w{}","parent":"w{}"}})", i, i - 1);
        return s + "]";
    };
    auto ok = GuiTemplate::parse(cadeia(telas::gui::kProfundidadeMax + 1));
    ASSERT_TRUE(ok) << ok.error();
    ASSERT_EQ(ok->order.size(), telas::gui::kProfundidadeMax + 1);
    // In a single chain, parent before child is the same as file order, so each position holds its
    // own index.
    for (std::size_t i = 0; i < ok->order.size(); ++i) EXPECT_EQ(ok->order[i], i);
    EXPECT_FALSE(GuiTemplate::parse(cadeia(telas::gui::kProfundidadeMax + 2)));
    // This many widgets is allowed in itself, as the wide layout below shows, so the refusal comes
    // from depth.
    EXPECT_FALSE(GuiTemplate::parse(cadeia(telas::gui::kWidgetsMax)));

    // Many widgets under one parent are wide, not deep.
    std::string largo = R"(v=[{"name":"r"})";
    // Starts at 1 because the root already takes one of the kWidgetsMax places.
    for (std::size_t i = 1; i < telas::gui::kWidgetsMax; ++i) largo += R"(,{"parent":"r"})";
    auto l = GuiTemplate::parse(largo + "]");
    ASSERT_TRUE(l) << l.error();
    EXPECT_EQ(l->widgets[0].children.size(), telas::gui::kWidgetsMax - 1);
}

TEST(GuiTemplate, LimitesDoArquivo) {
    // Joins n copies of item with commas and no trailing one, since a stray comma would make the
    // JSON invalid and refuse the file for the wrong reason.
    auto repetir = [](const std::string& item, std::size_t n) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i) s += (i ? "," : "") + item;
        return s;
    };
    struct Caso {
        const char* nome;
        std::string texto;
        bool aceito;
    };
    // Limits are tested in pairs where possible: the exact bound passes and one more fails. For
    // the total of pieces, each widget is full but within its own bound, and the integer division
    // plus one guarantees the sum goes over: with bounds of 10 and 3 it would be 10 / 3 + 1 = 4
    // widgets and 12 pieces.
    const Caso casos[] = {
        {"widgets no limite", "v=[" + repetir("{}", telas::gui::kWidgetsMax) + "]", true},
        {"widgets demais", "v=[" + repetir("{}", telas::gui::kWidgetsMax + 1) + "]", false},
        {"pecas no limite", R"(v=[{"shapes":[)" + repetir("{}", telas::gui::kPecasPorWidgetMax) + "]}]", true},
        {"pecas demais num widget", R"(v=[{"shapes":[)" + repetir("{}", telas::gui::kPecasPorWidgetMax + 1) + "]}]",
         false},
        {"pecas demais no arquivo",
         "v=[" +
             repetir(R"({"shapes":[)" + repetir("{}", telas::gui::kPecasPorWidgetMax) + "]}",
                     telas::gui::kPecasMax / telas::gui::kPecasPorWidgetMax + 1) +
             "]",
         false},
        {"nome longo demais", R"(v=[{"name":")" + std::string(telas::gui::kNomeMax + 1, 'n') + R"("}])", false},
        {"atlas longo demais", R"(v=[{"shapes":[{"atlas":")" + std::string(telas::gui::kNomeMax + 1, 'a') + R"("}]}])",
         false},
        {"nome no limite", R"(v=[{"name":")" + std::string(telas::gui::kNomeMax, 'n') + R"("}])", true},
        // The atlas name becomes part of a fetched path and of a cache file name.
        {"atlas com barra", R"(v=[{"shapes":[{"atlas":"../segredo"}]}])", false},
        {"atlas com pasta", R"(v=[{"shapes":[{"atlas":"a/b"}]}])", false},
        {"atlas com contrabarra", R"(v=[{"shapes":[{"atlas":"a\\b"}]}])", false},
        {"atlas so com pontos", R"(v=[{"shapes":[{"atlas":".."}]}])", false},
        {"atlas com controle", R"(v=[{"shapes":[{"atlas":"a\nb"}]}])", false},
        {"atlas com ponto", R"(v=[{"shapes":[{"atlas":"gui_comum.v2"}]}])", true},
    };
    for (const auto& c : casos) EXPECT_EQ(GuiTemplate::parse(c.texto).has_value(), c.aceito) << c.nome;
}

// Every layout of the pack, fetched from the local service, parses into one tree per
// window with the names the screens look up in it.
TEST(GuiTemplate, LayoutsDoServicoLocal) {
    teste::ServicoTeste servico("gui_layouts");
    auto cliente = servico.cliente();
    struct Caso {
        const char* layout;
        // A sample of the names that must be present, not the full list of the layout.
        std::vector<const char*> nomes;
    };
    const Caso casos[] = {
        {"ready_root", {"rootWin"}},
        {"ready_menubar", {"mbNickname", "mbExp", "mbExpGage", "mbRankMark", "mbShop", "mbExit", "bcChallengeWin"}},
        {"ready_phaselobby", {"lbRefresh", "lbList", "lbSlot10", "lbChatTab4", "SpecialWarTutorial"}},
        {"ready_phaseserver", {"ssSlot1", "ssSlot15", "ssPrevCaption", "ServerLabel5", "ssEnter"}},
        {"ready_phaseserverlist", {"ssServer_Tab0", "ssServer_Tab5", "ssServerSlot28", "ssServerSlotUserGage3"}},
        {"ready_popup", {"lbJoinWin", "lbJoinConfirm", "shopBuyPopup", "shopBuyOk", "weExtensionWin"}},
        {"ready_stepinventory", {"ivWeaponList", "ivInvenLeave", "ivCharacterEquip"}},
        {"ready_stepshop", {"shopWeaponScrollList", "shopLeave", "shopWeaponTab"}},
        {"popup_option", {"opControlMouseGageBg", "opControlScrollFrame", "opConfirm", "opCancel", "opSoundBgmGageBg"}},
    };
    // Ties the table to the pack: a layout added there fails here until it gets a row.
    ASSERT_EQ(std::size(casos), pacote::nomes_dos_layouts().size());
    for (const auto& c : casos) {
        auto bytes = cliente.get(std::string("/static/v37/screens/") + c.layout + ".js");
        ASSERT_TRUE(bytes) << c.layout << ": " << bytes.error();
        // The view borrows the downloaded bytes without copying, so bytes must stay alive while
        // parse reads them.
        auto t = GuiTemplate::parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        ASSERT_TRUE(t) << c.layout << ": " << t.error();
        for (const char* n : c.nomes) EXPECT_TRUE(t->index.contains(n)) << c.layout << " sem " << n;
        std::size_t raizes = 0;
        for (const auto& w : t->widgets) {
            raizes += !w.parent;
            // Only a Static may have no piece: a holder of a text or an image.
            if (w.cls != WidgetClass::Static) {
                EXPECT_FALSE(w.shapes.empty()) << c.layout << " " << w.name;
            }
            // The right edge can be compared with the 1024 by 768 area directly because a widget's
            // position is not relative to its parent.
            EXPECT_LE(w.x + w.w, 1024.0f) << c.layout << " " << w.name;
            EXPECT_LE(w.y + w.h, 768.0f) << c.layout << " " << w.name;
            // A tiled background reaches the client as one stretched piece.
            if (w.cls == WidgetClass::Static) {
                EXPECT_LE(w.shapes.size(), 1u) << c.layout << " " << w.name;
            }
        }
        // ready_popup is expected to hold three separate trees; the other layouts hang from a
        // single root.
        EXPECT_EQ(raizes, std::string_view(c.layout) == "ready_popup" ? 3u : 1u) << c.layout;
        // A name repeats only under another parent ("ssPrevCaption" of two buttons), where
        // the parent's name tells them apart.
        std::set<std::pair<int, std::string>> chaves;
        // emplace reports false when the pair is already in the set. The key uses the parent's
        // index, with -1 for roots, so equal names under two different parents pass even if those
        // parents share a name.
        for (const auto& w : t->widgets)
            EXPECT_TRUE(chaves.emplace(w.parent ? static_cast<int>(*w.parent) : -1, w.name).second)
                << c.layout << ": " << w.name << " repetido";
    }
}

}  // namespace
