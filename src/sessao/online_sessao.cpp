// The session's lifecycle: construction, the three ways in (account login, hand-off, server
// switch), the per-frame pump with its close rule and scheduled reconnects, the state frames'
// bookkeeping, the periodic reports and the room-creation message.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "sessao/online.hpp"
#include "sessao/online_interno.hpp"

namespace online {
namespace {

using Segundos = std::chrono::duration<float>;

constexpr float kReconnectDelay = 2;            // seconds after a close while playing
constexpr std::uint32_t kMaxReconnects = 8;
constexpr auto kResultLeave = std::chrono::seconds(36);
constexpr double kNoDirectMs = 86'400'000;      // a failed direct battle link blocks them a day
constexpr float kStateInterval = 0.05f;         // 20 state messages a second
constexpr float kInputInterval = 60;
constexpr float kMaxTimeLeft = 86'400;
constexpr std::size_t kSmallFile = 4096;
// The e-mail domain of the test accounts a registering test login makes.
constexpr std::string_view kTestMailDomain = "teste.tarvix.test";

// A clock set before the epoch reads as 0, so neither the stamps nor the nodir deadline go
// negative.
double wall_ms() {
    const auto since = lib::relogio()->parede().time_since_epoch();
    const double ms = std::chrono::duration<double, std::milli>(since).count();
    return ms > 0 ? ms : 0;
}

// A value that is not UTF-8 counts as unset: these values end up in JSON messages, and the JSON
// library throws when it has to write out invalid UTF-8.
std::optional<std::string> valid_env(std::string_view name) {
    auto v = lib::env::get(name);
    if (v && !lib::is_utf8(*v)) v.reset();
    return v;
}

// "nodir" holds the wall-clock ms until which direct battle links are skipped.
bool direct_blocked(const std::filesystem::path& dir) {
    // A missing file or one that holds no number blocks nothing; on_closed writes the deadline
    // after a direct link fails.
    const auto text = lib::read_file(dir / "nodir", kSmallFile);
    if (!text) return false;
    const auto until = lib::parse_u64(lib::trim(*text));
    return until && static_cast<double>(*until) > wall_ms();
}

float round_cm(float v) { return std::round(v * 100.0f) / 100.0f; }

constexpr float kUnstampedDelay = 0.1f;

// A state entry's place within every map's bounds and its angles and axes finite.
bool numbers_in_range(const net::StateEntry& e) {
    const auto within = [](float v, float max) { return v >= -max && v <= max; };   // NaN fails
    constexpr float kFinite = std::numeric_limits<float>::max();
    return within(e.x, kMaxCoord) && within(e.y, kMaxCoord) && within(e.z, kMaxCoord) && within(e.yaw, kFinite) &&
           within(e.pitch, kFinite) && within(e.a, kFinite) && within(e.b, kFinite);
}

// Seconds as a session time: beyond a float's range they saturate.
float session_seconds(double t) {
    // Converting a double outside float's range is undefined behaviour, hence the clamp before the
    // cast; NaN would pass through the clamp, so it is caught first.
    constexpr double kMax = std::numeric_limits<float>::max();
    if (std::isnan(t)) return 0;
    return static_cast<float>(std::clamp(t, -kMax, kMax));
}

}  // namespace

std::string_view state_name(ClientState s) {
    switch (s) {
    case ClientState::Connecting: return "Connecting";
    case ClientState::Lobby: return "Lobby";
    case ClientState::Room: return "Room";
    case ClientState::Starting: return "Starting";
    case ClientState::Loading: return "Loading";
    case ClientState::Playing: return "Playing";
    case ClientState::Fail: return "Fail";
    }
    return "?";
}

// ---- Construction and the ways in --------------------------------------------------------

OnlineSession OnlineSession::create(std::filesystem::path dir, Account account, net::Connection conn) {
    OnlineSession s;
    s.conn = std::move(conn);
    s.account = std::move(account);
    s.dir = std::move(dir);
    if (auto m = valid_env("KV_MODE"); m && partida::is_supported_mode(*m)) s.create_mode = *m;
    // Both clocks are read together because on_frame converts between them: a wall time of t0_ms +
    // 5000 is session time 5.
    s.clock = lib::relogio()->agora();
    s.t0_ms = wall_ms();
    return s;
}

// The environment's login is used when both KV_LOGIN and KV_PW are set; with one alone, the
// account's own token or the link code is sent.
lib::Json account_hello(const Account& account, const std::optional<std::string>& link_code) {
    const auto login = valid_env("KV_LOGIN");
    const auto pw = valid_env("KV_PW");
    if (login && pw) {
        lib::Json m = net::hello_message(*login, *pw, account.dev);
        if (valid_env("KV_REG")) {
            m["register"] = 1;
            m["email"] = fmt::format("{}@{}", *login, kTestMailDomain);
        }
        return m;
    }
    lib::Json m = net::hello_message(account.nick, "", account.dev);
    // The account is named by its token or its link code, never by the login.
    if (link_code) m["pair"] = *link_code;
    else m["tok"] = account.tok;
    // Set last so that it replaces whatever hello_message put there.
    m["login"] = "";
    return m;
}

OnlineSession connect_account(std::filesystem::path dir, Account account, std::optional<std::string> link_code) {
    // The hello takes its values from the account, so it has to be built before the account is
    // moved into the session.
    lib::Json hello = account_hello(account, link_code);
    net::Connection conn = net::connect(net::server_url(), std::move(hello));
    return OnlineSession::create(std::move(dir), std::move(account), std::move(conn));
}

OnlineSession start_from_launch(std::filesystem::path dir, const partida::LaunchParams& params, std::string nick) {
    const partida::ServerTarget target = params.server_target();
    net::cross_play.store(params.cross);

    std::string url = target.address;
    std::optional<std::string> fallback;
    if (auto direct = params.direct_url()) {
        if (direct_blocked(dir)) {
            net::direct_mode.store(false);
        } else {
            net::direct_mode.store(true);
            lib::log(fmt::format("net: partida direto {}", *direct));
            // The order matters: the ordinary address is moved into the fallback before url is
            // overwritten with the direct one.
            fallback = std::move(url);
            url = std::move(*direct);
        }
    } else {
        net::direct_mode.store(false);
    }

    net::Connection conn =
        net::connect(url, net::resume_message(params.sid, params.tok, nick, params.dev, target.ticket));
    OnlineSession s = OnlineSession::create(std::move(dir), Account{std::move(nick), params.tok, params.dev},
                                            std::move(conn));
    s.chara = params.page_param("chara").value_or("");
    if (auto parts = params.page_param("parts"))
        if (auto j = lib::parse_json(*parts)) s.parts = std::move(*j);
    s.sid = params.sid;
    // The fallback in on_closed is used only in this state; a direct link that fails in another
    // one does not switch to the ordinary address.
    s.state = ClientState::Starting;
    s.url = std::move(url);
    s.ticket = target.ticket;
    s.page_mode = params.page_param("mode").value_or("dm");
    s.fallback = std::move(fallback);
    return s;
}

// ---- Small operations -----------------------------------------------------------------------

float OnlineSession::elapsed() const {
    const float t = Segundos(lib::relogio()->agora() - clock).count();
    return t > 0 ? t : 0;
}

void OnlineSession::push_message(std::string text) {
    messages.emplace_back(std::move(text), lib::relogio()->agora());
    while (messages.size() > kMessageRing) messages.pop_front();
}

void OnlineSession::close() { conn.close(); }

void OnlineSession::back_to_lobby() {
    // Nobody of the match left behind reaches the next one, nor does any of its senders.
    players.clear();
    own_bots.clear();
    forget_senders();
    drop_room();
    ready = false;
    result.reset();
    conn.close();
    conn = net::connect(net::server_url(), net::resume_message(sid, account.tok, account.nick, account.dev, std::nullopt));
    state = ClientState::Connecting;
    fail_text.clear();
}

// The address and ticket are stored, not just used, because a scheduled reconnect in pump dials
// them again. Unlike back_to_lobby, this leaves the players and their samples in place.
void OnlineSession::switch_server(std::string new_url, std::optional<std::string> new_ticket) {
    url = std::move(new_url);
    ticket = std::move(new_ticket);
    conn.close();
    conn = net::connect(url, net::resume_message(sid, account.tok, account.nick, account.dev, ticket));
    state = ClientState::Starting;
    fail_text.clear();
}

lib::Json OnlineSession::create_room(std::string map) const {
    const std::string& c = create_mode;
    map = partida::room_map(c, std::move(map));
    const auto [kills, minutes] = partida::mode_defaults(c);
    lib::Json room = lib::Json::object();
    room["title"] = fmt::format("Sala de {}", account.nick);
    room["map"] = std::move(map);
    room["mode"] = c;
    room["kills"] = kills;
    room["time"] = minutes;
    lib::Json m = lib::Json::object();
    m["t"] = "create";
    m["room"] = std::move(room);
    return m;
}

// ---- Pump -------------------------------------------------------------------------------------

SessionAction OnlineSession::pump() {
    SessionAction pending;
    // A direct-battle fallback replaces `conn` inside the loop: draining goes on with the new
    // link. What a flood leaves beyond this frame's share waits for the next frame.
    std::size_t events = 0, bytes = 0;
    // Both limits are tested before an event is taken, so the last one may carry the byte count
    // past its bound; a single heavy event still gets through.
    while (events < kMaxPumpEvents && bytes < kMaxPumpBytes) {
        auto e = conn.try_recv();
        if (!e) break;
        ++events;
        bytes += e->weight;
        if (auto* m = std::get_if<net::NetEvent::Message>(&e->v)) {
            SessionAction a = route_message(std::move(m->value));
            // A later action replaces an earlier one from the same frame, while a message without
            // an action leaves it in place.
            if (!std::holds_alternative<std::monostate>(a)) pending = std::move(a);
        } else if (auto* f = std::get_if<net::NetEvent::Frame>(&e->v)) {
            on_frame(f->frame);
        } else if (auto* c = std::get_if<net::NetEvent::Closed>(&e->v)) {
            on_closed(std::move(c->reason));
        }
    }

    const float now = elapsed();
    // The retry count starts over only after a link has held for kStableLink. Resetting it on
    // connect would give a link that opens and drops at once endless retries.
    if (link_up_at && now - *link_up_at >= kStableLink) {
        link_up_at.reset();
        reconnects = 0;
    }
    if (reconnect_at && now >= *reconnect_at) {
        reconnect_at.reset();
        // This lets on_closed schedule a further try if the attempt fails, even when the state has
        // left Playing.
        reconnecting = true;
        // connect_account leaves url unset, so an empty one means the general server address.
        const std::string to = url.empty() ? net::server_url() : url;
        conn.close();
        conn = net::connect(to, net::resume_message(sid, account.tok, account.nick, account.dev, ticket));
    }
    if (state == ClientState::Playing) {
        const float left = end_at - now;   // an end that has no value counts as none
        time_left = std::isnan(left) ? kMaxTimeLeft : std::clamp(left, 0.0f, kMaxTimeLeft);
    }
    // A result held for 36 s wins over whatever action this frame's messages produced.
    if (result && lib::relogio()->agora() - result->arrived >= kResultLeave) return action::Leave{};
    return pending;
}

void OnlineSession::on_closed(std::string reason) {
    link_up_at.reset();
    // Taken out on the first close whatever the state, so the fallback is tried at most once and a
    // failure of that link takes the ordinary path below.
    const std::optional<std::string> fb = std::exchange(fallback, std::nullopt);
    if (fb && state == ClientState::Starting) {
        lib::log(fmt::format("net: direto falhou ({}), indo por {}", reason, *fb));
        // The deadline is written as plain digits because direct_blocked parses a whole number; a
        // failed write is ignored and leaves the direct link unblocked next time.
        if (!dir.empty())
            (void)lib::write_file_atomic(dir / "nodir", fmt::format("{:.0f}", wall_ms() + kNoDirectMs));
        net::direct_mode.store(false);
        switch_server(*fb, ticket);
        return;
    }
    // A retry needs a session id to resume and no result yet. The eighth close in a row still
    // schedules a try; the ninth, with reconnects at 8, ends in Fail.
    if ((state == ClientState::Playing || reconnecting) && !result && !sid.empty() && reconnects < kMaxReconnects) {
        ++reconnects;
        reconnecting = false;
        reconnect_at = elapsed() + kReconnectDelay;
        return;
    }
    // Given up: no attempt is under way any more, so the lost-link banner goes.
    reconnecting = false;
    // A session already in Fail keeps the text it has, so the close that follows does not cover
    // the reason given before.
    if (state != ClientState::Fail) {
        state = ClientState::Fail;
        fail_text = reason.empty() ? "Conexão encerrada." : leitura::cut_chars(std::move(reason), leitura::kNoticeChars);
    }
}

void OnlineSession::on_frame(const net::StateFrame& f) {
    // Stamped frames must be strictly newer than the last one taken from the same sender, which
    // drops duplicates and late arrivals; unstamped ones skip the check.
    if (f.time > 0) {
        auto it = last_sent.find(f.sender);
        if (it == last_sent.end()) {
            // A sender beyond the bound is not followed: its frames are dropped.
            if (last_sent.size() >= kMaxSenders) return;
            last_sent.emplace(f.sender, f.time);
        } else {
            if (it->second >= f.time) return;
            it->second = f.time;
        }
    }
    if (f.time > 0 && !f.sender.empty()) {
        // Without an arrival time from the link, the session clock is turned into wall
        // milliseconds so that it can be compared with the stamp.
        const double arrival = f.arrival > 0 ? f.arrival : t0_ms + static_cast<double>(elapsed()) * 1000;
        NetStat& st = netstat[f.sender];
        // The first frame has no gap to measure. Count, sum and squares are enough for mean and
        // spread: gaps of 40 and 60 give 100 and 5200, so a mean of 50 and a variance of 2600 -
        // 2500 = 100.
        if (st.last > 0) {
            const double gap = arrival - st.last;
            ++st.count;
            st.sum += gap;
            st.sum_sq += gap * gap;
            st.largest = std::max(st.largest, gap);
        }
        st.last = arrival;
        constexpr double kStatesPerSecond = 20;
        (void)delays[f.sender].observe(arrival, f.time, kStatesPerSecond);
        static const bool e2e = lib::env::get("KV_E2E").has_value();
        if (e2e) {
            std::fputs(fmt::format("e2e st {} {:.1f} {:.1f}\n", f.sender, arrival - f.time, arrival).c_str(), stdout);
            std::fflush(stdout);
        }
    }
    // A stamped frame plays at its sender's clock behind the estimated delay; a frame without
    // a stamp (or without a sender) plays now, a tenth of a second behind.
    float play = elapsed();
    float delay = kUnstampedDelay;
    if (f.time > 0 && !f.sender.empty()) {
        const auto est = delays.find(f.sender);
        // The offset moves the sender's stamp onto this machine's wall clock, then t0_ms makes it
        // session time: stamp 1000000, offset 250 and t0_ms 990000 give 10.25 s.
        const double play_ms = f.time + (est != delays.end() ? est->second.min_offset : 0);
        play = session_seconds((play_ms - t0_ms) / 1000);
        delay = est != delays.end() ? static_cast<float>(est->second.smoothed) : 0.12f;
    }
    for (const net::StateEntry& e : f.entries) {
        // send_state reports the own player and bots from here, so an echo of them must not create
        // a remote player. An entry with bad numbers is dropped alone; the rest of the frame still
        // counts.
        if (e.id.empty() || e.id == my_id || own_bots.contains(e.id) || !numbers_in_range(e)) continue;
        take_sample(e, play, delay);
    }
}

void OnlineSession::forget_senders() {
    // Stamps left here would make on_frame drop a sender whose clock now reads earlier, and old
    // arrival times would count the break between matches as a gap.
    last_sent.clear();
    delays.clear();
    netstat.clear();
}

void OnlineSession::take_sample(const net::StateEntry& e, float play, float delay) {
    auto it = players.find(e.id);
    // on_frame filters out the own id, hence the +1 in the check below: a room of 10 admits nine
    // others.
    if (it == players.end()) {
        // An unknown sender gets a record of its own only while the room has room for it.
        if (players.size() + 1 >= room_size()) {
            if (!players_full_logged) {
                players_full_logged = true;
                lib::log(fmt::format("online: sala cheia ({}), estados de {} ignorados", room_size(), e.id));
            }
            return;
        }
        RemotePlayer p;
        p.id = e.id;
        p.parts = nullptr;
        it = players.emplace(e.id, std::move(p)).first;
    }
    RemotePlayer& p = it->second;
    // A dead player takes no more samples, so late frames do not move the body; while
    // predicted_death is set they still come in.
    if (p.dead && p.predicted_death == 0) return;
    // A sample not later than the newest one held is stale (another sender's older copy).
    if (!p.samples.empty() && !(play > p.samples.back().time)) return;
    // Tested before visible is set below; after that, a return from hidden could no longer be
    // seen.
    if (!p.visible) p.pose_ready = false;
    p.samples.push_back({play, e});
    while (p.samples.size() > kMaxSamples) p.samples.pop_front();
    p.delay = delay;
    p.visible = true;
}

// ---- Reports ----------------------------------------------------------------------------------

void OnlineSession::send_state(std::array<float, 3> p, float yaw, float pitch, bool crouch, bool grounded, float a,
                               float b, bool run, const std::vector<net::StateEntry>& bots) {
    const float now = elapsed();
    pos = p;
    if (state != ClientState::Playing || result) return;
    if (now >= next_state) {
        // The schedule advances from its own last mark to hold 20 a second: due at 1.00 and sent
        // at 1.02, the next is due at 1.05. After a stall the mark jumps to now, so missed
        // messages are not sent in a burst.
        next_state = std::max(next_state + kStateInterval, now);
        const double stamp = std::floor(wall_ms());
        std::vector<net::StateEntry> entries;
        entries.reserve(bots.size() + 1);
        if (!dead) {
            net::StateEntry own;
            own.id = my_id;
            own.text = weapon;
            own.a = a;
            own.b = b;
            own.x = round_cm(p[0]);
            own.y = round_cm(p[1]);
            own.z = round_cm(p[2]);
            own.yaw = yaw;
            own.pitch = pitch;
            own.flag0 = crouch;
            own.flag1 = grounded;
            own.flag2 = run;
            entries.push_back(std::move(own));
        }
        entries.insert(entries.end(), bots.begin(), bots.end());
        if (!entries.empty()) conn.send_state(stamp, entries);
    }
    if (now >= next_inp) {
        next_inp = now + kInputInterval;
        // The count goes back to 0 after sending, so a report covers just the inputs since the
        // previous one; an interval without input sends nothing.
        if (inp_count != 0) {
            lib::Json m = lib::Json::object();
            m["t"] = "inp";
            m["tc"] = inp_count;
            m["kb"] = 0;
            m["ms"] = 0;
            conn.send_json(std::move(m));
            inp_count = 0;
        }
    }
}

}  // namespace online
