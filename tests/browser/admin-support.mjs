// What the administration page's browser tests share: a socket client of the
// XML protocol, a server started in a home folder of its own with an
// administrator file, and Chromium.
import { spawn } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";

import { freePort, waitForPort } from "./support.mjs";

export const TIMEOUT = 15_000;

const pause = (ms) => new Promise((r) => setTimeout(r, ms));

// A socket client of the XML protocol: NUL-framed messages in a <protocol> envelope.
export class SocketClient {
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
      await pause(50);
    }
    throw new Error(`timed out waiting for ${what}`);
  }
  // Fails when a message containing `test` arrives, or the connection closes, within `ms`.
  async staysWithout(test, ms, what) {
    for (const end = Date.now() + ms; Date.now() < end; await pause(50)) {
      if (this.closed) throw new Error(`the connection closed: ${what}`);
      if (this.messages.some((x) => x.includes(test))) throw new Error(`unexpected: ${what}`);
    }
  }
  async waitClosed() {
    for (const end = Date.now() + TIMEOUT; Date.now() < end && !this.closed;) await pause(50);
    if (!this.closed) throw new Error("the connection stayed open");
  }
  async login(nick, room = "lobby", domain = "demo", password = "demo") {
    this.send(`<login nickName="${nick}" domainName="${domain}" domainPassword="${password}" sid="1"/>`);
    await this.waitFor('action="login"', `${nick}'s login`);
    this.send(`<roomLogin room="${room}" password="" sid="2"/>`);
    await this.waitFor('action="roomLogin" errorCode="0"', `${nick}'s room entry`);
  }
  close() { this.socket.destroy(); }
}

// Starts the server in a fresh home folder: two domains, an administrator
// "admin" / "browser-pw1", every server on 127.0.0.1. stop() ends it and
// removes the folder.
export async function startServer(serverPath) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "parlo-browser-admin-"));
  const [socketPort, httpPort, adminPort] = [await freePort(), await freePort(), await freePort()];
  fs.mkdirSync(path.join(home, "logs"));
  fs.mkdirSync(path.join(home, "www"));
  fs.writeFileSync(path.join(home, "Parlo.config"), `<configServer>
  <logging isLogging="true" isLoggingError="true"/>
  <news active="false"/>
  <socket-server id="browser" loginTimeOut="120" userIdleTime="600" maxMsgLength="64">
    <connections><connection ip="127.0.0.1" port="${socketPort}"/></connections>
    <domains>
      <domain name="demo" password="demo"><room name="lobby" password=""/><room name="games" password=""/></domain>
      <domain name="other" password="other"><room name="lobby" password=""/></domain>
    </domains>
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
  const server = spawn(path.resolve(serverPath), ["--home", home],
                       { stdio: ["ignore", "inherit", "inherit"], env: { ...process.env, XDG_RUNTIME_DIR: home } });
  const stop = async () => {
    server.kill("SIGTERM");
    await new Promise((r) => (server.exitCode !== null ? r() : server.once("exit", r)));
    fs.rmSync(home, { recursive: true, force: true });
  };
  try {
    await waitForPort(adminPort, Date.now() + TIMEOUT);
    await waitForPort(socketPort, Date.now() + TIMEOUT);
  } catch (e) {
    await stop();
    throw e;
  }
  return { home, socketPort, httpPort, adminPort, stop };
}

// Headless Chromium, or null when it cannot start on this machine.
export async function launchChromium(executablePath) {
  try {
    return await chromium.launch({ executablePath, args: ["--no-sandbox", "--headless=new"] });
  } catch (e) {
    console.log(`SKIPPED: Chromium cannot start: ${e.message}`);
    return null;
  }
}

// Logs in through the page at /ui/ and waits for the server information.
export async function logInThroughThePage(page, adminPort) {
  await page.goto(`http://127.0.0.1:${adminPort}/ui/`);
  await page.fill("#user", "admin");
  await page.fill("#password", "browser-pw1");
  await page.click("#login");
  await page.locator("#info-serverTime").waitFor();
}
