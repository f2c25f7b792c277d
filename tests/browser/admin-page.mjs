// Browser test of the web administration page: headless Chromium logs in at
// /ui/, sees the server information count live socket clients and the rooms
// of each domain with their members, sends a message to every client, asks
// before a restart (a cancelled one restarts nothing) and restarts the socket
// server, asks before a ban and bans a connected client, stays logged in past
// the 20-second session time-out while the page is open, and logs out.
// Screenshots go to the output folder.
//
//   node admin-page.mjs --server build/parlo-basic --out build/tests/browser-output/admin-page
// Exit status: 0 passed, 1 failed, 77 skipped (Chromium cannot start here).
import fs from "node:fs";
import path from "node:path";

import { SocketClient, TIMEOUT, launchChromium, logInThroughThePage, startServer } from "./admin-support.mjs";
import { commandLine, log, waitForPort } from "./support.mjs";

const args = commandLine();
const outDir = path.resolve(args.out ?? "browser-output/admin-page");
const chromiumPath = args.chromium ?? process.env.CHROMIUM ?? "/usr/bin/chromium";

async function main() {
  fs.mkdirSync(outDir, { recursive: true });
  const server = await startServer(args.server ?? "build/parlo-basic");
  let browser;
  const clients = [];
  const connect = async (nick, room, domain, password) => {
    const c = new SocketClient(server.socketPort);
    clients.push(c);
    await c.login(nick, room, domain, password);
    return c;
  };
  try {
    const alice = await connect("alice");
    const olga = await connect("olga", "lobby", "other", "other");

    browser = await launchChromium(chromiumPath);
    if (!browser) return 77;
    const page = await browser.newPage();
    page.setDefaultTimeout(TIMEOUT);
    const shot = (name) => page.screenshot({ path: path.join(outDir, name), fullPage: true });
    const info = (name) => page.locator(`#info-${name}`);
    const members = (domain, room) => page.locator(`table.rooms[data-domain="${domain}"] tr[data-room="${room}"] td.members`);
    const status = (text) => page.locator("#status", { hasText: text }).waitFor();

    log("log in through the page; the rooms of each domain with their members");
    await logInThroughThePage(page, server.adminPort);
    await info("clientCount").filter({ hasText: /^2$/ }).waitFor();
    await page.locator("#clients td", { hasText: /^alice$/ }).waitFor();
    await members("demo", "lobby").filter({ hasText: /^1$/ }).waitFor();
    await members("demo", "games").filter({ hasText: /^0$/ }).waitFor();
    await members("other", "lobby").filter({ hasText: /^1$/ }).waitFor();
    await shot("01-logged-in.png");

    log("send a message to every client");
    await page.fill("#message", "maintenance at <noon> & after");
    await page.click("#send");
    for (const c of [alice, olga]) {
      const m = await c.waitFor('action="adminMsg"', "the message to everybody");
      if (!m.includes("<data>maintenance at &lt;noon&gt; &amp; after</data>")) throw new Error(`unexpected message: ${m}`);
    }
    await status("Message sent to 2 clients.");
    log("and to one domain");
    await page.selectOption("#audience", "domain");
    await page.fill("#sendTo", "other");
    await page.fill("#message", "only for other");
    await page.click("#send");
    await olga.waitFor("only for other", "the message to the domain");
    await status("Message sent to 1 client.");
    await alice.staysWithout("only for other", 300, "alice got the other domain's message");
    await shot("02-message-sent.png");

    log("a restart asks first; cancelled, nothing restarts");
    await page.click("#restartSocket");
    await page.locator("#confirm[open]").waitFor();
    await shot("03-confirm-restart.png");
    await page.click("#confirmNo");
    await status("was not restarted");
    await alice.staysWithout('code="1"', 1000, "a cancelled restart disconnected alice");

    log("restart the socket server");
    await page.click("#restartSocket");
    await page.click("#confirmYes");
    await alice.waitFor('code="1"', "alice's disconnect notice");
    await alice.waitClosed();
    await info("clientCount").filter({ hasText: /^0$/ }).waitFor();
    await status("socket server has restarted");
    await members("demo", "lobby").filter({ hasText: /^0$/ }).waitFor();
    await shot("04-after-restart.png");

    log("ban a connected client, after confirming");
    await waitForPort(server.socketPort, Date.now() + TIMEOUT);
    const bobby = await connect("bobby", "games");
    const banForm = page.locator('form.ban[data-nick="bobby"]');
    await banForm.waitFor();
    await members("demo", "games").filter({ hasText: /^1$/ }).waitFor();
    await banForm.locator("input").fill("test & ban");
    await banForm.locator("button").click();
    await page.locator("#confirm[open]", { hasText: "Ban bobby?" }).waitFor();
    await shot("05-confirm-ban.png");
    await page.click("#confirmYes");
    const notice = await bobby.waitFor('action="adminBan"', "bobby's ban notice");
    if (!notice.includes("test &amp; ban")) throw new Error(`unexpected ban notice: ${notice}`);
    await bobby.waitClosed();
    await status("Banned bobby.");
    await info("clientCount").filter({ hasText: /^0$/ }).waitFor();
    await shot("06-banned.png");

    log("stay logged in past 20 seconds");
    const before = await info("serverTime").textContent();
    await page.waitForTimeout(24_000);
    if (!(await page.locator("#adminPanel").isVisible())) throw new Error("the page went back to the login form");
    const said = await page.locator("#status").textContent();
    if (/not logged in/i.test(said)) throw new Error(`the session ended: ${said}`);
    const after = await info("serverTime").textContent();
    if (after === before) throw new Error("the server information stopped refreshing");
    await shot("07-still-logged-in.png");

    log("log out");
    await page.click("#logout");
    await status("Logged out.");
    await page.locator("#loginPanel").waitFor({ state: "visible" });
    const answer = await page.evaluate(() =>
      fetch("/ui/", { method: "POST", body: new URLSearchParams({ action: "serverinfo" }) }).then((r) => r.text()));
    if (!answer.includes('errorCode="-270"')) throw new Error(`still logged in after logging out: ${answer}`);
    await shot("08-logged-out.png");
    log("passed; screenshots in", outDir);
    return 0;
  } finally {
    for (const c of clients) c.close();
    if (browser) await browser.close();
    await server.stop();
  }
}

main().then((code) => process.exit(code), (e) => { console.error("FAILED:", e.message); process.exit(1); });
