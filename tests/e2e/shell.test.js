// The workspace in a real browser against the real back end: menus, the side
// panel, a survey archive opened through the file dialog onto the map,
// identify clicks, Escape, and a project saved, moved and opened again.
import { test } from "node:test";
import assert from "node:assert/strict";
import { cpSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { mapPoint, shot, useHarness } from "./harness.js";

const h = useHarness({ name: "shell" });

async function menuItems(p, title) {
  await p.getByRole("menuitem", { name: title, exact: true }).click();
  const items = await p.getByRole("menu", { name: title }).getByRole("menuitem").evaluateAll((els) =>
    els.map((e) => ({
      label: e.querySelector(".menubar__label").textContent,
      hint: e.querySelector(".menubar__hint")?.textContent ?? null,
      disabled: e.getAttribute("aria-disabled") === "true",
    })),
  );
  return items;
}

/** Features the renderer drew, by layer id. */
function rendered(p, layerIds) {
  return p.evaluate((ids) => {
    const map = window.__ostramereTestHost.map;
    const have = ids.filter((id) => map.getLayer(id));
    return map.queryRenderedFeatures({ layers: have }).map((f) => f.layer.id);
  }, layerIds);
}

test("the menus at the smallest window: survey tools wait for a survey; a stored panel width of 900 is ignored", async () => {
  const p = await h.openPage(900, 600);
  await p.evaluate(() => localStorage.setItem("ostramere.panel.width", "900"));
  await p.reload();
  await p.getByRole("menubar").waitFor();
  const panel = p.getByTestId("side-panel");
  assert.equal(Math.round((await panel.boundingBox()).width), 320);

  const tools = await menuItems(p, "Tools");
  const byLabel = Object.fromEntries(tools.map((t) => [t.label, t]));
  for (const label of ["Survey check", "Hand-off export…", "Report…"]) {
    assert.deepEqual(byLabel[label], { label, hint: "open a survey first", disabled: true });
  }
  assert.equal(byLabel["File info…"].disabled, false);
  await shot(p, "shell-tools-menu-900x600.png");
  // Pointing at another title while one is open switches menus; Escape closes.
  await p.getByRole("menuitem", { name: "Add", exact: true }).hover();
  assert.ok(await p.getByRole("menu", { name: "Add" }).isVisible());
  await p.keyboard.press("Escape");
  assert.equal(await p.getByRole("menu").count(), 0);

  assert.deepEqual((await menuItems(p, "Project")).map((i) => i.label), ["Open project…", "Save project…", "Settings"]);
  await p.keyboard.press("Escape");
  assert.deepEqual(
    (await menuItems(p, "Add")).map((i) => i.label),
    ["Survey…", "Raster…", "Vector file…", "File Geodatabase…", "From the internet…"],
  );
  await p.keyboard.press("Escape");
  // The page itself never scrolls.
  assert.deepEqual(await p.evaluate(() => [document.documentElement.scrollHeight, document.documentElement.scrollWidth]), [600, 900]);
  // The rail's Layers hides the shown panel.
  await p.getByRole("button", { name: "Layers", exact: true }).click();
  assert.equal(await panel.count(), 0);
  await p.context().close();
});

test("a survey opens through the file dialog onto the map; identify, Escape, and a saved project that moved with its archive", async () => {
  const p = await h.openPage(1600, 1000);
  const folder = join(h.work, "job");
  mkdirSync(folder);
  const archive = join(folder, "survey.ketlo");
  await h.route("POST", "/__test/archive", { path: archive, title: "Riverbank walk" });

  await h.route("POST", "/__test/dialog", [[archive]]);
  await p.getByRole("button", { name: "Survey", exact: true }).click();
  await p.getByTestId("survey-bar").getByText("Riverbank walk").waitFor({ timeout: 20000 });
  const status = p.getByTestId("status-line");
  assert.match(await status.textContent(), /Surveys: 1/);
  await p.waitForFunction(() => {
    const m = window.__ostramereTestHost.map;
    return m.getLayer("gpkg:survey:gps_points-circle") && m.loaded() && m.areTilesLoaded();
  }, null, { timeout: 30000 });
  // Tiles loaded is not yet drawn: on a busy machine the frame can come later.
  await p.waitForFunction(() => {
    const m = window.__ostramereTestHost.map;
    return m.queryRenderedFeatures({ layers: ["gpkg:survey:gps_track_line-line"] }).length > 0;
  }, null, { timeout: 30000 }).catch(() => {});
  const drawn = await rendered(p, ["gpkg:survey:gps_track_line-line", "gpkg:survey:gps_points-circle"]);
  assert.ok(drawn.includes("gpkg:survey:gps_track_line-line"), `drawn: ${drawn}`);
  assert.ok(!drawn.includes("gpkg:survey:gps_points-circle"));
  await shot(p, "shell-survey-1600x1000.png");

  // The dock: the survey's tabs; Files lists the archive's files; it collapses to its tab row.
  const dock = p.getByTestId("dock");
  const tabs = await dock.getByRole("tab").allTextContents();
  assert.deepEqual(tabs.map((t) => t.replace(/\d+/g, "n")), ["Table", "Media (n)", "Files (n)", "Check", "Info"]);
  await dock.getByRole("tab", { name: /^Files/ }).click();
  assert.ok((await dock.locator("tbody tr").count()) > 0);
  assert.equal(await dock.locator("thead th").allTextContents().then((h) => h.join(",")), "Path,Type,Size");
  await shot(p, "shell-dock-files-1600x1000.png");
  await dock.getByRole("button", { name: "Collapse" }).click();
  assert.equal(Math.round((await dock.boundingBox()).height), 33);
  await dock.getByRole("button", { name: "Expand" }).click();

  // The same path again activates the open archive.
  await h.route("POST", "/__test/dialog", [[archive]]);
  await p.getByRole("button", { name: "Survey", exact: true }).click();
  await p.waitForTimeout(300);
  assert.match(await status.textContent(), /Surveys: 1/);

  // Identify: the pixel of a track vertex; two quick clicks show one answer.
  const target = await p.evaluate(() => {
    const m = window.__ostramereTestHost.map;
    const f = m.queryRenderedFeatures({ layers: ["gpkg:survey:gps_track_line-line"] })[0];
    const c = f.geometry.coordinates;
    const mid = [(c[0][0] + c[1][0]) / 2, (c[0][1] + c[1][1]) / 2];
    const pt = m.project(mid);
    const box = m.getCanvas().getBoundingClientRect();
    return { x: box.left + pt.x, y: box.top + pt.y };
  });
  const canvas = p.locator(".maplibregl-canvas");
  await p.mouse.click(target.x + 200, target.y + 200);
  await p.mouse.click(target.x, target.y);
  const list = p.getByTestId("identify");
  await list.waitFor({ timeout: 10000 });
  await p.waitForTimeout(500);
  assert.deepEqual(await list.locator("[data-table]").evaluateAll((els) => els.map((e) => e.dataset.table)), ["gps_track_line"]);
  await shot(p, "shell-identify-1600x1000.png");

  // A single hit opens in its details and is selected at once.
  assert.match(await list.textContent(), /Open in attributes/);
  const selected = p.getByTestId("dock").locator(".dock__selection");
  assert.match(await selected.textContent(), /^gps_track_line #\d+$/);

  // Escape ends a tool first (the tool closed the popup), the second press clears the selection.
  await p.getByRole("button", { name: "Measure distance" }).click();
  assert.equal(await p.getByRole("button", { name: "Measure distance" }).getAttribute("aria-pressed"), "true");
  assert.equal(await list.count(), 0);
  await p.keyboard.press("Escape");
  assert.equal(await p.getByRole("button", { name: "Measure distance" }).getAttribute("aria-pressed"), "false");
  assert.equal(await selected.count(), 1);
  await p.keyboard.press("Escape");
  assert.equal(await selected.count(), 0);
  void canvas;

  // Save the project beside the archive.
  const project = join(folder, "walk.qvrd");
  await h.route("POST", "/__test/dialog", [project]);
  await p.getByRole("button", { name: "Save", exact: true }).click();
  await p.waitForFunction(() => document.querySelector("[data-testid=status-line]").textContent.includes("walk"));
  const saved = readFileSync(project, "utf8");
  assert.match(saved, /^\{\n  "format": "ostramere-project",\n  "version": 1,/);
  const doc = JSON.parse(saved);
  assert.equal(doc.surveys[0].relative, "survey.ketlo");
  assert.deepEqual(doc.surveys[0].visible, ["gpkg:survey:gps_track_line"]);
  await p.context().close();

  // The folder moves; the project opens from the new place in a new page.
  const moved = join(h.work, "moved");
  cpSync(folder, moved, { recursive: true });
  rmSync(folder, { recursive: true });
  const q = await h.openPage(1600, 1000);
  await h.route("POST", "/__test/dialog", [[join(moved, "walk.qvrd")]]);
  await q.getByRole("button", { name: "Open", exact: true }).click();
  await q.getByTestId("survey-bar").getByText("Riverbank walk").waitFor({ timeout: 20000 });
  const view = await q.evaluate(() => {
    const m = window.__ostramereTestHost.map;
    return { lon: m.getCenter().lng, zoom: m.getZoom() };
  });
  assert.ok(Math.abs(view.lon - doc.map.center[0]) < 1e-6 && Math.abs(view.zoom - doc.map.zoom) < 1e-6);
  assert.equal(await q.getByRole("alert").count(), 0);
  await q.context().close();
});

test("a project whose raster is gone opens the rest and names what is missing", async () => {
  const p = await h.openPage(900, 600);
  const folder = join(h.work, "partial");
  mkdirSync(folder);
  const archive = join(folder, "a.ketlo");
  await h.route("POST", "/__test/archive", { path: archive, title: "Partial" });
  const project = join(folder, "p.qvrd");
  const gone = join(folder, "gone.tif");
  const { writeFileSync } = await import("node:fs");
  writeFileSync(project, JSON.stringify({
    format: "ostramere-project", version: 1, map: { center: [0, 0], zoom: 2 },
    surveys: [{ path: archive, active: true, visible: [] }],
    rasters: [{ path: gone }],
  }));
  await h.route("POST", "/__test/dialog", [[project]]);
  await p.getByRole("button", { name: "Open", exact: true }).click();
  await p.getByTestId("survey-bar").getByText("Partial").waitFor({ timeout: 20000 });
  const alert = await p.getByRole("alert").textContent();
  assert.ok(alert.startsWith(`The project opened without: ${gone}: `), alert);
  // The saved view wins over the archive's own fit.
  await p.waitForTimeout(1000);
  const view = await p.evaluate(() => {
    const m = window.__ostramereTestHost.map;
    return [m.getCenter().lng, m.getCenter().lat, m.getZoom()].map((v) => Math.round(v * 1e6) / 1e6 + 0);
  });
  assert.deepEqual(view, [0, 0, 2]);
  await shot(p, "shell-project-missing-900x600.png");
  await p.context().close();
  assert.deepEqual(h.outside, []);
});

/** The options of every file dialog the page asks for, in order. */
function dialogsAsked(p) {
  const asked = [];
  p.on("request", (r) => {
    if (r.url().endsWith("/ipc/pick_open")) asked.push(JSON.parse(r.postData()).options);
  });
  return asked;
}

test("each picker asks with its title and its groups of files", async () => {
  const p = await h.openPage(900, 600);
  const asked = dialogsAsked(p);
  const vectorGroups = [
    "GIS vectors (GeoPackage, Shapefile, GeoJSON, KML, GPX, FlatGeobuf, MapInfo, GML, SQLite, a file inside a .gdb)",
    "Tables with coordinates (CSV, Excel, OpenDocument)", "Tiles and CAD (MBTiles, PMTiles, DXF, DGN)",
    "Other vectors (OSM, GMT, GeoRSS, JML, VRT)", "Any file",
  ];
  const rasterGroups = [
    "GeoTIFF, COG, MBTiles, GeoPackage", "Images with a world file (JPEG 2000, PNG, JPEG, WebP, GIF, BMP, PNM)",
    "GIS grids (Erdas, ENVI, BIL, ASCII grid, ER Mapper, Idrisi, ILWIS, SAGA, Surfer, R, XYZ)",
    "Other rasters (NITF, PCIDSK, RMF, BT, PCRaster, MRF, ISIS3, HGT, DTED, VRT)", "Any file",
  ];
  const cases = [
    ["Survey…", { multiple: false, title: null, directory: false, groups: ["Ketlo survey export", "Any file"] }],
    ["Raster…", { multiple: true, title: null, directory: false, groups: rasterGroups }],
    ["Vector file…", { multiple: true, title: null, directory: false, groups: vectorGroups }],
    ["File Geodatabase…", { multiple: false, title: "Choose a File Geodatabase (.gdb) folder", directory: true, groups: [] }],
  ];
  for (const [item, expected] of cases) {
    const before = asked.length;
    await h.route("POST", "/__test/dialog", [null]);
    await p.getByRole("menuitem", { name: "Add", exact: true }).click();
    await p.getByRole("menuitem", { name: new RegExp(`^${item}`) }).click();
    for (let i = 0; i < 100 && asked.length === before; i++) await p.waitForTimeout(50);
    assert.equal(asked.length, before + 1, item);
    const o = asked.at(-1);
    assert.deepEqual(
      { multiple: !!o.multiple, title: o.title ?? null, directory: !!o.directory, groups: (o.filters ?? []).map((f) => f.name) },
      expected, item,
    );
  }
  await p.context().close();
});

test("while a vector file opens, its phases read as words in the progress box, the status line and the menu bar", async () => {
  const p = await h.openPage(900, 600);
  const file = join(h.work, "phases.geojson");
  writeFileSync(file, JSON.stringify({ type: "FeatureCollection", features: [
    { type: "Feature", properties: { name: "well" }, geometry: { type: "Point", coordinates: [10, 50] } },
  ] }));
  // The open waits until the phases were seen; the back end's own events are told apart by their order.
  let release;
  const held = new Promise((r) => (release = r));
  await p.route("**/ipc/open_vector_layers", async (route) => {
    await held;
    await route.continue();
  });
  await h.route("POST", "/__test/dialog", [file]);
  await p.getByRole("button", { name: "Vector", exact: true }).click();
  const box = p.getByRole("status").filter({ hasText: "Adding phases.geojson" });
  await box.waitFor();
  const phases = [
    ["indexing", "Preparing the spatial index, once per file…"],
    ["opening", "Opening the layers…"],
    ["reading", "Reading the file…"],
    ["sorting", "Reading the file…"],
  ];
  for (const [phase, words] of phases) {
    await h.route("POST", "/__test/emit", { event: "vector:open", payload: { path: file, phase } });
    await box.getByText(new RegExp(`^${words} · \\d+:\\d\\d$`)).waitFor({ timeout: 5000 });
    assert.match(await p.getByTestId("status-line").textContent(), new RegExp(`Adding phases\\.geojson · ${words}`));
    assert.match(await p.getByRole("menubar").textContent(), new RegExp(`phases\\.geojson · ${words}`));
    if (phase === "indexing") {
      await shot(p, "shell-vector-phase-900x600.png");
      await p.setViewportSize({ width: 1600, height: 1000 });
      await shot(p, "shell-vector-phase-1600x1000.png");
    }
  }
  release();
  await p.getByTestId("status-line").getByText("Vector layers: 1 (1 shown)").waitFor({ timeout: 20000 });
  assert.equal(await box.count(), 0);
  await p.context().close();
});

test("the identify popup stays inside the map, clear of the dock's tabs, at the smallest and a large window", async () => {
  const archive = join(h.work, "popup.ketlo");
  await h.route("POST", "/__test/archive", { path: archive, title: "Oak walk", trees: true });
  for (const [width, height] of [[900, 600], [1600, 1000]]) {
    const p = await h.openPage(width, height);
    await h.route("POST", "/__test/dialog", [archive]);
    await p.getByRole("button", { name: "Survey", exact: true }).click();
    await p.getByTestId("survey-bar").getByText("Oak walk").waitFor({ timeout: 20000 });
    // The source's tile addresses arrive with its TileJSON, after the source itself.
    await p.waitForFunction(() => window.__ostramereTestHost.map.getSource("gpkg:survey:feature_points")?.tiles?.length, null, { timeout: 30000 });
    // The first tree (on the track's first vertex) moved to just above the map's bottom edge.
    const tree = await p.evaluate(async () => {
      const host = window.__ostramereTestHost;
      const m = host.map;
      const id = /\/vtile\/([^/]+)\//.exec(m.getSource("gpkg:survey:feature_points").tiles[0])[1];
      const row = await host.invoke("get_row", { id, source: "survey", table: "feature_points", fid: 1, thumbs: false });
      const ll = row.geometry.coordinates;
      m.jumpTo({ center: ll, zoom: 17 });
      m.panBy([0, -(m.getCanvas().clientHeight / 2 - 14)], { duration: 0 });
      return ll;
    });
    const pt = await mapPoint(p, tree);
    await p.mouse.click(pt.x, pt.y);
    const popup = p.getByTestId("identify");
    await popup.getByText("2 features here").waitFor({ timeout: 10000 });
    await popup.locator("li[data-table=feature_points] button").click();
    await popup.getByText("Open in attributes").waitFor();
    const inside = async () => {
      const b = await popup.boundingBox();
      const c = await p.locator(".maplibregl-canvas").boundingBox();
      return b.x >= c.x && b.y >= c.y && b.x + b.width <= c.x + c.width + 0.5 && b.y + b.height <= c.y + c.height + 0.5;
    };
    assert.ok(await inside(), `${width}×${height}`);
    await shot(p, `shell-identify-inside-${width}x${height}.png`);
    // The dock's tabs stay within reach.
    const info = p.getByTestId("dock").getByRole("tab", { name: "Info" });
    await info.click({ timeout: 3000 });
    assert.equal(await info.getAttribute("aria-selected"), "true");
    await p.context().close();
  }
});

test("the smallest window keeps a usable map: the dock and a long error give way and scroll, a large window keeps the dock's height", async () => {
  const archive = join(h.work, "small-window.ketlo");
  await h.route("POST", "/__test/archive", {
    path: archive, title: "Zoned times",
    layers: [{
      table: "points", geometry_type: "POINT", rows: 12, spacing: 0.001, text_columns: ["name"],
      columns: [{ name: "created_at", values: Array.from({ length: 12 }, (_, i) => `2024-05-01T${String(10 + i).padStart(2, "0")}:00:00Z`) }],
    }],
  });
  const missing = join(h.work, `${"a-long-folder-name-".repeat(12)}missing.ketlo`);
  for (const [width, height] of [[900, 600], [1600, 1000]]) {
    const p = await h.openPage(width, height);
    await h.route("POST", "/__test/dialog", [[archive]]);
    await p.getByRole("button", { name: "Survey", exact: true }).click();
    await p.getByTestId("timeline").waitFor({ timeout: 30000 });
    const dock = p.getByTestId("dock");
    await dock.getByText("12 rows, page 1 of 1").waitFor({ timeout: 10000 });
    // A failing open leaves the survey and shows its error above the map.
    await h.route("POST", "/__test/dialog", [[missing]]);
    await p.getByRole("button", { name: "Survey", exact: true }).click();
    const bar = p.locator(".error-bar");
    await bar.waitFor({ timeout: 10000 });

    const box = async (locator) => (await locator.boundingBox());
    const map = await box(p.locator(".maplibregl-canvas"));
    const tabs = await box(dock.getByRole("tablist"));
    const dismiss = await box(bar.getByRole("button", { name: "Dismiss" }));
    const status = await box(p.getByTestId("status-line"));
    assert.ok(map.height >= 240, `${width}×${height}: the map is ${map.width}×${map.height}`);
    assert.ok(tabs.y + tabs.height <= status.y + 0.5 && dismiss.y + dismiss.height <= map.y + 0.5, `${width}×${height}: tabs and dismiss in view`);
    const text = bar.locator(".error-bar__text");
    const scrolls = await text.evaluate((e) => e.scrollHeight > e.clientHeight);
    const dockHeight = (await box(dock)).height;
    if (width === 900) {
      assert.ok(scrolls, "the long error scrolls in a small window");
      assert.ok(await dock.getByRole("tabpanel").evaluate((e) => e.scrollHeight > e.clientHeight), "the table scrolls in the dock");
    } else {
      assert.equal(Math.round(dockHeight), 260, "a large window gives the dock the height asked for");
    }
    await shot(p, `shell-small-window-${width}x${height}.png`);
    await dock.getByRole("tab", { name: "Info" }).click({ timeout: 3000 });
    await p.context().close();
  }
});
