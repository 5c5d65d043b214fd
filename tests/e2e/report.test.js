// Survey reports and map snapshots in a real browser against the real back
// end: the PDFs are read back with poppler (pdfinfo, pdftotext, pdffonts),
// the public tile service is answered locally.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { deflateSync } from "node:zlib";
import { buildDir, shot, useHarness } from "./harness.js";

// The PDFs stay here for a look after the run.
const reports = join(buildDir, "test-artifacts/reports");
const UNICODE = "Łódź Ærø Ελληνικά Москва";

const harness = useHarness({ name: "report" }, () => mkdirSync(reports, { recursive: true }));

// A 256-pixel PNG tile, written here so no public host is reached.
const CRC = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = CRC[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const td = Buffer.concat([Buffer.from(type, "latin1"), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(td));
  return Buffer.concat([len, td, crc]);
}
function tilePng() {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(256, 0);
  ihdr.writeUInt32BE(256, 4);
  ihdr.set([8, 2, 0, 0, 0], 8);
  const row = Buffer.concat([Buffer.from([0]), Buffer.alloc(256 * 3, 0xb0)]);
  const raw = Buffer.concat(Array.from({ length: 256 }, () => row));
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk("IHDR", ihdr), chunk("IDAT", deflateSync(raw)), chunk("IEND", Buffer.alloc(0))]);
}
const TILE = tilePng();

async function openPage(width, height, tiles = "answer") {
  const seen = { tiles: 0, getRow: 0, outside: [], picks: [] };
  const p = await harness.openPage(width, height, {
    outside: seen.outside,
    async prepare(context, page) {
      await context.route("https://tile.openstreetmap.org/**", (route) => {
        seen.tiles++;
        return tiles === "abort" ? route.abort() : route.fulfill({ status: 200, contentType: "image/png", body: TILE, headers: { "access-control-allow-origin": "*" } });
      });
      page.on("request", (r) => {
        const u = new URL(r.url());
        if (u.pathname.endsWith("/ipc/get_row")) seen.getRow++;
        if (u.pathname.endsWith("/ipc/pick_save")) seen.picks.push(JSON.parse(r.postData()).options.defaultPath);
      });
    },
  });
  return { p, seen };
}

async function openSurvey(p, kind, title, extra = {}) {
  const folder = mkdtempSync(join(harness.work, "s-"));
  const archive = join(folder, `${kind}.ketlo`);
  await harness.route("POST", "/__test/archive", { path: archive, title, kind, ...extra });
  await harness.route("POST", "/__test/dialog", [[archive]]);
  const opened = p.waitForResponse((r) => r.url().endsWith("/ipc/open_backup"), { timeout: 60000 });
  await p.getByRole("button", { name: "Survey", exact: true }).click();
  const info = await (await opened).json();
  await p.getByTestId("survey-bar").waitFor({ timeout: 30000 });
  lastArchiveId = info.id;
  return folder;
}
let lastArchiveId = null;

function readPdf(path) {
  copyFileSync(path, join(reports, path.split("/").pop()));
  const info = execFileSync("pdfinfo", [path], { encoding: "utf8" });
  const pages = Number(/Pages:\s+(\d+)/.exec(info)[1]);
  const size = /Page size:\s+([\d.]+) x ([\d.]+)/.exec(info).slice(1).map(Number);
  const text = execFileSync("pdftotext", ["-layout", path, "-"], { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] });
  const fonts = execFileSync("pdffonts", [path], { encoding: "utf8" });
  return { pages, size, text, fonts, pageTexts: text.split("\f").slice(0, pages) };
}

async function createPdf(p, path) {
  await harness.route("POST", "/__test/dialog", [path]);
  const dialog = p.getByRole("dialog", { name: "Survey report" });
  await dialog.getByRole("button", { name: /^(Create PDF…|Create another)$/ }).click();
  const name = path.split("/").pop();
  await p.waitForFunction((n) => document.querySelector("[role=dialog]")?.textContent.includes(`${n} · `), name, { timeout: 240000 });
  return dialog;
}

