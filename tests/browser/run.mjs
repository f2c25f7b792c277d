// Browser test: Ruffle in headless Chromium runs the project's Flash client,
// whose XMLSocket reaches the server's WebSocket endpoint directly (Ruffle's
// socketProxy names the server itself). A plain TCP client in the same room
// checks what the Flash client does.
//
//   node run.mjs --server build/parlo-basic --swf build/parlo-flash-client.swf
// Exit status: 0 passed, 1 failed, 77 skipped (Chromium cannot start here).
import { spawn } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

import { commandLine, freePort, log, waitForPort as waitForPortUntil } from "./support.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const args = commandLine();
const serverPath = path.resolve(args.server ?? "build/parlo-basic");
const swfPath = path.resolve(args.swf ?? "build/parlo-flash-client.swf");
const chromiumPath = args.chromium ?? process.env.CHROMIUM ?? "/usr/bin/chromium";
const ruffleDir = path.join(here, "node_modules", "@ruffle-rs", "ruffle");
const deadline = Date.now() + 90_000;

// A TCP client of the XML socket protocol: NUL-framed messages.
class TcpClient {
  constructor(port) {
    this.messages = [];
    this.waiters = [];
    this.buffer = "";
    this.socket = net.connect(port, "127.0.0.1");
    this.socket.setEncoding("utf8");
    this.socket.on("data", (d) => {
      this.buffer += d;
      let nul;
      while ((nul = this.buffer.indexOf("\0")) >= 0) {
        const m = this.buffer.slice(0, nul).replace(/^\r\n/, "");
        this.buffer = this.buffer.slice(nul + 1);
        log("tcp <<", m);
        this.messages.push(m);
      }
      this.waiters = this.waiters.filter((w) => !w());
    });
  }
  connected() { return new Promise((resolve, reject) => { this.socket.once("connect", resolve); this.socket.once("error", reject); }); }
  send(body) { log("tcp >>", body); this.socket.write(`<protocol>${body}</protocol>\0`); }
  // The first message (not taken yet) that contains `needle`.
  waitFor(needle, what) {
    return new Promise((resolve, reject) => {
      const check = () => {
        const i = this.messages.findIndex((m) => m.includes(needle));
        if (i < 0) return false;
        resolve(this.messages.splice(0, i + 1)[i]);
        return true;
      };
      if (check()) return;
      this.waiters.push(check);
      setTimeout(() => reject(new Error(`timed out waiting for ${what}: ${needle}`)), Math.max(deadline - Date.now(), 0));
    });
  }
  close() { this.socket.destroy(); }
}

const waitForPort = (port) => waitForPortUntil(port, deadline);

function page(port) {
  return `<!doctype html><html><head><meta charset="utf-8"><title>Parlo Flash client</title>
<script>
  window.RufflePlayer = window.RufflePlayer || {};
  window.RufflePlayer.config = {
    // The Flash client asks for 127.0.0.1:${port}; Ruffle opens a WebSocket
    // to the proxyUrl instead, which is the server itself.
    socketProxy: [{ host: "127.0.0.1", port: ${port}, proxyUrl: "ws://127.0.0.1:${port}/" }],
    autoplay: "on", unmuteOverlay: "hidden", splashScreen: false, logLevel: "info",
    warnOnUnsupportedContent: false, allowScriptAccess: false,
  };
</script>
<script src="/ruffle/ruffle.js"></script></head>
<body><div id="stage"></div><script>
  const player = window.RufflePlayer.newest().createPlayer();
  player.style.width = "320px"; player.style.height = "240px";
  document.getElementById("stage").appendChild(player);
  const api = typeof player.ruffle === "function" ? player.ruffle() : player;
  api.load({ url: "/client.swf", parameters: "host=127.0.0.1&port=${port}&nick=flashy" });
</script></body></html>`;
}

function startWebServer(port) {
  const types = { ".js": "text/javascript", ".wasm": "application/wasm", ".swf": "application/x-shockwave-flash", ".map": "application/json" };
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, "http://x");
    let file = null;
    if (url.pathname === "/") {
      res.writeHead(200, { "Content-Type": "text/html" });
      return res.end(page(port));
    }
    if (url.pathname === "/client.swf") file = swfPath;
    else if (url.pathname.startsWith("/ruffle/")) {
      const name = path.basename(url.pathname);
      file = path.join(ruffleDir, name);
    }
    if (!file || !fs.existsSync(file)) { res.writeHead(404); return res.end(); }
    res.writeHead(200, { "Content-Type": types[path.extname(file)] ?? "application/octet-stream" });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

