// The demo web lobby of the local service: a small stand-in of the service's lobby page on
// the local game server's WebSocket (ws or wss at "/ws" of the page's own host). It keeps
// what the launcher relies on: the storage keys it reads at a match hand-off, the match links
// to "/jogo", the "#loading" element, and the globals and functions that bring the page back
// after a match without a reload (S, NETC, ONLINE, PHASE, NEED_LOGIN, connect, showHome,
// showLobby, showRoom, save).

var LANG = "pt";
var S = loadState();
var NETC = null;
var ONLINE = false;
var PHASE = null;   // "partida" from a match link followed until the launcher brings the lobby back
var NEED_LOGIN = false;
var busy = false;
var waiters = [];   // {t, resolve}: the next message of type t resolves it
var OWNED = [];     // the logged-in account's items: a training match offers them to swap to

function loadState() {
  try {
    var s = JSON.parse(localStorage.getItem("kvweb_demo_state"));
    if (s && typeof s === "object") return { nick: s.nick || null, room: s.room || null };
  } catch (e) {}
  return { nick: null, room: null };
}

function save() {
  localStorage.setItem("kvweb_demo_state", JSON.stringify({ nick: S.nick, room: S.room }));
}

function randomId(bytes) {
  var a = new Uint8Array(bytes);
  crypto.getRandomValues(a);
  return Array.prototype.map.call(a, function (b) { return (b < 16 ? "0" : "") + b.toString(16); }).join("");
}

function waitFor(t) {
  return new Promise(function (resolve) { waiters.push({ t: t, resolve: resolve }); });
}

// The link to the game server. `send` takes objects; nothing is sent once it is closed.
function Conexao(url) {
  var self = this;
  this.open = true;
  this.ws = new WebSocket(url);
  this.queue = [];
  this.ws.onopen = function () {
    self.queue.forEach(function (m) { self.ws.send(m); });
    self.queue = [];
  };
  this.ws.onmessage = function (e) {
    var m;
    try { m = JSON.parse(e.data); } catch (x) { return; }
    if (self === NETC) receive(m);
  };
  this.ws.onclose = function () {
    self.open = false;
    if (self === NETC) {
      ONLINE = false;
      resolveAll("closed", null);
    }
  };
}
Conexao.prototype.send = function (m) {
  if (!this.open) return;
  var t = JSON.stringify(m);
  if (this.ws.readyState === WebSocket.OPEN) this.ws.send(t);
  else this.queue.push(t);
};
Conexao.prototype.close = function () {
  this.open = false;
  try { this.ws.close(); } catch (e) {}
};

function resolveAll(t, m) {
  var rest = [];
  waiters.forEach(function (w) {
    if (w.t === t || t === "closed") w.resolve(m);
    else rest.push(w);
  });
  waiters = rest;
}

function first(m) {
  var base = { nick: S.nick || "", plat: "pc", cross: false, dev: localStorage.getItem("kvweb_dev"), fp: "", sts: 1, bin: 1 };
  Object.keys(m).forEach(function (k) { base[k] = m[k]; });
  return base;
}

function receive(m) {
  if (!m || typeof m.t !== "string") return;
  if (m.t === "pg") { NETC.send({ t: "po", s: m.s === undefined ? null : m.s }); return; }
  if (m.t === "sts" && Array.isArray(m.l)) { m.l.forEach(receive); return; }
  if (m.acct && typeof m.acct === "object") takeAccount(m.acct);
  if (m.t === "welcome") {
    sessionStorage.setItem("kvweb_sid", m.sid);
    sessionStorage.setItem("kvweb_tok", m.tok);
    localStorage.setItem("kvweb_demo_tok", m.tok);
    S.room = m.room || null;
    save();
    ONLINE = true;
  } else if (m.t === "authfail") {
    sessionStorage.removeItem("kvweb_sid");
    sessionStorage.removeItem("kvweb_tok");
    localStorage.removeItem("kvweb_demo_tok");
  } else if (m.t === "rooms") {
    drawRooms(m.list || []);
  } else if (m.t === "room") {
    S.room = m.room;
    save();
    if (!document.getElementById("tela-sala").hidden) drawRoom();
  } else if (m.t === "start" && m.battle) {
    sessionStorage.setItem("kvweb_battle", JSON.stringify({ u: m.battle.u, k: m.battle.k }));
  } else if (m.t === "brq") {
    document.getElementById("aviso").textContent = "Na fila do Battle Royale: " + m.n + " de " + m.de + " jogadores";
  } else if (m.t === "error") {
    document.getElementById("aviso").textContent = m.text || "";
  } else if (m.t === "chat" && typeof m.text === "string" && m.text.indexOf("Código do app:") === 0) {
    document.getElementById("codigo").textContent = m.text;
  }
  resolveAll(m.t, m);
}

