/*
 * Answers a browser with one constant HTML page whose script then does the administration work
 * from the browser. The script posts each command to "/ui/" with an action field; because the
 * action is not empty, such a request goes to the command handler and not back here. The errorCode
 * of the XML answer decides whether the script shows data or turns the code into a sentence. After
 * a login it asks for server information, clients and rooms, one after the other, every 3 seconds.
 * No value is filled in on the server, so every request gets the same text.
 */
#include "admin/AdminPage.h"

namespace parlo::admin {

namespace {

// The raw string ends at the first `)PAGE"`, so the page must not contain that sequence; quotes
// and backslashes inside need no escaping. Names and messages from the server reach the page
// through textContent or dataset, so a nickname such as "<b>x" shows as typed. Keep it so in new
// code: the content policy allows inline script and would not stop markup built from such a value.
// REFUSALS must follow the status codes of the server, and querySelector relies on the names of
// its XML elements and attributes; a code not in the table is shown as its number.
const char* const kPage = R"PAGE(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Parlo administration</title>
<style>
  body { font-family: system-ui, sans-serif; margin: 0; background: #f4f5f7; color: #222; }
  header { background: #243447; color: #fff; padding: 0.8em 1.2em; display: flex; justify-content: space-between; align-items: center; gap: 1em; }
  header h1 { font-size: 1.2em; margin: 0; }
  main { padding: 1em 1.2em; max-width: 70em; }
  section { background: #fff; border: 1px solid #d8dbe0; border-radius: 6px; padding: 1em; margin-bottom: 1em; }
  h2 { font-size: 1em; margin: 0 0 0.6em 0; }
  h3 { font-size: 0.95em; margin: 0.8em 0 0.3em 0; }
  table { border-collapse: collapse; width: 100%; }
  th, td { text-align: left; padding: 0.3em 0.5em; border-bottom: 1px solid #eee; font-size: 0.92em; }
  th { color: #555; font-weight: 600; }
  input, select { padding: 0.3em; }
  button { padding: 0.35em 0.8em; cursor: pointer; }
  #status { min-height: 1.4em; margin-bottom: 0.8em; }
  #status.error { color: #b00020; }
  #status.ok { color: #1b6e20; }
  .hidden { display: none; }
  .muted { color: #888; }
  form.ban, #broadcastForm { display: flex; gap: 0.4em; flex-wrap: wrap; align-items: center; }
  #message { flex: 1; min-width: 14em; }
  dialog { border: 1px solid #d8dbe0; border-radius: 6px; padding: 1.2em; max-width: 28em; }
  dialog::backdrop { background: rgba(0, 0, 0, 0.35); }
  dialog menu { display: flex; gap: 0.5em; justify-content: flex-end; padding: 0; margin: 1em 0 0 0; }
  button.danger { background: #b00020; color: #fff; border: 1px solid #8a0019; border-radius: 3px; }
</style>
</head>
<body>
<header>
  <h1>Parlo administration</h1>
  <span><span id="who"></span> <button id="logout" type="button" class="hidden">Log out</button></span>
</header>
<main>
  <div id="status" role="status"></div>

  <section id="loginPanel">
    <h2>Log in</h2>
    <form id="loginForm">
      <label>User <input id="user" name="user" autocomplete="username" required></label>
      <label>Password <input id="password" name="password" type="password" autocomplete="current-password" required></label>
      <button id="login" type="submit">Log in</button>
    </form>
  </section>

  <div id="adminPanel" class="hidden">
    <section>
      <h2>Server</h2>
      <table><tbody id="info"></tbody></table>
      <p>
        <button id="restartSocket" type="button">Restart socket server</button>
        <button id="restartHttp" type="button">Restart HTTP server</button>
      </p>
    </section>
    <section>
      <h2>Message to the clients</h2>
      <form id="broadcastForm">
        <label>To
          <select id="audience" name="who">
            <option value="all">everybody</option>
            <option value="domain">the domain</option>
            <option value="room">the room</option>
            <option value="user">the user</option>
          </select>
        </label>
        <input id="sendTo" name="sendTo" placeholder="Name" disabled>
        <input id="message" name="msg" placeholder="Message" required>
        <button id="send" type="submit">Send</button>
      </form>
    </section>
    <section>
      <h2>Connected clients (<span id="clientCount">0</span>)</h2>
      <table>
        <thead><tr><th>Since</th><th>Host</th><th>Nickname</th><th>Domain</th><th>Room</th><th>Ban</th></tr></thead>
        <tbody id="clients"></tbody>
      </table>
    </section>
    <section>
      <h2>Rooms</h2>
      <div id="rooms"></div>
    </section>
  </div>

  <dialog id="confirm">
    <p id="confirmText"></p>
    <menu>
      <button id="confirmNo" type="button">Cancel</button>
      <button id="confirmYes" type="button" class="danger"></button>
    </menu>
  </dialog>
</main>
<script>
"use strict";
const REFUSALS = {
  "-1": "The server does not know this command.",
  "-4": "This address may not use the administration server.",
  "-27": "Login refused: wrong user or password (7 characters or more), or too many attempts from this address.",
  "-270": "You are not logged in, or the session ended after 20 seconds without a request. Please log in.",
  "-271": "The server could not start a session.",
  "-272": "The server refused a command that came from another site.",
  "1010": "Choose who receives the message.",
  "1011": "Name the domain, room or user the message is for.",
  "1012": "Write the message first."
};
const INFO_LABELS = {
  clientCount: "Socket connections", thread: "Connection threads", memory: "Memory (KiB)",
  productName: "Product", fileVersion: "Version", protocolVersion: "Protocol version",
  serverDate: "Server date", serverTime: "Server time", startServerDate: "Socket server started on",
  startServerTime: "Socket server started at", maxMsgLength: "Longest message (KiB)"
};
let refreshTimer = null;
let shownClients = "";

function $(id) { return document.getElementById(id); }

function say(text, isError) {
  const s = $("status");
  s.textContent = text;
  s.className = isError ? "error" : "ok";
}

// Sends one command; resolves with the answer's document, or rejects with
// the refusal in words.
async function command(action, fields) {
  const body = new URLSearchParams(Object.assign({ action: action, sid: String(Date.now()) }, fields || {}));
  let response;
  try {
    response = await fetch("/ui/", { method: "POST", body: body, credentials: "same-origin", cache: "no-store" });
  } catch (e) {
    throw new Error("The administration server cannot be reached.");
  }
  const text = await response.text();
  if (!text) throw new Error("The command failed on the server (see its error log).");
  const doc = new DOMParser().parseFromString(text, "text/xml");
  const status = doc.querySelector("status");
  const code = status ? status.getAttribute("errorCode") : null;
  if (code !== "0") {
    const err = new Error(REFUSALS[code] || ("The server refused the command (code " + code + ")."));
    err.code = code;
    throw err;
  }
  return doc;
}

// Asks before a command that cannot be undone; resolves true to go on.
function confirmFirst(question, verb) {
  const dialog = $("confirm");
  $("confirmText").textContent = question;
  $("confirmYes").textContent = verb;
  return new Promise((resolve) => {
    const done = (answer) => {
      $("confirmYes").onclick = $("confirmNo").onclick = dialog.oncancel = null;
      dialog.close();
      resolve(answer);
    };
    $("confirmYes").onclick = () => done(true);
    $("confirmNo").onclick = () => done(false);
    dialog.oncancel = (ev) => { ev.preventDefault(); done(false); };
    dialog.showModal();
    $("confirmNo").focus();
  });
}

function showLoggedIn(loggedIn) {
  $("loginPanel").classList.toggle("hidden", loggedIn);
  $("adminPanel").classList.toggle("hidden", !loggedIn);
  $("logout").classList.toggle("hidden", !loggedIn);
  if (!loggedIn) { $("who").textContent = ""; shownClients = ""; }
  if (refreshTimer) { clearInterval(refreshTimer); refreshTimer = null; }
  if (loggedIn) refreshTimer = setInterval(refresh, 3000);
}

function handleFailure(e) {
  say(e.message, true);
  if (e.code === "-270" || e.code === "-271") showLoggedIn(false);
}

function cell(row, text) {
  const td = document.createElement("td");
  td.textContent = text;
  row.appendChild(td);
  return td;
}

function showInfo(doc) {
  const data = doc.querySelector("data");
  const tbody = $("info");
  tbody.replaceChildren();
  for (const attr of Array.from(data.attributes)) {
    const tr = document.createElement("tr");
    const th = document.createElement("th");
    th.textContent = INFO_LABELS[attr.name] || attr.name;
    tr.appendChild(th);
    const td = cell(tr, attr.value);
    td.id = "info-" + attr.name;
    tbody.appendChild(tr);
  }
}

function banForm(nick) {
  const form = document.createElement("form");
  form.className = "ban";
  form.dataset.nick = nick;
  const reason = document.createElement("input");
  reason.name = "msg";
  reason.placeholder = "Reason";
  const button = document.createElement("button");
  button.type = "submit";
  button.textContent = "Ban";
  form.append(reason, button);
  form.addEventListener("submit", (ev) => { ev.preventDefault(); ban(nick, reason.value); });
  return form;
}

function showClients(doc) {
  const clients = Array.from(doc.querySelectorAll("client"));
  $("clientCount").textContent = String(clients.length);
  // The same clients keep their rows, so that a reason being typed stays.
  const key = clients.map((c) => c.outerHTML).join("");
  if (key === shownClients) return;
  shownClients = key;
  const tbody = $("clients");
  tbody.replaceChildren();
  for (const c of clients) {
    const tr = document.createElement("tr");
    const nick = c.getAttribute("nickName");
    cell(tr, c.getAttribute("connectTime"));
    cell(tr, c.getAttribute("host"));
    cell(tr, nick);
    cell(tr, c.getAttribute("domain"));
    cell(tr, c.getAttribute("room"));
    const td = document.createElement("td");
    if (nick && c.getAttribute("isAdmin") !== "True") {
      td.appendChild(banForm(nick));
    } else {
      td.textContent = nick ? "administrator" : "not logged in";
      td.className = "muted";
    }
    tr.appendChild(td);
    tbody.appendChild(tr);
  }
}

function showRooms(doc) {
  const box = $("rooms");
  box.replaceChildren();
  for (const d of Array.from(doc.querySelectorAll("domain"))) {
    const name = d.getAttribute("name");
    const h = document.createElement("h3");
    h.textContent = name + " (" + d.getAttribute("roomCount") + " rooms)";
    const table = document.createElement("table");
    table.className = "rooms";
    table.dataset.domain = name;
    const head = table.createTHead().insertRow();
    for (const t of ["Room", "Members", "Private"]) { const th = document.createElement("th"); th.textContent = t; head.appendChild(th); }
    const body = table.createTBody();
    for (const r of Array.from(d.querySelectorAll("room"))) {
      const tr = body.insertRow();
      tr.dataset.room = r.getAttribute("name");
      cell(tr, r.getAttribute("name"));
      cell(tr, r.getAttribute("members")).className = "members";
      cell(tr, r.getAttribute("isPrivate") === "True" ? "yes" : "no");
    }
    if (!body.rows.length) cell(body.insertRow(), "no rooms").className = "muted";
    box.append(h, table);
  }
}

async function refresh() {
  try {
    showInfo(await command("serverinfo"));
    showClients(await command("clientlist"));
    showRooms(await command("roomlist"));
  } catch (e) {
    handleFailure(e);
  }
}

async function ban(nick, reason) {
  if (!(await confirmFirst("Ban " + nick + "? The client is disconnected and its address refused until the socket server starts again.", "Ban " + nick))) {
    say("Nobody was banned.", false);
    return;
  }
  try {
    await command("ban", { nickName: nick, msg: reason });
    say("Banned " + nick + ".", false);
    await refresh();
  } catch (e) {
    handleFailure(e);
  }
}

async function restart(action, name) {
  if (!(await confirmFirst("Restart the " + name + "? Its clients are disconnected.", "Restart"))) {
    say("The " + name + " was not restarted.", false);
    return;
  }
  say("Restarting the " + name + "...", false);
  try {
    await command(action);
    say("The " + name + " has restarted and read its configuration again.", false);
    await refresh();
  } catch (e) {
    handleFailure(e);
  }
}

$("loginForm").addEventListener("submit", async (ev) => {
  ev.preventDefault();
  try {
    await command("login", { user: $("user").value, password: $("password").value });
    $("password").value = "";
    $("who").textContent = "Logged in as " + $("user").value;
    say("Logged in.", false);
    showLoggedIn(true);
    await refresh();
  } catch (e) {
    handleFailure(e);
  }
});
$("logout").addEventListener("click", async () => {
  try {
    await command("logout");
    showLoggedIn(false);
    say("Logged out.", false);
  } catch (e) {
    handleFailure(e);
  }
});
$("audience").addEventListener("change", () => {
  const all = $("audience").value === "all";
  $("sendTo").disabled = all;
  $("sendTo").required = !all;
  if (all) $("sendTo").value = "";
});
$("broadcastForm").addEventListener("submit", async (ev) => {
  ev.preventDefault();
  try {
    const doc = await command("adminmsg", { who: $("audience").value, sendTo: $("sendTo").value, msg: $("message").value });
    const n = doc.querySelector("data").getAttribute("recipients");
    say("Message sent to " + n + (n === "1" ? " client." : " clients."), false);
    $("message").value = "";
  } catch (e) {
    handleFailure(e);
  }
});
$("restartSocket").addEventListener("click", () => restart("restartsocket", "socket server"));
$("restartHttp").addEventListener("click", () => restart("restarthttp", "HTTP server"));
</script>
</body>
</html>
)PAGE";

}  // namespace

// Needs no login: the page starts with the login panel shown and the rest hidden, and holds no
// server data until a command succeeds. A reload therefore shows the login form again, even while
// the session cookie is still good. The headers are appended and not assigned, because the caller
// may already have put the Set-Cookie of a new session into the same answer, and the login that
// follows needs that cookie. The status is left as it came. The script posts to the absolute path
// "/ui/", so the page works the same when opened as "/ui".
void adminPage(http::HttpAnswer& answer) {
  // The character set here agrees with the meta element in the page and takes precedence over it,
  // so change both together. The type must be HTML for the script to run at all. The forms depend
  // on that script: its submit handlers call preventDefault and send the fields with fetch in a
  // POST body. Without them the login form, which names no method, would be submitted by the
  // browser as a GET, with the password in the address.
  answer.contentType = "text/html; charset=utf-8";
  // The assignment takes the text up to its first zero byte, so the page must not hold one. The 3
  // second refresh in this text works together with the 20 second session timeout: each command
  // renews the idle time, so the session lasts while the timer runs. When serverinfo is refused
  // with -270, refresh skips clientlist and roomlist, and handleFailure stops the timer and shows
  // the login panel. That also empties shownClients, so the next login builds the client rows
  // afresh; otherwise an unchanged client list leaves the rows, and a half-typed ban reason,
  // alone.
  answer.body = kPage;
  // Only the page's own inline style and script, and requests to this server.
  answer.headers.emplace_back("Content-Security-Policy",
                              "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
                              "connect-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'");
  // Says the same as frame-ancestors 'none' above, for browsers that do not know that directive;
  // those that do follow the policy and ignore this header. Change the two together, or browsers
  // will differ on whether the page may be framed. Inside a frame of another site, a click meant
  // for something else could land on a ban or restart button, and the question asked in the dialog
  // could be clicked through in the same way.
  answer.headers.emplace_back("X-Frame-Options", "DENY");
  // Keeps the browser from storing the page, so a reload fetches the text this server holds now.
  // An old copy could run a script whose commands or refusal codes no longer fit the server. The
  // answer may also carry the cookie of a session just started, which does not belong in a cache.
  // This covers the page only: the script asks for no-store itself on each fetch of a command.
  answer.headers.emplace_back("Cache-Control", "no-store");
}

}  // namespace parlo::admin
