// Browser test of the web administration page: headless Chromium logs in at
// /ui/, sees the server information count a live socket client, restarts the
// socket server and sees the count drop, bans a connected client, and stays
// logged in past the 20-second session time-out while the page is open.
// Screenshots go to the output folder.
//
//   node admin-page.mjs --server build/parlo-basic --out build/tests/browser-output/admin-page
// Exit status: 0 passed, 1 failed, 77 skipped (Chromium cannot start here).
import { spawn } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";

import { commandLine, freePort, log, waitForPort as waitForPortUntil } from "./support.mjs";

const args = commandLine();
const serverPath = path.resolve(args.server ?? "build/parlo-basic");
const outDir = path.resolve(args.out ?? "browser-output/admin-page");
const chromiumPath = args.chromium ?? process.env.CHROMIUM ?? "/usr/bin/chromium";
const TIMEOUT = 15_000;

// A socket client of the XML protocol: NUL-framed messages in a <protocol> envelope.
class SocketClient {
  constructor(port) {
    this.messages = [];
    this.buffer = "";
    this.closed = false;
    this.socket = net.connect(port, "127.0.0.1");
    this.socket.setEncoding("utf8");
    this.socket.on("data", (d) => {
      this.buffer += d;
      let nul;
      while ((nul = this.buffer.indexOf("\0")) >= 0) {
        this.messages.push(this.buffer.slice(0, nul).replace(/^\r\n/, ""));
        this.buffer = this.buffer.slice(nul + 1);
      }
    });
    this.socket.on("close", () => { this.closed = true; });
    this.socket.on("error", () => { this.closed = true; });
  }
  send(body) { this.socket.write(`<protocol>${body}</protocol>\0`); }
  async waitFor(test, what) {
    for (const end = Date.now() + TIMEOUT; Date.now() < end;) {
      const m = this.messages.find((x) => x.includes(test));
      if (m) return m;
      await new Promise((r) => setTimeout(r, 50));
    }
    throw new Error(`timed out waiting for ${what}`);
  }
  async waitClosed() {
    for (const end = Date.now() + TIMEOUT; Date.now() < end && !this.closed;) await new Promise((r) => setTimeout(r, 50));
    if (!this.closed) throw new Error("the connection stayed open");
  }
  async login(nick) {
    this.send(`<login nickName="${nick}" domainName="demo" domainPassword="demo" sid="1"/>`);
    await this.waitFor('action="login"', `${nick}'s login`);
    this.send('<roomLogin roomName="lobby" password="" sid="2"/>');
    await this.waitFor('action="roomLogin"', `${nick}'s room entry`);
  }
  close() { this.socket.destroy(); }
}

const waitForPort = (port) => waitForPortUntil(port, Date.now() + TIMEOUT);

async function main() {
  fs.mkdirSync(outDir, { recursive: true });
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "parlo-browser-admin-"));
  const [socketPort, httpPort, adminPort] = [await freePort(), await freePort(), await freePort()];
  fs.mkdirSync(path.join(home, "logs"));
  fs.mkdirSync(path.join(home, "www"));
  fs.writeFileSync(path.join(home, "Parlo.config"), `<configServer>
  <logging isLogging="true" isLoggingError="true"/>
  <news active="false"/>
  <socket-server id="browser" loginTimeOut="120" userIdleTime="600" maxMsgLength="64">
    <connections><connection ip="127.0.0.1" port="${socketPort}"/></connections>
    <domains><domain name="demo" password="demo"><room name="lobby" password=""/></domain></domains>
  </socket-server>
  <http-server root="www"><connections><connection ip="127.0.0.1" port="${httpPort}"/></connections></http-server>
</configServer>
`);
  fs.writeFileSync(path.join(home, "admin.config"), `<adminConfig>
  <admins><admin name="Browser" user="admin" password="browser-pw1"/></admins>
  <connections><connection ip="127.0.0.1" port="${adminPort}"/></connections>
</adminConfig>
`);
  // A runtime folder of its own: the one-copy lock does not meet other servers of this user.
  const server = spawn(serverPath, ["--home", home],
                       { stdio: ["ignore", "inherit", "inherit"], env: { ...process.env, XDG_RUNTIME_DIR: home } });
  let browser;
  const clients = [];
  try {
    await waitForPort(adminPort);
    await waitForPort(socketPort);
    const alice = new SocketClient(socketPort);
    clients.push(alice);
    await alice.login("alice");

    try {
      browser = await chromium.launch({ executablePath: chromiumPath, args: ["--no-sandbox", "--headless=new"] });
    } catch (e) {
      console.log(`SKIPPED: Chromium cannot start: ${e.message}`);
      return 77;
    }
    const page = await browser.newPage();
    page.setDefaultTimeout(TIMEOUT);
    const shot = (name) => page.screenshot({ path: path.join(outDir, name), fullPage: true });
    const info = (name) => page.locator(`#info-${name}`);

    log("log in through the page");
    await page.goto(`http://127.0.0.1:${adminPort}/ui/`);
    await page.fill("#user", "admin");
    await page.fill("#password", "browser-pw1");
    await page.click("#login");
    await info("clientCount").filter({ hasText: /^1$/ }).waitFor();
    await page.locator("#clients td", { hasText: /^alice$/ }).waitFor();
    await shot("01-logged-in.png");

    log("restart the socket server");
    await page.click("#restartSocket");
    await alice.waitFor('code="1"', "alice's disconnect notice");
    await alice.waitClosed();
    await info("clientCount").filter({ hasText: /^0$/ }).waitFor();
    await page.locator("#status", { hasText: "socket server has restarted" }).waitFor();
    await shot("02-after-restart.png");

    log("ban a connected client");
    await waitForPort(socketPort);
    const bobby = new SocketClient(socketPort);
    clients.push(bobby);
    await bobby.login("bobby");
    const banForm = page.locator('form.ban[data-nick="bobby"]');
    await banForm.waitFor();
    await banForm.locator("input").fill("test & ban");
    await banForm.locator("button").click();
    const notice = await bobby.waitFor('action="adminBan"', "bobby's ban notice");
    if (!notice.includes("test &amp; ban")) throw new Error(`unexpected ban notice: ${notice}`);
    await bobby.waitClosed();
    await page.locator("#status", { hasText: "Banned bobby." }).waitFor();
    await info("clientCount").filter({ hasText: /^0$/ }).waitFor();
    await shot("03-banned.png");

    log("stay logged in past 20 seconds");
    const before = await info("serverTime").textContent();
    await page.waitForTimeout(24_000);
    if (!(await page.locator("#adminPanel").isVisible())) throw new Error("the page went back to the login form");
    const status = await page.locator("#status").textContent();
    if (/not logged in/i.test(status)) throw new Error(`the session ended: ${status}`);
    const after = await info("serverTime").textContent();
    if (after === before) throw new Error("the server information stopped refreshing");
    await shot("04-still-logged-in.png");
    log("passed; screenshots in", outDir);
    return 0;
  } finally {
    for (const c of clients) c.close();
    if (browser) await browser.close();
    server.kill("SIGTERM");
    await new Promise((r) => (server.exitCode !== null ? r() : server.once("exit", r)));
    fs.rmSync(home, { recursive: true, force: true });
  }
}

main().then((code) => process.exit(code), (e) => { console.error("FAILED:", e.message); process.exit(1); });