// The account the server sent (with "welcome" and every "acct"): its owned items go with the
// training link.
function takeAccount(a) {
  var owned = a.owned && typeof a.owned === "object" && !Array.isArray(a.owned) ? Object.keys(a.owned) : [];
  OWNED = owned.slice(0, 200);
  document.getElementById("treino").href = matchLink(false);
}

// Opens the link and logs in: the page's session resumed when it has one, else the account's
// token, else a guest for the nick. Resolves once the server answered (ONLINE tells how).
function connect() {
  if (NETC) NETC.close();
  ONLINE = false;
  NETC = new Conexao((location.protocol === "https:" ? "wss://" : "ws://") + location.host + "/ws");
  var sid = sessionStorage.getItem("kvweb_sid"), tok = sessionStorage.getItem("kvweb_tok");
  var stored = localStorage.getItem("kvweb_demo_tok");
  var guest = first({ t: "hello", login: "", pw: "" });
  if (sid && tok) NETC.send(first({ t: "resume", sid: sid, tok: tok }));
  else if (stored) NETC.send(first({ t: "hello", login: "", pw: "", tok: stored }));
  else NETC.send(guest);
  // "dup": the previous page's link may still be open on the server a moment after its
  // window closed; this page then goes on as a guest rather than waiting forever.
  return Promise.race([waitFor("welcome"), waitFor("authfail"), waitFor("dup")]).then(function (m) {
    if (m && (m.t === "authfail" || m.t === "dup")) {
      NETC.send(guest);
      return waitFor("welcome");
    }
  });
}

function login(nick) {
  S.nick = nick;
  S.room = null;
  save();
  ["kvweb_sid", "kvweb_tok"].forEach(function (k) { sessionStorage.removeItem(k); });
  localStorage.removeItem("kvweb_demo_tok");
  if (!localStorage.getItem("kvweb_dev")) localStorage.setItem("kvweb_dev", "d-" + randomId(8));
  localStorage.setItem("kvweb_edge", "wss://jogo.kv2.tarvix.test/ws");
  localStorage.setItem("kvweb_cross", "0");
  localStorage.setItem("kvweb_opts", JSON.stringify({ fov: 75, sens: 0.6 }));
  localStorage.setItem("kvweb_touch_v1", JSON.stringify({ sens: 1.2 }));
}

function logout() {
  S.nick = null;
  S.room = null;
  save();
  ["kvweb_sid", "kvweb_tok", "kvweb_battle"].forEach(function (k) { sessionStorage.removeItem(k); });
  localStorage.removeItem("kvweb_demo_tok");
  if (NETC) NETC.close();
  ONLINE = false;
  OWNED = [];
  document.getElementById("treino").href = matchLink(false);
}

function matchLink(online) {
  var room = S.room || {};
  var q = "map=" + encodeURIComponent(room.map || "arena") + "&mode=" + encodeURIComponent(room.mode || "dm");
  if (online) q += "&net=1&nick=" + encodeURIComponent(S.nick || "") + "&back=" + encodeURIComponent("/#room");
  else q = "map=arena&mode=dm" + (OWNED.length ? "&own=" + encodeURIComponent(OWNED.join(",")) : "") +
    "&back=" + encodeURIComponent("/");
  return "/jogo?" + q;
}

function show(id) {
  ["tela-inicio", "tela-lobby", "tela-sala"].forEach(function (x) {
    document.getElementById(x).hidden = x !== id;
  });
  document.getElementById("quem").textContent = S.nick ? S.nick + (ONLINE ? " (online)" : "") : "";
  document.getElementById("sair").hidden = !S.nick;
  document.getElementById("aviso").textContent = "";
  Array.prototype.forEach.call(document.querySelectorAll(".nick"), function (e) { e.textContent = S.nick || ""; });
}