test("cards of a full survey: summary, numbered pages, embedded font, 1,200 row reads, a locked dialog while building", async () => {
  const { p, seen } = await openPage(1600, 1000);
  const folder = await openSurvey(p, "full", UNICODE);
  await p.getByTestId("survey-bar").getByRole("button", { name: "Report" }).click();
  const dialog = p.getByRole("dialog", { name: "Survey report" });
  await dialog.getByRole("radio", { name: "Cards", exact: true }).waitFor();
  assert.equal(await dialog.getByRole("radio", { name: "Cards", exact: true }).getAttribute("aria-checked"), "true");
  await shot(p, "report-dialog-1600x1000.png");

  // Progress is recorded from the page so a step back would show.
  await p.evaluate(() => {
    window.__progress = [];
    new MutationObserver(() => {
      const bar = document.querySelector("[role=dialog] [role=progressbar]");
      if (bar) window.__progress.push(Number(bar.getAttribute("aria-valuenow")));
    }).observe(document.body, { subtree: true, attributes: true, childList: true });
  });
  const out = join(folder, "report.pdf");
  await harness.route("POST", "/__test/dialog", [out]);
  await dialog.getByRole("button", { name: "Create PDF…" }).click();
  await dialog.getByRole("button", { name: "Building…" }).waitFor();
  assert.equal(await dialog.getByRole("button", { name: "Close", exact: true }).isDisabled(), true);
  await p.mouse.click(5, 500);
  assert.equal(await dialog.count(), 1);
  await dialog.getByRole("button", { name: "Show in folder" }).waitFor({ timeout: 240000 });
  assert.deepEqual(seen.picks, [`${UNICODE.replace(/ /g, "-")}-cards.pdf`]);
  const progress = await p.evaluate(() => window.__progress);
  assert.ok(progress.every((v, i) => i === 0 || v >= progress[i - 1]), `progress went back: ${progress}`);
  assert.equal(seen.getRow, 1200);
  assert.match(await dialog.textContent(), /report\.pdf · \d+(\.\d)? [KM]B/);
  await dialog.getByRole("button", { name: "Show in folder" }).click();
  assert.deepEqual((await harness.openedWhen((o) => o.at(-1)?.target === out)).at(-1), { kind: "reveal", target: out });
  await shot(p, "report-done-1600x1000.png");

  const pdf = readPdf(out);
  const first = pdf.pageTexts[0];
  assert.match(first, /Survey report · Cards · generated/);
  for (const label of ["Where", "Coordinates", "When", "Exported", "Who", "GPS track", "Archive", "Layers · 2"]) assert.match(first, new RegExp(label));
  pdf.pageTexts.forEach((t, i) => assert.match(t.trimEnd(), new RegExp(`page ${i + 1} of ${pdf.pages}$`), `page ${i + 1}`));
  // The placeholder-looking value stays as written: the description and one row.
  assert.equal(pdf.text.match(/\{total_pages\}/g).length, 2);
  assert.ok(pdf.text.includes(UNICODE));
  assert.match(pdf.fonts, /DejaVu\S*\s+CID TrueType\s+Identity-H\s+yes/);
  assert.doesNotMatch(pdf.fonts, /Helvetica/);
  assert.match(pdf.text, /2\. trees/);
  assert.match(pdf.text, /3\. Photos and videos not held by an object/);
  assert.deepEqual(seen.outside, []);
  await p.context().close();
});

test("map cards: one point at the equator, tiles routed, at most 48 a map; every tile refused gives a schematic map", async () => {
  for (const tiles of ["answer", "abort"]) {
    const { p, seen } = await openPage(1600, 1000, tiles);
    const folder = await openSurvey(p, "full", "Equator", { big: 1, small: 0 });
    await p.getByTestId("survey-bar").getByRole("button", { name: "Report" }).click();
    const dialog = p.getByRole("dialog", { name: "Survey report" });
    await dialog.getByRole("radio", { name: "Map cards", exact: true }).click();
    const out = join(folder, `map-${tiles}.pdf`);
    await createPdf(p, out);
    const pdf = readPdf(out);
    if (tiles === "answer") {
      assert.match(pdf.text, /1 object · north up · 448 m across · © OpenStreetMap contributors/);
      assert.ok(seen.tiles > 0 && seen.tiles <= 48, `tiles: ${seen.tiles}`);
    } else {
      assert.match(pdf.text, /1 object · north up · 448 m across · schematic/);
    }
    await p.context().close();
  }
});

test("a survey of loose photos only: the summary, then the loose section; a punctuation title proposes survey-<style>.pdf", async () => {
  const { p, seen } = await openPage(1600, 1000);
  const folder = await openSurvey(p, "loose", "?!… ***");
  await p.getByTestId("survey-bar").getByRole("button", { name: "Report" }).click();
  const out = join(folder, "loose.pdf");
  await createPdf(p, out);
  assert.deepEqual(seen.picks, ["survey-cards.pdf"]);
  const pdf = readPdf(out);
  assert.match(pdf.pageTexts[0], /no layers - an unlayered survey/);
  assert.match(pdf.text, /1\. Photos and videos not held by an object/);
  assert.match(pdf.text, /Point · 3 items · from the photos and videos tables/);
  await p.context().close();
});

