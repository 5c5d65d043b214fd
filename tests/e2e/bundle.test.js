// The bundle panel and the Open bundle dialog against the test host: a
// setup restored from a project (with a keyed online basemap that must not
// travel), two drawn shapes as one geofence group, the export read back with
// Python's zipfile, then the bundle and a tampered copy opened again.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { canvasPoint, shot, useHarness } from "./harness.js";

let bundle;
const point = (x, y, name) => ({ type: "Feature", properties: { name }, geometry: { type: "Point", coordinates: [x, y] } });
const STORED = [
  { id: "subs", name: "Sub tiles", urlTemplate: "https://{s}.tiles.test/{z}/{x}/{y}.png", subdomains: ["a", "b", "c"], minZoom: 0, maxZoom: 19 },
  { id: "keyed", name: "Keyed tiles", urlTemplate: "https://k.tiles.test/{z}/{x}/{y}.png?apikey=SECRET", subdomains: [], minZoom: 0, maxZoom: 19 },
];
const MARKUP = "https://m.tiles.test/{z}/{x}/{y}.png?q=<img src=x onerror=alert(1)>";

const h = useHarness({ name: "bundle" }, async () => {
  writeFileSync(join(h.work, "wells.geojson"), JSON.stringify({ type: "FeatureCollection", features: [point(106.8, -6.2, "a"), point(106.81, -6.21, "b")] }));
  execFileSync("gdal_create", ["-of", "GTiff", "-outsize", "64", "64", "-bands", "3", "-burn", "90", "-a_srs", "EPSG:4326",
    "-a_ullr", "106.7", "-6.1", "106.9", "-6.3", join(h.work, "town.tif")]);
  execFileSync("gdal_translate", ["-q", "-of", "MBTILES", join(h.work, "town.tif"), join(h.work, "town.mbtiles")]);
  writeFileSync(join(h.work, "job.qvrd"), JSON.stringify({
    format: "ostramere-project", version: 1, map: { center: [106.8, -6.2], zoom: 12 }, panel: "bundle",
    vectors: [{ path: join(h.work, "wells.geojson"), layers: [] }],
    rasters: [{ path: join(h.work, "town.mbtiles") }],
    bundle: {
      title: "Kampung job",
      survey: { exportCrs: 4326 },
      basemaps: [{ path: join(h.work, "town.mbtiles"), name: "Town" }],
      datasets: [{ path: join(h.work, "wells.geojson"), table: "wells", name: "Wells" }, { path: join(h.work, "old.shp"), table: "old", name: "Old roads" }],
      onlineBasemaps: [
        { name: "Keyed", url_template: "https://k.tiles.test/{z}/{x}/{y}.png?apikey=SECRET" },
        { name: "Marked", url_template: MARKUP },
      ],
      layers: [{ name: "Trees", table_slug: "trees", geometry: "point", fields: [{ id: "height", type: "N", label: "Height" }] }],
    },
  }));
});

const panelText = (p) => p.getByTestId("side-panel").textContent();
const messages = (p) => p.getByTestId("bundle-messages").textContent();

function readZip(path) {
  const script = `
import json, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
m = json.loads(z.read("manifest.json"))
geo = [json.loads(z.read(g["file"])) for g in m["geofences"]]
print(json.dumps({"names": z.namelist(), "manifest": m, "geofences": geo, "all": "".join(z.read(n).decode("utf-8", "replace") for n in z.namelist() if not n.endswith((".mbtiles", ".gpkg")))}))
`;
  return JSON.parse(execFileSync("python3", ["-c", script, path]).toString());
}