function showHome() { show("tela-inicio"); return Promise.resolve(); }

function showLobby() {
  if (location.hash) history.replaceState(history.state, "", location.pathname + location.search);
  show("tela-lobby");
  if (ONLINE) NETC.send({ t: "rooms" });
  return Promise.resolve();
}

function drawRooms(list) {
  var ul = document.getElementById("salas");
  ul.textContent = "";
  list.forEach(function (r) {
    var li = document.createElement("li");
    li.textContent = "#" + r.id + " " + r.title + " — " + mapName(r.map) + " (" + modeName(r.mode) + ") " + r.players +
      " " + r.state + " ";
    var b = document.createElement("button");
    b.textContent = "Entrar";
    b.addEventListener("click", function () { NETC.send({ t: "join", id: r.id }); waitFor("room").then(showRoom); });
    li.appendChild(b);
    ul.appendChild(li);
  });
  document.getElementById("sem-salas").hidden = list.length > 0;
}

function drawRoom() {
  var r = S.room || {};
  document.getElementById("sala-titulo").textContent = r.title || "";
  document.getElementById("sala-info").textContent =
    "Mapa " + mapName(r.map || "") + " · " + modeName(r.mode || "") + " · " + (r.state || "");
  var ul = document.getElementById("membros");
  ul.textContent = "";
  (r.members || []).forEach(function (m) {
    var li = document.createElement("li");
    li.textContent = SIDES[m.team === 0 ? 0 : 1] + " " + m.nick + (m.ready ? " · pronto" : "") +
      (m.nick === r.host ? " · dono" : "");
    ul.appendChild(li);
  });
  document.getElementById("online").href = matchLink(true);
}

function showRoom() {
  drawRoom();
  if (location.hash !== "#room") history.replaceState(history.state, "", location.pathname + location.search + "#room");
  show("tela-sala");
  return Promise.resolve();
}

// ---- Modes and maps ----
// Every mode the game plays, each with the maps the content pack has for it and its goal and
// minutes ("/lobby/modos.json"); until that document comes, deathmatch on the arena.
// The names the player reads for the codes the server speaks, the same the game shows (the
// document also names the maps, the modes no room form offers and the two sides).
var MODES = [{ mode: "dm", nome: "Mata-Mata", kills: 60, time: 10, mapas: ["arena"] }];
var MAP_NAMES = { arena: "Arena de Treino" }, OTHER_MODES = {}, SIDES = ["RED", "BLUE"];

function modeOf(code) {
  return MODES.filter(function (m) { return m.mode === code; })[0] || MODES[0];
}

function modeName(code) {
  var m = MODES.filter(function (x) { return x.mode === code; })[0];
  return m ? m.nome : OTHER_MODES[code] || code;
}

function mapName(code) { return MAP_NAMES[code] || code; }

function fillMaps(wanted) {
  var sel = document.getElementById("mapa-sala");
  var mapas = modeOf(document.getElementById("modo-sala").value).mapas;
  sel.textContent = "";
  mapas.forEach(function (m) {
    var o = document.createElement("option");
    o.value = m;
    o.textContent = mapName(m);
    sel.appendChild(o);
  });
  if (wanted && mapas.indexOf(wanted) >= 0) sel.value = wanted;
}

function fillModes() {
  var sel = document.getElementById("modo-sala");
  sel.textContent = "";
  MODES.forEach(function (m) {
    var o = document.createElement("option");
    o.value = m.mode;
    o.textContent = m.nome;
    sel.appendChild(o);
  });
  fillMaps();
}

function loadModes() {
  return fetch("/lobby/modos.json", { cache: "no-store" })
    .then(function (r) { return r.ok ? r.json() : null; })
    .then(function (doc) {
      var lista = doc && Array.isArray(doc.modos) ? doc.modos.filter(function (m) {
        return m && typeof m.mode === "string" && Array.isArray(m.mapas) && m.mapas.length > 0;
      }) : [];
      if (lista.length) MODES = lista;
      if (doc && doc.nomes_dos_mapas && typeof doc.nomes_dos_mapas === "object") MAP_NAMES = doc.nomes_dos_mapas;
      if (doc && doc.outros_modos && typeof doc.outros_modos === "object") OTHER_MODES = doc.outros_modos;
      if (doc && Array.isArray(doc.lados) && doc.lados.length === 2) SIDES = doc.lados;
      fillModes();
    })
    .catch(function () { fillModes(); });
}