async function main() {
  for (const [what, p] of [["server", serverPath], ["swf", swfPath], ["ruffle", ruffleDir]])
    if (!fs.existsSync(p)) throw new Error(`missing ${what}: ${p}`);

  let browser;
  try {
    browser = await chromium.launch({ executablePath: chromiumPath, headless: true, args: ["--no-sandbox"] });
  } catch (e) {
    console.log(`SKIP: Chromium cannot start here (${e.message.split("\n")[0]})`);
    return 77;
  }

  const home = fs.mkdtempSync(path.join(os.tmpdir(), "parlo-browser-"));
  const port = await freePort();
  fs.mkdirSync(path.join(home, "logs"));
  fs.writeFileSync(path.join(home, "Parlo.config"), `<configServer>
  <logging isLogging="true" isLoggingError="true" isLoggingMsg="true"/>
  <news active="false"/>
  <socket-server id="browser-test" loginTimeOut="60" userIdleTime="600" maxMsgLength="64">
    <connections><connection ip="127.0.0.1" port="${port}"/></connections>
    <domains>
      <domain name="demo" password="demo" maxRooms="10" maxVariables="5">
        <room name="lobby" password=""><variable name="topic">Welcome</variable></room>
      </domain>
    </domains>
  </socket-server>
</configServer>
`);
  const server = spawn(serverPath, ["--home", home], { stdio: ["ignore", "ignore", "inherit"] });
  let web, tcp, failed = null;
  const consoleLines = [];
  try {
    await waitForPort(port);
    web = await startWebServer(port);
    tcp = new TcpClient(port);
    await tcp.connected();
    tcp.send('<login nickName="tcpwatch" domainName="demo" domainPassword="demo" sid="1"/>');
    await tcp.waitFor('action="login"', "the TCP client's login");
    tcp.send('<roomLogin room="lobby" password="" sid="2"/>');
    await tcp.waitFor('action="roomLogin" errorCode="0"', "the TCP client's room entry");

    const context = await browser.newContext();
    const tab = await context.newPage();
    tab.on("console", (m) => consoleLines.push(`[${m.type()}] ${m.text()}`));
    tab.on("pageerror", (e) => consoleLines.push(`[pageerror] ${e.message}`));
    await tab.goto(`http://127.0.0.1:${web.address().port}/`);

    await tcp.waitFor('action="roomLogin" sentFrom="flashy"', "the Flash client entering the lobby");
    log("the Flash client logged in over WebSocket and joined the lobby");
    tcp.send('<roomMsg sid="3"><data>hello from tcp</data></roomMsg>');
    await tcp.waitFor('<received action="roomMsg" sentFrom="flashy"><data>flashy heard: hello from tcp</data></received>',
      "the Flash client's answer in the room");
    log("the Flash client received the TCP client's message and answered it");
    await tcp.waitFor('<received action="setVariable" sentFrom="flashy"><data><topic>set by flashy</topic></data></received>',
      "the notice of the variable the Flash client set");
    log("the TCP client was told of the variable the Flash client set");
  } catch (e) {
    failed = e;
  } finally {
    tcp?.close();
    web?.close();
    await browser.close().catch(() => {});
    server.kill("SIGTERM");
    await new Promise((r) => server.once("exit", r));
  }
  if (failed) {
    console.log("FAILED:", failed.message);
    console.log("browser console:\n" + consoleLines.join("\n"));
    for (const f of fs.readdirSync(path.join(home, "logs")))
      console.log(`--- ${f}\n` + fs.readFileSync(path.join(home, "logs", f), "utf8").split("\n").slice(-40).join("\n"));
  }
  fs.rmSync(home, { recursive: true, force: true });
  console.log(failed ? "0 passed, 1 failed" : "1 passed, 0 failed");
  return failed ? 1 : 0;
}

main().then((code) => process.exit(code), (e) => { console.log("FAILED:", e.message); process.exit(1); });