test("a bundle from a restored setup and two drawn shapes: exported, then read back from the zip", async () => {
  const p = await h.openPage(900, 600);
  await p.evaluate((list) => localStorage.setItem("ostramere.basemaps", JSON.stringify(list)), STORED);
  await p.reload();
  await p.waitForFunction(() => window.__ostramereTestHost?.map?.loaded(), null, { timeout: 30000 });

  // An empty setup: both messages, and no export.
  await p.getByRole("button", { name: "Bundle", exact: true }).click();
  const panel = p.getByTestId("side-panel");
  await panel.getByRole("heading", { name: "Export", exact: true }).waitFor();
  assert.equal(await messages(p), "Give the bundle a title.Nothing is in the bundle yet.");
  const exportButton = panel.getByRole("button", { name: "Export bundle" });
  assert.equal(await exportButton.isDisabled(), true);
  assert.equal(await exportButton.getAttribute("title"), "Give the bundle a title.");
  const keyedRow = () => panel.getByTestId("bundle-online-row").filter({ hasText: "Keyed tiles" });
  assert.equal(await keyedRow().getByRole("checkbox").isDisabled(), true, "a keyed template cannot be ticked");

  // The project brings the setup back; what is not open or carries a key stays behind.
  await h.route("POST", "/__test/dialog", [[join(h.work, "job.qvrd")]]);
  await p.getByRole("button", { name: "Open", exact: true }).click();
  await p.waitForFunction(() => document.querySelector("#bundle-title")?.value === "Kampung job", null, { timeout: 20000 });
  // The setup arrives first, its raster and vector file as they open.
  await p.waitForFunction(() => document.querySelector("[data-testid=bundle-messages]").textContent.startsWith("Not on the map now, left out: Old roads."),
    null, { timeout: 20000 });
  assert.equal(await messages(p), "Not on the map now, left out: Old roads.Carries a key, left out: Keyed.");
  assert.match(await panelText(p), /Basemaps · 1.*Datasets · 1.*Layers · 1.*Trees.*point · 1 field/);

  // The keyed template is dimmed and cannot be ticked; the other takes its first subdomain.
  const rows = panel.getByTestId("bundle-online-row");
  const keyed = rows.filter({ hasText: "Keyed tiles" });
  assert.match(await keyed.getAttribute("class"), /bundle__row--dim/);
  assert.equal(await keyed.getAttribute("title"), "This URL carries a key; it stays on this computer");
  // The project's own entry ticks it: it may be unticked, never ticked anew, and never travels.
  assert.equal(await keyed.getByRole("checkbox").isChecked(), true);
  assert.equal(await keyed.getByRole("checkbox").isDisabled(), false);
  await rows.filter({ hasText: "Sub tiles" }).getByRole("checkbox").check();
  assert.match(await panelText(p), /Online basemaps · 3/);
  // Entries a project brought that no listed basemap stands for can still be removed.
  assert.deepEqual(await panel.getByTestId("bundle-online-entry").allTextContents(), ["MarkedRemove"]);

  // The export coordinate system: the project's, a code, a name GDAL does not know.
  const crs = panel.getByLabel("Export coordinate system");
  assert.equal(await crs.inputValue(), "4326");
  await p.waitForFunction(() => /\(EPSG:4326\)/.test(document.querySelector("[data-testid=bundle-crs]")?.textContent ?? ""));
  await crs.fill("23838");
  await p.waitForFunction(() => /\(EPSG:23838\) · metre$/.test(document.querySelector("[data-testid=bundle-crs]")?.textContent ?? ""));
  await crs.fill("nonsense");
  await p.waitForFunction(() => document.querySelector("[data-testid=bundle-crs]")?.textContent === "Not a CRS GDAL knows.");
  await crs.fill("23838");
  await p.waitForFunction(() => /\(EPSG:23838\) · metre$/.test(document.querySelector("[data-testid=bundle-crs]")?.textContent ?? ""));

  // Two shapes drawn in Clip and export become one geofence group.
  await p.getByRole("button", { name: "Clip and export", exact: true }).first().click();
  await panel.getByRole("button", { name: "Draw a rectangle" }).click();
  for (const [x0, x1] of [[0.3, 0.4], [0.6, 0.7]]) {
    const a = await canvasPoint(p, x0, 0.4);
    const b = await canvasPoint(p, x1, 0.6);
    await p.mouse.click(a.x, a.y);
    await p.mouse.move(b.x, b.y, { steps: 5 });
    await p.mouse.click(b.x, b.y);
  }
  await p.waitForFunction(() => document.querySelector("[data-testid=clip-status]").textContent.startsWith("Clip: 2 drawn shapes"));
  await panel.getByRole("button", { name: "Draw a rectangle" }).click();
  await p.getByRole("button", { name: "Bundle", exact: true }).click();
  const named = panel.getByLabel("Drawn geofence name");
  assert.equal(await named.getAttribute("placeholder"), "The 2 drawn shapes as geofences, named…");
  await named.fill("Site");
  await panel.getByRole("button", { name: "Drawn", exact: true }).click();
  assert.equal(await panel.getByTestId("bundle-geofences-row").textContent(), "Site2 drawnRemove");

  const out = join(h.work, "kampung-job.ketlo");
  await h.route("POST", "/__test/dialog", [out]);
  await panel.getByRole("button", { name: "Browse" }).click();
  await p.waitForFunction((o) => document.querySelector("#bundle-out").value === o, out);
  await shot(p, "bundle-ready-900x600.png");

  // Every phase line the export shows, in order.
  await p.evaluate(() => {
    window.__phases = [];
    new MutationObserver(() => {
      const t = document.querySelector("[data-testid=bundle-phase]")?.textContent;
      if (t && window.__phases.at(-1) !== t) window.__phases.push(t);
      // While the job runs nothing that changes the setup works.
      if (t) window.__locked = (window.__locked ?? true) && document.querySelector("#bundle-title").disabled
        && document.querySelector("[aria-label='Drawn geofence name']").disabled;
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  await exportButton.focus();
  await p.keyboard.press("Enter");
  const result = panel.getByTestId("bundle-result");
  await result.waitFor({ timeout: 120000 });
  const phases = await p.evaluate(() => window.__phases);
  assert.equal(phases[0], "Preparing · 0%");
  const percents = phases.map((t) => Number(/ · (\d+)%$/.exec(t)[1]));
  assert.deepEqual(percents, [...percents].sort((a, b) => a - b), `rising: ${phases.join(" | ")}`);
  assert.ok(phases.length >= 3, phases.join(" | "));
  assert.equal(await p.evaluate(() => window.__locked), true);
  assert.match(await result.textContent(), /^kampung-job\.ketlo · [\d.]+ (B|KB|MB) · \d+ entries1 basemap · 1 dataset · 1 layer · geofencesReveal in folder$/);
  await result.scrollIntoViewIfNeeded();
  await shot(p, "bundle-done-900x600.png");

  const zip = readZip(out);
  const version = await p.evaluate(() => document.querySelector(".rail__brand")?.getAttribute("title") ?? "");
  const m = zip.manifest;
  assert.equal(m.generator, `Ostramere ${/v(\S+)/.exec(version)[1]}`);
  assert.equal(m.title, "Kampung job");
  assert.equal(m.survey.export_crs, 23838);
  assert.deepEqual(m.online_basemaps.map((b) => [b.name, b.url_template]), [["Marked", MARKUP], ["Sub tiles", "https://a.tiles.test/{z}/{x}/{y}.png"]]);
  assert.ok(!zip.all.includes("apikey="), "no key travels");
  assert.deepEqual(zip.geofences.flatMap((g) => g.features.map((f) => f.properties.name)), ["Site 1", "Site 2"]);
  const ids = zip.geofences[0].features.map((f) => f.properties.geofence_id);
  assert.notEqual(ids[0], ids[1]);
  assert.equal(m.datasets[0].name, "Wells");
  assert.equal(m.layers[0].definition.name, "Trees");
  assert.ok(zip.names.includes("manifest.json"));
  bundle = out;
  await p.context().close();

  // The same panel at a large window.
  const big = await h.openPage(1600, 1000);
  await h.route("POST", "/__test/dialog", [[join(h.work, "job.qvrd")]]);
  await big.getByRole("button", { name: "Open", exact: true }).click();
  await big.waitForFunction(() => document.querySelector("#bundle-title")?.value === "Kampung job", null, { timeout: 20000 });
  await shot(big, "bundle-panel-1600x1000.png");
  await big.context().close();
});

test("Open bundle checks every hash, maps a basemap, copies a layer, shows templates as text; a tampered copy is named", async () => {
  assert.ok(bundle, "the export test ran first");
  const p = await h.openPage(900, 600);
  await p.context().grantPermissions(["clipboard-read", "clipboard-write"], { origin: h.info.url });
  const openBundle = async (path) => {
    await h.route("POST", "/__test/dialog", [[path]]);
    await p.getByRole("menuitem", { name: "Tools", exact: true }).click();
    await p.getByRole("menuitem", { name: /Open bundle…/ }).click();
    const dialog = p.getByRole("dialog", { name: "Kampung job" });
    await dialog.waitFor({ timeout: 20000 });
    return dialog;
  };

  let dialog = await openBundle(bundle);
  const check = dialog.getByTestId("bundle-check");
  await p.waitForFunction(() => document.querySelector("[data-testid=bundle-check]")?.textContent !== "checking…", null, { timeout: 20000 });
  const entries = Number(/Entries · (\d+)/.exec(await dialog.textContent())[1]);
  // Every entry but the manifest carries a hash.
  assert.equal(await check.textContent(), `every file matches its hash (${entries - 1})`);
  assert.match(await dialog.textContent(), /Survey.*export in EPSG:23838/);
  // A template with markup is text, not an element and not a link.
  assert.ok((await dialog.getByTestId("bundle-online").allTextContents()).some((t) => t.includes(MARKUP)));
  assert.equal(await dialog.locator("img, a").count(), 0);

  await dialog.getByRole("button", { name: "CSV", exact: true }).click();
  await dialog.getByRole("button", { name: "Copied" }).waitFor();
  assert.match(await p.evaluate(() => navigator.clipboard.readText()), /^# layer:/);

  await dialog.getByRole("button", { name: "Map", exact: true }).first().click();
  await p.waitForFunction(() => document.querySelector("[data-testid=status-line]").textContent.includes("Rasters: 1"), null, { timeout: 20000 });
  await shot(p, "bundle-open-900x600.png");
  await p.keyboard.press("Escape");
  await dialog.waitFor({ state: "detached" });

  // The same bundle with one geofence rewritten: the back end names the mismatch.
  const tampered = join(h.work, "tampered.ketlo");
  execFileSync("python3", ["-c", `
import sys, zipfile
src, dst = zipfile.ZipFile(sys.argv[1]), zipfile.ZipFile(sys.argv[2], "w")
for info in src.infolist():
    data = src.read(info.filename)
    if info.filename.startswith("geofences/"): data = data.replace(b"Site 1", b"Site 9")
    dst.writestr(info, data)
dst.close()
`, bundle, tampered]);
  dialog = await openBundle(tampered);
  await p.waitForFunction(() => document.querySelector("[data-testid=bundle-check]")?.textContent !== "checking…", null, { timeout: 20000 });
  const mismatch = await dialog.getByTestId("bundle-check").textContent();
  assert.doesNotMatch(mismatch, /every file matches/);
  assert.match(mismatch, /geofences\//);
  await p.context().close();

  const big = await h.openPage(1600, 1000);
  // The survey picker takes a bundle to the same dialog: both share the ".ketlo" extension.
  await h.route("POST", "/__test/dialog", [[bundle]]);
  await big.getByRole("button", { name: "Survey", exact: true }).click();
  await big.getByRole("dialog", { name: "Kampung job" }).getByText(/every file matches its hash/).waitFor({ timeout: 20000 });
  await shot(big, "bundle-open-1600x1000.png");
  await big.context().close();
});

test("File info's Add to bundle turns a layer's columns into a capture layer and shows the bundle panel", async () => {
  const p = await h.openPage(900, 600);
  await h.route("POST", "/__test/dialog", [[join(h.work, "wells.geojson")]]);
  await p.getByRole("menuitem", { name: "Tools", exact: true }).click();
  await p.getByRole("menuitem", { name: /File info…/ }).click();
  const dialog = p.getByRole("dialog", { name: "File info" });
  const add = dialog.getByRole("button", { name: "Add to bundle" });
  await add.waitFor({ timeout: 20000 });
  assert.equal(await add.getAttribute("title"), "Into the Bundle panel as a capture layer");
  await add.click();
  await dialog.waitFor({ state: "detached" });
  const panel = p.getByTestId("side-panel");
  await panel.getByRole("heading", { name: "Layers · 1" }).waitFor();
  assert.match(await panel.textContent(), /^Bundle/);
  assert.equal(await panel.getByTestId("bundle-layer").textContent(), "wellspoint · 1 fieldEditRemove");
  await p.context().close();
});

test("a definition text with two layers and a form adds all three; one with an error adds nothing and says why", async () => {
  const good = join(h.work, "defs.csv");
  writeFileSync(good, "# layer: Poles\n# geometry: point\nh,N,Height\n# layer: Poles!\n# geometry: line\nw,T,Width\n# form: Visit\nv,T,Visitor\n");
  const bad = join(h.work, "bad.csv");
  writeFileSync(bad, "# layer: Trees\n# geometry: polygons\nx,T,X\n");
  const p = await h.openPage(900, 600);
  await p.getByRole("button", { name: "Bundle", exact: true }).click();
  const panel = p.getByTestId("side-panel");
  const layersCsv = panel.getByRole("button", { name: "CSV…" }).first();

  await h.route("POST", "/__test/dialog", [[bad]]);
  await layersCsv.click();
  const diag = panel.getByTestId("bundle-diagnostics");
  await diag.waitFor();
  assert.equal(await diag.textContent(), `1 error: nothing was read. Correct it and read the text again.Line 2: "polygons" is not a geometry: write point, line or polygon.`);
  assert.match(await panel.textContent(), /Layers · 0/);

  await h.route("POST", "/__test/dialog", [[good]]);
  await layersCsv.click();
  await panel.getByRole("heading", { name: "Layers · 2" }).waitFor();
  assert.equal(await diag.count(), 0);
  assert.deepEqual(await panel.getByTestId("bundle-layer").allTextContents(), ["Polespoint · 1 fieldEditRemove", "Poles!line · 1 fieldEditRemove"]);
  assert.equal(await panel.getByLabel("Form name").inputValue(), "Visit");
  await p.context().close();
});