// A room of the mode and map chosen beside the button (or given), with the mode's goal and
// minutes: the round modes won at five rounds of three minutes, the escape mode at a goal no
// side reaches before the sides swap in round 2.
function createRoom(mode, map) {
  if (mode) {
    document.getElementById("modo-sala").value = modeOf(mode).mode;
    fillMaps(map);
  }
  var m = modeOf(document.getElementById("modo-sala").value);
  var mapa = document.getElementById("mapa-sala").value || m.mapas[0];
  var sala = { title: "Sala de " + S.nick, map: mapa, mode: m.mode, kills: m.kills, time: m.time };
  NETC.send({ t: "create", room: sala });
  return waitFor("room").then(showRoom);
}

// The host starts the room: the server hands every member its battle address and ticket,
// which the launcher reads from this page's storage when the match link is followed.
function startMatch() {
  if (handingOff()) return Promise.resolve();
  sessionStorage.removeItem("kvweb_battle");
  NETC.send({ t: "start" });
  return Promise.race([waitFor("start"), waitFor("error")]).then(function (m) {
    if (m && m.t === "start") document.getElementById("online").click();
  });
}

// The battle royale's queue: the server starts its match once the places are taken or its
// wait ran out (scripted players in the places left) and hands the battle address as a
// room's start does; the match link then opens the game on the royale's map.
var ROYALE_MAP = "Airbase";
function queueRoyale() {
  if (handingOff()) return Promise.resolve();
  sessionStorage.removeItem("kvweb_battle");
  NETC.send({ t: "brq" });
  document.getElementById("aviso").textContent = "Na fila do Battle Royale...";
  return Promise.race([waitFor("start"), waitFor("error")]).then(function (m) {
    if (!m || m.t !== "start") return;
    var a = document.getElementById("royale");
    a.href = "/jogo?map=" + encodeURIComponent(ROYALE_MAP) + "&mode=royale&net=1&nick=" + encodeURIComponent(S.nick || "") +
      "&back=" + encodeURIComponent("/");
    a.click();
  });
}

function leaveRoom() {
  if (NETC && ONLINE) NETC.send({ t: "leave" });
  S.room = null;
  save();
  sessionStorage.removeItem("kvweb_battle");
  return showLobby();
}

// While a match is handed to the game the page's link is closed and the match's ticket is in
// the game's hands: another queue or start would log in again as back from the match and
// take the player out of it. The press only says the match is on its way.
function handingOff() {
  if (PHASE !== "partida") return false;
  document.getElementById("aviso").textContent = "A partida está abrindo no jogo...";
  return true;
}

// The page fades to black on its way to a match; the launcher removes the fade (and clears
// PHASE) when the lobby comes back. In a plain browser the page simply moves on to the match page.
function fade() {
  PHASE = "partida";
  if (document.getElementById("fadeBlack")) return;
  var f = document.createElement("div");
  f.id = "fadeBlack";
  f.textContent = "Abrindo a partida...";
  document.body.appendChild(f);
  setTimeout(function () { if (!document.hidden && f.parentNode) f.remove(); }, 8000);
}

// Clicks the room's side button until the own entry is on `team` (0 or 1), three times at most.
function takeSide(team, tries) {
  var me = ownMember();
  if (!me || me.team === team || tries >= 3) return Promise.resolve();
  document.getElementById("lado").click();
  return waitFor("room").then(function () { return takeSide(team, (tries || 0) + 1); });
}

