// The demo web lobby of the local service: a small stand-in of the service's lobby page
// with what the launcher relies on: the storage keys it reads at a match hand-off, the
// match links to "/jogo", the "#loading" element, and the globals and functions that bring
// the page back after a match without a reload (S, NETC, ONLINE, PHASE, NEED_LOGIN,
// connect, showHome, showLobby, showRoom, save).

var LANG = "pt";
var S = loadState();
var NETC = null;
var ONLINE = false;
var PHASE = null;
var NEED_LOGIN = false;
var busy = false;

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

// The online link: the local service has no lobby protocol yet, so the connection is a
// stand-in that keeps what the page sends.
function Conexao() { this.open = true; this.sent = []; }
Conexao.prototype.send = function (m) { if (this.open) this.sent.push(m); };
Conexao.prototype.close = function () { this.open = false; };

function connect() {
  return new Promise(function (resolve) {
    setTimeout(function () {
      if (NETC) NETC.close();
      NETC = new Conexao();
      ONLINE = !!S.nick;
      resolve();
    }, 30);
  });
}

function login(nick) {
  S.nick = nick;
  S.room = null;
  save();
  sessionStorage.setItem("kvweb_sid", "s-" + randomId(8));
  sessionStorage.setItem("kvweb_tok", randomId(16));
  if (!localStorage.getItem("kvweb_dev")) localStorage.setItem("kvweb_dev", "d-" + randomId(8));
  localStorage.setItem("kvweb_edge", "wss://jogo.tarvix.test/ws");
  localStorage.setItem("kvweb_cross", "0");
  localStorage.setItem("kvweb_opts", JSON.stringify({ fov: 75, sens: 0.6 }));
  localStorage.setItem("kvweb_touch_v1", JSON.stringify({ sens: 1.2 }));
}

function logout() {
  S.nick = null;
  S.room = null;
  save();
  ["kvweb_sid", "kvweb_tok", "kvweb_battle"].forEach(function (k) { sessionStorage.removeItem(k); });
  if (NETC) NETC.close();
  ONLINE = false;
}

function matchLink(online) {
  var q = "map=arena&mode=dm";
  if (online) q += "&net=1&nick=" + encodeURIComponent(S.nick || "") + "&back=" + encodeURIComponent("/#room");
  else q += "&back=" + encodeURIComponent("/");
  return "/jogo?" + q;
}

function show(id) {
  ["tela-inicio", "tela-lobby", "tela-sala"].forEach(function (x) {
    document.getElementById(x).hidden = x !== id;
  });
  document.getElementById("quem").textContent = S.nick ? S.nick + (ONLINE ? " (online)" : "") : "";
  document.getElementById("sair").hidden = !S.nick;
  Array.prototype.forEach.call(document.querySelectorAll(".nick"), function (e) { e.textContent = S.nick || ""; });
}

function showHome() { show("tela-inicio"); return Promise.resolve(); }

function showLobby() {
  if (location.hash) history.replaceState(history.state, "", location.pathname + location.search);
  show("tela-lobby");
  return Promise.resolve();
}

function showRoom() {
  document.getElementById("sala-titulo").textContent = S.room ? S.room.title : "";
  document.getElementById("online").href = matchLink(true);
  if (location.hash !== "#room") history.replaceState(history.state, "", location.pathname + location.search + "#room");
  show("tela-sala");
  return Promise.resolve();
}

function createRoom() {
  S.room = { id: 1 + Math.floor(Math.random() * 900), title: "Sala de " + S.nick, map: "arena", mode: "dm" };
  save();
  if (NETC) NETC.send({ t: "create", room: S.room });
  sessionStorage.setItem("kvweb_battle", JSON.stringify({ u: "wss://jogo.tarvix.test/b1", k: "bilhete-" + randomId(6) }));
  return showRoom();
}

function leaveRoom() {
  if (NETC && ONLINE) NETC.send({ t: "leave" });
  S.room = null;
  save();
  sessionStorage.removeItem("kvweb_battle");
  return showLobby();
}

// The page fades to black on its way to a match; the launcher removes the fade when the
// lobby comes back. In a plain browser the page simply moves on to the match page.
function fade() {
  if (document.getElementById("fadeBlack")) return;
  var f = document.createElement("div");
  f.id = "fadeBlack";
  document.body.appendChild(f);
  setTimeout(function () { if (!document.hidden && f.parentNode) f.remove(); }, 8000);
}

// Actions queued on the local service by a test: "treino", "online", or "ir:<address>"
// (the page goes there by script, with no user gesture).
function nextAction() {
  if (busy || document.hidden) return;
  busy = true;
  fetch("/lobby/acao", { cache: "no-store" })
    .then(function (r) { return r.ok ? r.text() : ""; })
    .then(function (a) {
      if (a === "treino") {
        document.getElementById("treino").click();
      } else if (a.indexOf("ir:") === 0) {
        location.href = a.slice(3);
      } else if (a === "online") {
        if (!S.nick) login("Jogador");
        return (ONLINE ? Promise.resolve() : connect()).then(createRoom).then(function () {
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
document.getElementById("criar-sala").addEventListener("click", function () {
  (ONLINE ? Promise.resolve() : connect()).then(createRoom);
});
document.getElementById("sair-sala").addEventListener("click", leaveRoom);
document.getElementById("sair").addEventListener("click", function () { logout(); showHome(); });
document.getElementById("treino").href = matchLink(false);

(S.nick ? connect() : Promise.resolve())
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