test("a build that fails midway shows the back end's text and writes no file; the dialog stays for another try", async () => {
  const { p } = await openPage(1600, 1000);
  const folder = await openSurvey(p, "full", "Closed midway", { big: 300, small: 10 });
  await p.getByTestId("survey-bar").getByRole("button", { name: "Report" }).click();
  const dialog = p.getByRole("dialog", { name: "Survey report" });
  const out = join(folder, "never.pdf");
  await harness.route("POST", "/__test/dialog", [out]);
  await dialog.getByRole("button", { name: "Create PDF…" }).click();
  await p.waitForFunction(() => /Locating/.test(document.querySelector("[role=dialog]").textContent), null, { timeout: 60000 });
  await p.evaluate((id) => window.__ostramereTestHost.invoke("close_backup", { id }), lastArchiveId);
  await dialog.getByRole("alert").waitFor({ timeout: 60000 });
  assert.ok((await dialog.getByRole("alert").textContent()).length > 0);
  assert.equal(existsSync(out), false);
  assert.equal(await dialog.getByRole("button", { name: "Create PDF…" }).isEnabled(), true);
  await p.context().close();
});

test("keyboard only at 900 × 600: Ledger picked by arrows in a group of one Tab stop; create the PDF and reach Show in folder", async () => {
  const { p } = await openPage(900, 600);
  const folder = await openSurvey(p, "long", "Plots");
  await p.getByTestId("survey-bar").getByRole("button", { name: "Report" }).focus();
  await p.keyboard.press("Enter");
  const dialog = p.getByRole("dialog", { name: "Survey report" });
  await dialog.waitFor();
  const create = dialog.getByRole("button", { name: "Create PDF…" });
  const box = await create.boundingBox();
  assert.ok(box && box.y + box.height <= 600, "Create PDF… stays in the window");
  // Tab from the top of the dialog reaches the chosen style; arrows move the choice.
  await dialog.getByRole("radio", { name: "Cards", exact: true }).focus();
  for (let i = 0; i < 21 && (await p.evaluate(() => document.activeElement.dataset.style)) !== "ledger"; i++) await p.keyboard.press("ArrowRight");
  assert.equal(await dialog.getByRole("radio", { name: "Ledger", exact: true }).getAttribute("aria-checked"), "true");
  assert.equal(await dialog.locator("[role=radio][tabindex='0']").count(), 1);
  await p.keyboard.press("Tab");
  assert.notEqual(await p.evaluate(() => document.activeElement.getAttribute("role")), "radio");
  await shot(p, "report-dialog-900x600.png");
  const out = join(folder, "plots.pdf");
  await harness.route("POST", "/__test/dialog", [out]);
  await create.focus();
  await p.keyboard.press("Enter");
  const reveal = dialog.getByRole("button", { name: "Show in folder" });
  await reveal.waitFor({ timeout: 120000 });
  await reveal.focus();
  await p.keyboard.press("Enter");
  assert.deepEqual((await harness.openedWhen((o) => o.at(-1)?.target === out)).at(-1), { kind: "reveal", target: out });
  const pdf = readPdf(out);
  assert.match(pdf.pageTexts[0], /Survey report · Ledger · generated/);
  assert.match(pdf.text, /Plates/);
  assert.match(pdf.text, /P-001/);
  await shot(p, "report-done-900x600.png");
  await p.keyboard.press("Escape");
  assert.equal(await dialog.count(), 0);
  await p.context().close();
});

test("form and transposed on the full survey: ratings, empty media boxes, objects across", async () => {
  const { p } = await openPage(1600, 1000);
  const folder = await openSurvey(p, "full", "Forms", { big: 7, small: 2 });
  await p.getByTestId("survey-bar").getByRole("button", { name: "Report" }).click();
  const dialog = p.getByRole("dialog", { name: "Survey report" });
  await dialog.getByRole("radio", { name: "Form", exact: true }).click();
  const form = join(folder, "form.pdf");
  await createPdf(p, form);
  const f = readPdf(form);
  assert.match(f.text, /3\/5/);
  assert.match(f.text, /FRONT · NONE/);
  assert.match(f.text, /FRONT · 1/);
  await dialog.getByRole("radio", { name: "Transposed", exact: true }).click();
  const tr = join(folder, "transposed.pdf");
  await createPdf(p, tr);
  const t = readPdf(tr);
  assert.match(t.text, /objects 1 to 5 of 7/);
  assert.match(t.text, /objects 6 to 7 of 7/);
  assert.ok(t.size[0] > t.size[1], "landscape");
  await p.context().close();
});