// Actions queued on the local service by a test: "treino", "online" (or "online:<mode>",
// "online:<mode>:<map>" and "online:<mode>:<map>:<team>", the side taken with the room's
// button), "royale" (the queue), or "ir:<address>"
// (the page goes there by script, with no user gesture).
function nextAction() {
  if (busy || document.hidden) return;
  busy = true;
  fetch("/lobby/acao", { cache: "no-store" })
    .then(function (r) { return r.ok ? r.text() : ""; })
    .then(function (a) {
      if (a === "treino") {
        document.getElementById("treino").click();
      } else if (a === "entrar-vazio") {
        // Entering with no nick: the page tells back the warning the player was shown.
        campoNick.value = "";
        document.getElementById("entrar").requestSubmit();
        fetch("/lobby/aviso?m=" + encodeURIComponent(campoNick.validationMessage), { cache: "no-store" })
          .catch(function () {});
      } else if (a === "comecar") {
        document.getElementById("comecar").click();
      } else if (a.indexOf("ir:") === 0) {
        location.href = a.slice(3);
      } else if (a === "royale") {
        if (handingOff()) return;
        if (!S.nick) login("Jogador");
        return (ONLINE ? Promise.resolve() : connect()).then(queueRoyale);
      } else if (a === "online" || a.indexOf("online:") === 0) {
        if (handingOff()) return;
        var pedido = a.split(":");
        if (!S.nick) login("Jogador");
        return (ONLINE ? Promise.resolve() : connect()).then(function () {
          return createRoom(pedido[1], pedido[2]);
        }).then(function () {
          return pedido[3] === undefined ? null : takeSide(Number(pedido[3]));
        }).then(function () {
          sessionStorage.removeItem("kvweb_battle");
          NETC.send({ t: "start" });
          return waitFor("start");
        }).then(function () {
          document.getElementById("online").click();
        });
      }
    })
    .catch(function () {})
    .then(function () { busy = false; });
}

document.addEventListener("visibilitychange", function () {
  fetch("/lobby/visivel?v=" + document.visibilityState, { cache: "no-store" }).catch(function () {});
});

// A browser's back button brings this page back from its cache, the match page left behind.
window.addEventListener("pageshow", function (e) {
  if (e.persisted) PHASE = null;
});

document.addEventListener("click", function (e) {
  var a = e.target.closest && e.target.closest("a.partida");
  if (a) fade();
});

document.getElementById("entrar").addEventListener("submit", function (e) {
  e.preventDefault();
  var nick = document.getElementById("nick").value.trim();
  if (!nick) return;
  login(nick);
  connect().then(showLobby);
});
// The browser's own warning for an empty field is in the system's language, not the page's.
var campoNick = document.getElementById("nick");
campoNick.addEventListener("invalid", function () { campoNick.setCustomValidity("Escreva um apelido para entrar."); });
campoNick.addEventListener("input", function () { campoNick.setCustomValidity(""); });
document.getElementById("modo-sala").addEventListener("change", function () { fillMaps(); });
document.getElementById("criar-sala").addEventListener("click", function () {
  if (handingOff()) return;
  (ONLINE ? Promise.resolve() : connect()).then(function () { return createRoom(); });
});
document.getElementById("fila-royale").addEventListener("click", function () {
  if (handingOff()) return;
  (ONLINE ? Promise.resolve() : connect()).then(queueRoyale);
});
document.getElementById("atualizar").addEventListener("click", function () { if (ONLINE) NETC.send({ t: "rooms" }); });
document.getElementById("pedir-codigo").addEventListener("click", function () {
  if (ONLINE) NETC.send({ t: "chat", text: "/app" });
});
// The own entry of the room shown; none outside one.
function ownMember() {
  return ((S.room || {}).members || []).filter(function (m) { return m.nick === S.nick; })[0];
}
document.getElementById("pronto").addEventListener("click", function () {
  var me = ownMember();
  NETC.send({ t: "set", ready: !(me && me.ready) });
});
// RED or BLUE: the scripted players take the other side (in the bomb mode, BLUE sees them
// carry and plant the bomb).
document.getElementById("lado").addEventListener("click", function () {
  var me = ownMember();
  NETC.send({ t: "set", team: me && me.team === 1 ? 0 : 1 });
});
document.getElementById("comecar").addEventListener("click", startMatch);
document.getElementById("sair-sala").addEventListener("click", leaveRoom);
document.getElementById("sair").addEventListener("click", function () { logout(); showHome(); });
document.getElementById("treino").href = matchLink(false);

// A server that never answers must not keep the page from showing and taking its actions.
Promise.race([Promise.all([loadModes(), S.nick ? connect() : Promise.resolve()]),
              new Promise(function (r) { setTimeout(r, 5000); })])
  .then(function () {
    if (!S.nick) return showHome();
    if (location.hash === "#room" && S.room) return showRoom();
    return showLobby();
  })
  .then(function () {
    document.getElementById("loading").style.display = "none";
    setInterval(nextAction, 500);
    nextAction();
  });
