// Browser test of the administration server against requests from other
// pages: with the administrator logged in through /ui/, pages served under
// "Referrer-Policy: no-referrer" from another site (localhost) and from
// another origin of the same site (another port of 127.0.0.1) try to restart
// the socket server by a top-level navigation (a GET, as old tools send it)
// and by a form POST. None restarts anything, none ends the administrator's
// session. Screenshots of what the browser was answered go to the output
// folder.
//
//   node admin-cross-site.mjs --server build/parlo-basic --out build/tests/browser-output/admin-cross-site
// Exit status: 0 passed, 1 failed, 77 skipped (Chromium cannot start here).
import fs from "node:fs";
import http from "node:http";
import path from "node:path";

import { SocketClient, TIMEOUT, launchChromium, logInThroughThePage, startServer } from "./admin-support.mjs";
import { commandLine, log } from "./support.mjs";

const args = commandLine();
const outDir = path.resolve(args.out ?? "browser-output/admin-cross-site");
const chromiumPath = args.chromium ?? process.env.CHROMIUM ?? "/usr/bin/chromium";

// The other pages: /navigate sends the browser to the restart URL, /post
// submits a form with the restart command; both as soon as they load.
function startOtherSite(adminPort) {
  const target = `http://127.0.0.1:${adminPort}`;
  const pages = {
    "/navigate": `<script>location.href = ${JSON.stringify(`${target}/?action=restartsocket&sid=nav`)};</script>`,
    "/post": `<form id="f" method="post" action="${target}/ui/">
      <input type="hidden" name="action" value="restartsocket"><input type="hidden" name="sid" value="post"></form>
      <script>document.getElementById("f").submit();</script>`,
  };
  const server = http.createServer((req, res) => {
    const body = pages[new URL(req.url, "http://x").pathname];
    if (!body) { res.writeHead(404); return res.end(); }
    res.writeHead(200, { "Content-Type": "text/html", "Referrer-Policy": "no-referrer" });
    res.end(`<!doctype html><html><body>${body}</body></html>`);
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

async function main() {
  fs.mkdirSync(outDir, { recursive: true });
  const server = await startServer(args.server ?? "build/parlo-basic");
  let browser, other;
  const alice = new SocketClient(server.socketPort);
  try {
    await alice.login("alice");
    browser = await launchChromium(chromiumPath);
    if (!browser) return 77;
    const context = await browser.newContext();
    const admin = await context.newPage();
    admin.setDefaultTimeout(TIMEOUT);
    await logInThroughThePage(admin, server.adminPort);
    await admin.locator("#info-clientCount").filter({ hasText: /^1$/ }).waitFor();
    const started = await admin.locator("#info-startServerTime").textContent();

    other = await startOtherSite(server.adminPort);
    const port = other.address().port;
    const attempts = [
      ["another site, navigation", `http://localhost:${port}/navigate`],
      ["another site, form POST", `http://localhost:${port}/post`],
      ["another port of the same host, navigation", `http://127.0.0.1:${port}/navigate`],
      ["another port of the same host, form POST", `http://127.0.0.1:${port}/post`],
    ];
    let n = 0;
    for (const [what, url] of attempts) {
      log(what);
      const tab = await context.newPage();
      tab.setDefaultTimeout(TIMEOUT);
      await tab.goto(url);
      await tab.waitForURL(new RegExp(`^http://127\\.0\\.0\\.1:${server.adminPort}/`));
      await tab.waitForLoadState();
      const answer = await tab.evaluate(() => document.documentElement.outerHTML);
      if (!/errorCode="-27[02]"/.test(answer)) throw new Error(`${what}: the server answered ${answer}`);
      await tab.screenshot({ path: path.join(outDir, `0${++n}-refused.png`) });
      await tab.close();
      // The page in front again, so that its refresh timer runs at full rate.
      await admin.bringToFront();
      await alice.staysWithout('code="1"', 500, `${what} restarted the socket server`);
    }

    log("the administrator's page is still logged in and nothing restarted");
    await admin.waitForTimeout(3500);  // one refresh of the page at least
    if (!(await admin.locator("#adminPanel").isVisible()))
      throw new Error(`the administrator was logged out: ${await admin.locator("#status").textContent()}`);
    await admin.locator("#info-clientCount").filter({ hasText: /^1$/ }).waitFor();
    const now = await admin.locator("#info-startServerTime").textContent();
    if (now !== started) throw new Error(`the socket server started again at ${now} (first at ${started})`);
    await admin.screenshot({ path: path.join(outDir, "05-still-logged-in.png"), fullPage: true });
    log("passed; screenshots in", outDir);
    return 0;
  } finally {
    alice.close();
    other?.close();
    if (browser) await browser.close();
    await server.stop();
  }
}

main().then((code) => process.exit(code), (e) => { console.error("FAILED:", e.message); process.exit(1); });