test("map snapshot: the doubled size, no credit without a basemap, a dated PNG of the shown size, a landscape one-page PDF", async () => {
  const { p, seen } = await openPage(1600, 1000);
  const folder = await openSurvey(p, "full", "Snapshot", { big: 3, small: 0 });
  await p.getByRole("menuitem", { name: "Tools", exact: true }).click();
  await p.getByRole("menuitem", { name: /Save map as image…/ }).click();
  const dialog = p.getByRole("dialog", { name: "Save the map" });
  await dialog.waitFor();
  const area = await p.locator(".shell__canvas").boundingBox();
  const size = await dialog.getByTestId("snapshot-size").textContent();
  const [w, h] = [Math.round(area.width * 2), Math.round(area.height * 2)];
  assert.equal(size, `${w} × ${h} px`);
  const credit = dialog.getByRole("checkbox", { name: "Credit line" });
  assert.equal(await credit.isDisabled(), true);
  assert.equal(await dialog.locator("label", { hasText: "Credit line" }).getAttribute("title"), "No basemap is on");
  await shot(p, "snapshot-dialog-1600x1000.png");

  const png = join(folder, "map.png");
  await harness.route("POST", "/__test/dialog", [png]);
  await dialog.getByRole("button", { name: "Save…" }).click();
  await dialog.getByRole("button", { name: "Show in folder" }).waitFor({ timeout: 60000 });
  assert.match(seen.picks.at(-1), /^map-\d{8}-\d{4}\.png$/);
  const head = readFileSync(png);
  assert.deepEqual([head.readUInt32BE(16), head.readUInt32BE(20)], [w, h]);

  await dialog.getByRole("combobox").filter({ hasText: "PNG image" }).selectOption("pdf");
  await dialog.getByRole("textbox").fill("Site plan Łódź");
  const pdfPath = join(folder, "map.pdf");
  await harness.route("POST", "/__test/dialog", [pdfPath]);
  await dialog.getByRole("button", { name: "Save…" }).click();
  await p.waitForFunction(() => document.querySelector("[role=dialog]").textContent.includes("map.pdf"), null, { timeout: 60000 });
  const pdf = readPdf(pdfPath);
  assert.equal(pdf.pages, 1);
  assert.ok(pdf.size[0] > pdf.size[1], "landscape");
  assert.match(pdf.text, /Site plan Łódź/);
  assert.match(pdf.text, /Ostramere \S+ · .+ · centre -?\d+\.\d{5}, -?\d+\.\d{5} · zoom \d+\.\d/);
  await p.context().close();
});

test("the snapshot dialog at 900 × 600 keeps Save… in the window", async () => {
  const { p } = await openPage(900, 600);
  await p.getByRole("menuitem", { name: "Tools", exact: true }).click();
  await p.getByRole("menuitem", { name: /Save map as image…/ }).click();
  const dialog = p.getByRole("dialog", { name: "Save the map" });
  const box = await dialog.getByRole("button", { name: "Save…" }).boundingBox();
  assert.ok(box && box.y + box.height <= 600);
  await shot(p, "snapshot-dialog-900x600.png");
  await p.mouse.click(5, 590);
  assert.equal(await dialog.count(), 0);
  await p.context().close();
});

test("a long object: 30 pictures on one card across pages, and a VP8 video drawn from its frame with its length", async () => {
  const { p } = await openPage(1600, 1000);
  // A two-second VP8 WebM of 160 × 120, made here.
  const video = join(harness.work, "clip.webm");
  execFileSync("ffmpeg", ["-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=10", "-t", "2", "-c:v", "libvpx", "-b:v", "200k", "-an", video]);
  const folder = await openSurvey(p, "long", "Plots", { video });
  await p.getByTestId("survey-bar").getByRole("button", { name: "Report" }).click();
  const out = join(folder, "long.pdf");
  await createPdf(p, out);
  const pdf = readPdf(out);
  assert.match(pdf.text, /#1 value 1 of 1 +.* · 30 photos, 1 video/);
  // Every picture once, in order, the card running on over the pages it needs.
  const captions = [...pdf.text.matchAll(/\b(\d+)\/30 · /g)].map((m) => Number(m[1]));
  assert.deepEqual(captions, Array.from({ length: 30 }, (_, i) => i + 1));
  assert.ok(pdf.text.match(/#1 value 1 of 1 \(continued\)/g).length >= 1);
  // The video: its first frame at the video's own size, its length read from the file.
  assert.match(pdf.text, /CLIP \(1\)\s+0:02/);
  const images = execFileSync("pdfimages", ["-list", out], { encoding: "utf8" }).split("\n").slice(2).filter(Boolean).map((l) => l.trim().split(/\s+/));
  assert.equal(images.filter((c) => c[3] === "160" && c[4] === "120").length, 1);
  assert.equal(images.filter((c) => c[3] === "64" && c[4] === "48").length, 36);
  await p.context().close();
});
