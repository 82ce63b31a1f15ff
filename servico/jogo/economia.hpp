// Inside the game server: the account economy. What the shop sells, read from the same goods
// document the content pack serves, and each account's wallet: gold and cash, owned items
// with their expiry, days bought and stored, the item equipped per category, and the recent
// requests answered (a request repeated with the same "req" is answered again, never applied
// twice). Kept per account for the service's life. Every member runs under the server's mutex.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace jogo {

// A new account's balance: enough for a few rentals or one permanent weapon.
inline constexpr std::int64_t kOuroInicial = 30000;
inline constexpr std::int64_t kCashInicial = 1500;
// Requests remembered per account for answering a repeated "req".
inline constexpr std::size_t kRespostasLembradas = 64;
// Days one purchase or activation may add (the shop's longest option is a few hundred).
inline constexpr std::int64_t kMaxDias = 36500;

// What the goods document offers.
struct Loja {
    struct Opcao {                         // one purchase option of an item
        std::int64_t item = 0, dias = 0, gold = 0, cash = 0;
    };
    struct Pacote {                        // a set
        std::vector<std::pair<std::int64_t, std::int64_t>> itens;   // (item, days)
        std::int64_t gold = 0, cash = 0;
    };
    std::map<std::int64_t, Opcao> opcoes;            // by goods id
    std::map<std::int64_t, std::string> categorias;  // item id -> "1".."5", "red", "blue", part category
    std::map<std::string, Pacote, std::less<>> pacotes;   // by set key

    // The goods document's text; anything unreadable in it is left out (an empty shop for
    // a document that does not parse).
    static Loja ler(std::string_view documento);
    // The item's category: the document's, else a weapon's slot digit from its id; empty for
    // anything else.
    std::string categoria(std::int64_t item) const;
};

// The items every account owns for good from the start: the default weapons and the two
// team characters.
std::map<std::int64_t, std::int64_t> itens_iniciais();
// Those of them in use from the start, a weapon a slot: the kit a new account plays with is
// the one its inventory shows.
std::map<std::string, std::int64_t> equipados_iniciais();

struct Carteira {
    std::int64_t gold = kOuroInicial, cash = kCashInicial;
    std::map<std::int64_t, std::int64_t> possuidos = itens_iniciais();   // item -> expiry (Unix s), 0 for good
    std::map<std::int64_t, std::int64_t> guardados;   // item -> days bought, not started
    std::map<std::string, std::int64_t> equipados = equipados_iniciais();   // category -> item
    struct Resposta {
        std::string sid;
        std::uint64_t req = 0;
        std::string erro;                  // the refusal, empty when it was done
    };
    std::deque<Resposta> respostas;        // newest last
};

// A match reward: `dias` days of the item (0 for good), started at once or stored while a
// bought time still runs.
void premiar(Carteira& c, std::int64_t item, std::int64_t dias);

// The account key of an item: its code for the few items the service names by code ("m4a1"),
// else its decimal id.
std::string chave_do_item(std::int64_t item);
// An item a client names by code or by decimal id; none for anything else.
std::optional<std::int64_t> item_por_texto(std::string_view texto);

}  // namespace jogo
