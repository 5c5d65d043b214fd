// The survey panels in a real browser against the real back end: basemaps
// and their failures, the layers panel, the attribute table tied to the map.
import { after, test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { STYLE_BASE } from "./public-services.js";
import { shot, useHarness } from "./harness.js";

const harness = useHarness({ name: "panels", permissions: ["clipboard-read", "clipboard-write"] });
after(() => assert.deepEqual(harness.outside, []));

const UUID = "3f2b8c1e-9d4a-4e7b-a1c2-5e6f7a8b9c0d";

/** Survey S: 250 "points" (every third an oak), one name holding a quote and a comma, a UUID nobody declared. */
function surveyS(path) {
  const n = 250;
  const names = Array.from({ length: n }, (_, i) => (i === 5 ? 'a "b", c' : i % 3 === 0 ? `oak ${i}` : `ash ${i}`));
  const start = Date.UTC(2024, 4, 1, 0, 0, 0);
  const times = Array.from({ length: n }, (_, i) => {
    const t = new Date(start + i * 7 * 60 * 1000);
    return t.toISOString().replace(".000Z", "Z");
  });
  return {
    path,
    title: "<img src=x onerror=alert(1)>",
    layers: [
      {
        table: "points", geometry_type: "POINT", rows: n, spacing: 0.0004, text_columns: [],
        columns: [
          { name: "name", values: names },
          { name: "uid", values: Array(n).fill(UUID) },
          { name: "created_at", values: times },
          { name: "height", type: "REAL", values: Array.from({ length: n }, (_, i) => i / 10) },
        ],
        registry_definition: { fields: [{ id: "name", type: "T", label: "Tree name" }, { id: "height", type: "N", label: "Height" }] },
      },
      { table: "empty", geometry_type: "POINT", rows: 0 },
      { table: "no_index", geometry_type: "POINT", rows: 2, rtree: false, spacing: 0.001 },
      { table: "odd_srs", geometry_type: "POINT", rows: 2, srs_id: 99999 },
    ],
    srs: [{ srs_id: 99999, name: "Somewhere local", organization: "srs", organization_coordsys_id: 99999 }],
  };
}

async function openSurvey(p, spec) {
  await harness.route("POST", "/__test/archive", spec);
  await harness.route("POST", "/__test/dialog", [[spec.path]]);
  await p.getByRole("button", { name: "Survey", exact: true }).click();
  await p.waitForFunction(() => window.__ostramereTestHost.map.getLayer("gpkg:survey:points-circle"), null, { timeout: 30000 });
}

test("basemaps: the online first start, 3D and flat, a markup credit as text, and a style that answers 500", async () => {
  const p = await harness.openPage(1400, 900);
  const status = p.getByTestId("status-line");
  await p.waitForFunction(() => window.__ostramereTestHost.map.getLayer("basemap:land"), null, { timeout: 20000 });
  assert.match(await status.textContent(), /Basemap: OpenFreeMap Bright/);
  // The basemap lies under every slot.
  const order = await p.evaluate(() => window.__ostramereTestHost.map.getStyle().layers.map((l) => l.id));
  assert.deepEqual(order.slice(0, 4), ["bg", "basemap:paper", "basemap:land", "slot-rasters"]);
  // The credit's markup arrives as text, and makes no element.
  const credit = p.locator(".maplibregl-ctrl-attrib-inner");
  await credit.waitFor({ state: "attached" });
  assert.match(await credit.textContent(), /bx\/b/);
  assert.equal(await credit.locator("b").count(), 0);

  const picker = p.getByRole("combobox", { name: "Basemap" });
  await picker.selectOption({ label: "OpenFreeMap 3D" });
  await p.waitForFunction(() => Math.round(window.__ostramereTestHost.map.getPitch()) === 60, null, { timeout: 5000 });
  assert.match(await status.textContent(), /Basemap: OpenFreeMap 3D/);
  await shot(p, "panels-basemap-3d-1400x900.png");
  await picker.selectOption({ label: "OpenStreetMap" });
  await p.waitForFunction(() => window.__ostramereTestHost.map.getPitch() === 0, null, { timeout: 5000 });
  assert.ok(await p.evaluate(() => !!window.__ostramereTestHost.map.getLayer("basemap-raster")));
  // Half opacity reaches the raster layer at once.
  await p.getByRole("slider", { name: "Basemap opacity" }).fill("50");
  assert.equal(await p.evaluate(() => window.__ostramereTestHost.map.getPaintProperty("basemap-raster", "raster-opacity")), 0.5);
  await p.context().close();

  // A style that answers 500: a clear line, and the survey still draws.
  const q = await harness.openPage(900, 600, { routes: { styleStatus: { bright: 500 } } });
  const error = `The basemap OpenFreeMap Bright did not load: ${STYLE_BASE}styles/bright answered 500`;
  await q.getByTestId("status-line").getByText(error).waitFor({ timeout: 10000 });
  await openSurvey(q, surveyS(join(harness.work, "s-500.ketlo")));
  await q.waitForFunction(() => {
    const m = window.__ostramereTestHost.map;
    return m.areTilesLoaded() && m.queryRenderedFeatures({ layers: ["gpkg:survey:points-circle"] }).length > 0;
  }, null, { timeout: 20000 });
  await shot(q, "panels-basemap-failed-900x600.png");
  await q.context().close();
});

test("the attribute table: one request per settled filter, newest answer wins, CSV, follow on map", async () => {
  const p = await harness.openPage(1400, 900);
  await openSurvey(p, surveyS(join(harness.work, "s-table.ketlo")));
  const asked = [];
  p.on("request", (r) => {
    if (r.url().includes("query_rows")) asked.push(JSON.parse(r.postData() ?? "{}"));
  });
  await p.getByTestId("dock").getByRole("tab", { name: "Table" }).click();
  const tableStatus = p.getByTestId("table-status");
  await tableStatus.getByText("0 rows, page 1 of 1").waitFor({ timeout: 10000 });
  assert.ok(await p.getByRole("button", { name: "Next page" }).isDisabled());
  await p.getByRole("combobox", { name: "Table" }).selectOption({ label: "points · 250" });
  await tableStatus.getByText("250 rows, page 1 of 3").waitFor({ timeout: 10000 });
  assert.ok(await p.getByRole("button", { name: "Previous page" }).isDisabled());
  // Headers are the declared labels; the UUID column still shows in the grid.
  assert.ok(await p.getByRole("columnheader", { name: "Tree name" }).isVisible());

  await p.getByRole("combobox", { name: "Filter column" }).selectOption("name");
  asked.length = 0;
  await p.getByRole("textbox", { name: "Filter text" }).pressSequentially("oak", { delay: 30 });
  await tableStatus.getByText('84 rows matching "oak" in name, page 1 of 1').waitFor({ timeout: 5000 });
  await p.waitForTimeout(400);
  assert.equal(asked.filter((a) => a.query?.filter_text === "oak").length, 1);
  assert.equal(asked.filter((a) => a.query?.filter_text && a.query.filter_text !== "oak").length, 0);

  // Column back to "filter column...": the text stays, nothing is filtered.
  await p.getByRole("combobox", { name: "Filter column" }).selectOption("");
  await tableStatus.getByText("250 rows, page 1 of 3").waitFor({ timeout: 5000 });

  // A late answer to an older request never replaces a newer page.
  let hold = null;
  await p.route("**/query_rows*", async (route) => {
    const q = JSON.parse(route.request().postData() ?? "{}").query;
    if (q?.page === 1 && !hold) {
      hold = new Promise((r) => setTimeout(r, 1500));
      await hold;
    }
    await route.continue();
  });
  await p.getByRole("button", { name: "Next page" }).click();
  await p.getByRole("button", { name: "Previous page" }).click({ timeout: 500 }).catch(() => undefined);
  await p.waitForTimeout(2000);
  assert.equal(await tableStatus.textContent(), "250 rows, page 1 of 3");
  await p.unroute("**/query_rows*");

  // The CSV of the first page quotes the name with a quote and a comma.
  await p.getByRole("button", { name: "CSV" }).click();
  await p.getByRole("button", { name: "Copied" }).waitFor();
  const csv = await p.evaluate(() => navigator.clipboard.readText());
  assert.ok(csv.includes('"a ""b"", c"'), csv.slice(0, 300));

  // A row click with follow selects the object and zooms to it.
  const before = await p.evaluate(() => window.__ostramereTestHost.map.getZoom());
  await p.getByRole("row").filter({ hasText: "oak 9" }).first().click();
  await p.waitForTimeout(800);
  const after = await p.evaluate(() => window.__ostramereTestHost.map.getZoom());
  assert.ok(after > before, `zoom ${before} → ${after}`);
  assert.equal(await p.getByRole("row", { selected: true }).count(), 1);
  await shot(p, "panels-table-1400x900.png");
  await p.context().close();
});

test("a wide table: far columns show their values, header and body stay aligned, fid pinned, sort, keys and copy", async () => {
  const columns = Array.from({ length: 120 }, (_, i) => `c${String(i + 1).padStart(3, "0")}`);
  const spec = surveyS(join(harness.work, "s-wide.ketlo"));
  spec.layers.push({ table: "wide", geometry_type: "POINT", rows: 150, spacing: 0.0003, text_columns: columns });
  // Each header's left edge and width against the cell below it in the given row.
  const misaligned = (p, index) =>
    p.evaluate((index) => {
      const grid = document.querySelector("[role=grid][aria-label=Rows]");
      const heads = [...grid.querySelectorAll("[role=columnheader]")];
      const cells = [...grid.querySelectorAll(`[role=row][data-index="${index}"] [role=gridcell]`)];
      if (heads.length !== cells.length) return [`${heads.length} headers, ${cells.length} cells`];
      return heads.flatMap((h, i) => {
        const a = h.getBoundingClientRect(), b = cells[i].getBoundingClientRect();
        return Math.abs(a.left - b.left) > 0.5 || Math.abs(a.width - b.width) > 0.5 ? [`${h.title}: ${a.left}/${a.width} vs ${b.left}/${b.width}`] : [];
      });
    }, index);
  for (const [w, h] of [[900, 600], [1600, 1000]]) {
    const p = await harness.openPage(w, h);
    await openSurvey(p, spec);
    const asked = [];
    p.on("request", (r) => {
      if (r.url().includes("query_rows")) asked.push(JSON.parse(r.postData() ?? "{}").query);
    });
    await p.getByTestId("dock").getByRole("tab", { name: "Table" }).click();
    await p.getByRole("combobox", { name: "Table" }).selectOption({ label: "wide · 150" });
    const status = p.getByTestId("table-status");
    await status.getByText("150 rows, page 1 of 2").waitFor({ timeout: 10000 });
    const grid = p.getByRole("grid", { name: "Rows" });
    const row = (i) => grid.locator(`[role=row][data-index="${i}"]`);
    await row(0).getByText("c001 1", { exact: true }).waitFor();
    // Only the columns in view are drawn.
    const drawn = await row(0).getByRole("gridcell").count();
    assert.ok(drawn < 30, `${drawn} cells drawn in a row of 121 columns`);
    assert.deepEqual(await misaligned(p, 0), []);

    await grid.evaluate((el) => (el.scrollLeft = el.scrollWidth));
    await row(0).getByText("c120 1", { exact: true }).waitFor();
    assert.ok(await grid.getByRole("columnheader", { name: "c120" }).isVisible());
    assert.equal(await grid.getByRole("columnheader", { name: "c120" }).getAttribute("aria-colindex"), "121");
    assert.equal(await row(0).getByText("c001 1", { exact: true }).count(), 0);
    assert.deepEqual(await misaligned(p, 0), []);
    // The fid column stays at the left edge, header and cells.
    const gridBox = await grid.boundingBox();
    const fidHead = await grid.getByRole("columnheader").first().boundingBox();
    const fidCell = await row(3).getByRole("gridcell").first().boundingBox();
    assert.ok(Math.abs(fidHead.x - gridBox.x) < 1 && Math.abs(fidCell.x - gridBox.x) < 1, `${gridBox.x} ${fidHead.x} ${fidCell.x}`);
    assert.equal(await row(3).getByRole("gridcell").first().textContent(), "4");
    await shot(p, `panels-table-wide-${w}x${h}.png`);
    if (w !== 900) {
      await p.context().close();
      continue;
    }

    // A far column sorts by a header click: text, so ascending first, then descending.
    await grid.getByRole("columnheader", { name: "c120" }).click();
    await row(1).getByText("c120 10", { exact: true }).waitFor({ timeout: 5000 });
    await grid.getByRole("columnheader", { name: "c120" }).click();
    await row(0).getByText("c120 99", { exact: true }).waitFor({ timeout: 5000 });
    assert.deepEqual(asked.slice(-2).map((q) => [q.sort_column, q.sort_desc]), [["c120", false], ["c120", true]]);
    assert.equal(await grid.getByRole("columnheader", { name: "c120" }).getAttribute("aria-sort"), "descending");

    // A column made wider keeps header and body together.
    const handle = grid.getByRole("columnheader", { name: "c118" }).locator(".attr-table__resize");
    const hb = await handle.boundingBox();
    await p.mouse.move(hb.x + 2, hb.y + hb.height / 2);
    await p.mouse.down();
    await p.mouse.move(hb.x + 82, hb.y + hb.height / 2, { steps: 4 });
    await p.mouse.up();
    assert.ok((await grid.getByRole("columnheader", { name: "c118" }).boundingBox()).width > 200);
    assert.deepEqual(await misaligned(p, 0), []);

    // Keys move the selection; a double-click copies the whole row, not only the cells in view.
    await grid.focus();
    const picked = grid.locator("[role=row][aria-selected=true]");
    await p.keyboard.press("ArrowDown");
    await picked.and(row(0)).waitFor();
    await p.keyboard.press("ArrowDown");
    await picked.and(row(1)).waitFor();
    await row(2).dblclick();
    await p.getByRole("status").getByText("Row copied as JSON").waitFor();
    const copied = JSON.parse(await p.evaluate(() => navigator.clipboard.readText()));
    assert.deepEqual([copied.c001, copied.c120], ["c001 97", "c120 97"]);
    await p.context().close();
  }
});

test("layers panel at 900×600: sections, a 0-row layer cannot be ticked, the archive title shown as text", async () => {
  const p = await harness.openPage(900, 600);
  await openSurvey(p, surveyS(join(harness.work, "s-layers.ketlo")));
  const panel = p.getByTestId("side-panel");
  for (const title of ["Ketlo surveys", "Vector layers", "Rasters", "Basemap"]) {
    assert.ok(await panel.getByRole("region", { name: title }).count(), title);
  }
  assert.ok(await panel.getByRole("checkbox", { name: "Show empty" }).isDisabled());
  assert.ok(await panel.getByRole("checkbox", { name: "Show points" }).isEnabled());
  // The survey's card title is the markup as text.
  assert.equal(await panel.getByRole("button", { name: "<img src=x onerror=alert(1)>" }).count(), 1);
  assert.equal(await p.locator("img[src=x]").count(), 0);
  await shot(p, "panels-layers-900x600.png");
  await p.context().close();
});

test("layers panel: a site's archive with its tilesets, vector ones as reference datasets, raster ones shown, hidden and faded", async () => {
  const p = await harness.openPage(900, 600);
  const path = join(harness.work, "s-tilesets.ketlo");
  await harness.route("POST", "/__test/archive", {
    path, title: "Site slice",
    metadata: {
      server: { slice: "North block" },
      reference_layers: [{ file_path: "layers/roads.mbtiles", name: "Road network" }],
    },
    tilesets: [
      { file: "layers/roads.mbtiles", vector_layers: ["roads", "paths"], metadata: { name: "roads", minzoom: "0", maxzoom: "14" } },
      { file: "basemaps/ortho.mbtiles", metadata: { name: "Ortho 2024", minzoom: "0", maxzoom: "0" } },
      { file: "basemaps/plain.mbtiles" },
    ],
  });
  await harness.route("POST", "/__test/dialog", [path]);
  await p.getByRole("button", { name: "Survey", exact: true }).click();
  const panel = p.getByTestId("side-panel");
  const card = panel.locator(".layers__card.is-active");
  await card.waitFor({ timeout: 30000 });
  assert.equal(await card.getByRole("button", { name: "Site slice" }).getAttribute("aria-expanded"), "true");
  const slice = card.getByText("Part of the site: North block", { exact: true });
  assert.equal(await slice.evaluate((e) => getComputedStyle(e).color), await p.evaluate(() => {
    const probe = document.createElement("span");
    probe.style.color = "hsl(var(--accent))";
    document.body.append(probe);
    const c = getComputedStyle(probe).color;
    probe.remove();
    return c;
  }));

  // Headings and rows in the card's order: a row's name, detail and tooltip.
  const lines = await card.locator("h4, .tileset-row").evaluateAll((els) => els.map((e) =>
    e.tagName === "H4" ? e.textContent : [e.querySelector(".layers__label").textContent, e.querySelector(".layers__count").textContent, e.title]));
  assert.deepEqual(lines, [
    "Reference datasets",
    ["Road network", "roads, paths", "layers/roads.mbtiles · z0–14"],
    "Rasters in this backup",
    ["Ortho 2024", "png", "basemaps/ortho.mbtiles · z0–0"],
    ["plain.mbtiles", "png", "basemaps/plain.mbtiles · z0–0"],
  ]);

  // The first raster tileset and every vector one show at first; each row shows, hides and fades its tileset.
  const layerOf = async (name, suffix) => `${await card.locator(".tileset-row", { hasText: name }).getAttribute("data-key")}-${suffix}`;
  const paint = (id, prop) => p.evaluate(([i, k]) => window.__ostramereTestHost.map.getPaintProperty(i, k), [id, prop]);
  const shown = (id) => p.evaluate((i) => window.__ostramereTestHost.map.getLayoutProperty(i, "visibility") !== "none", id);
  const cases = [
    ["Ortho 2024", await layerOf("Ortho 2024", "raster"), "raster-opacity", true],
    ["plain.mbtiles", await layerOf("plain.mbtiles", "raster"), "raster-opacity", false],
    ["Road network", await layerOf("Road network", "roads-line"), "line-opacity", true],
  ];
  for (const [name, id, prop, first] of cases) {
    const box = card.getByRole("checkbox", { name: `Show ${name}` });
    const slider = card.getByRole("slider", { name: `Opacity of ${name}` });
    assert.equal(await box.isChecked(), first, name);
    assert.equal(await shown(id), first, name);
    if (!first) await box.check();
    await p.waitForFunction((i) => window.__ostramereTestHost.map.getLayoutProperty(i, "visibility") === "visible", id);
    await slider.fill("40");
    await p.waitForFunction(([i, k]) => window.__ostramereTestHost.map.getPaintProperty(i, k) === 0.4, [id, prop]);
    await box.uncheck();
    assert.equal(await shown(id), false, name);
    assert.ok(await slider.isDisabled(), name);
    await box.check();
    assert.equal(await paint(id, prop), 0.4, name);
  }
  await shot(p, "panels-tilesets-900x600.png");
  await p.setViewportSize({ width: 1600, height: 1000 });
  await shot(p, "panels-tilesets-1600x1000.png");
  await p.context().close();
});

test("layers panel: below its minimum zoom a layer is dimmed with a hint, and its checkbox still works", async () => {
  const p = await harness.openPage(900, 600);
  // 3,000 points packed into a few hundredths of a degree: too many for a z13 tile, so the layer starts at 14.
  await openSurvey(p, { path: join(harness.work, "s-dense.ketlo"), title: "Dense", layers: [{ table: "points", geometry_type: "POINT", rows: 3000, spacing: 0.00001 }] });
  const panel = p.getByTestId("side-panel");
  const row = panel.locator(".layer-row").filter({ has: p.getByRole("checkbox", { name: "Show points" }) });
  await p.evaluate(() => window.__ostramereTestHost.map.jumpTo({ center: [10.015, 50.015], zoom: 12 }));
  await p.waitForFunction(() => document.querySelector(".layer-row[title='Zoom in to 14 to see this layer']"));
  assert.match(await row.getAttribute("class"), /is-dimmed/);
  const box = row.getByRole("checkbox", { name: "Show points" });
  assert.equal(await box.isChecked(), true);
  await box.uncheck();
  await p.waitForFunction(() => window.__ostramereTestHost.map.getLayoutProperty("gpkg:survey:points-circle", "visibility") === "none");
  await box.check();
  await p.waitForFunction(() => window.__ostramereTestHost.map.getLayoutProperty("gpkg:survey:points-circle", "visibility") !== "none");
  // At its own zoom the hint goes.
  await p.evaluate(() => window.__ostramereTestHost.map.jumpTo({ center: [10.015, 50.015], zoom: 14.5 }));
  await p.waitForFunction(() => !document.querySelector(".layer-row[title='Zoom in to 14 to see this layer']"));
  assert.doesNotMatch(await row.getAttribute("class"), /is-dimmed/);
  await p.context().close();
});

test("survey info and media: checksum, unknown coordinate system, missing index, the markup title as text", async () => {
  const p = await harness.openPage(1400, 900);
  const spec = { ...surveyS(join(harness.work, "s-info.ketlo")), digest: "wrong", photos: 2 };
  await openSurvey(p, spec);
  const dock = p.getByTestId("dock");
  await dock.getByRole("tab", { name: "Info" }).click();
  await dock.getByText("checksum mismatch").waitFor();
  const row = (table) => dock.locator("tr", { has: p.locator("td", { hasText: new RegExp(`^${table}$`) }) });
  assert.match(await row("odd_srs").textContent(), /srs:99999 \(unknown\)/);
  assert.match(await row("no_index").textContent(), /none/);
  assert.match(await row("points").textContent(), /R-tree/);
  // The title is text: no element is made from it.
  assert.ok(await dock.getByText("<img src=x onerror=alert(1)>").isVisible());
  assert.equal(await p.locator("img[src=x]").count(), 0);
  await shot(p, "panels-info-1400x900.png");

  await dock.getByRole("tab", { name: /^Media/ }).click();
  const shown = dock.getByTestId("media-shown");
  const none = dock.getByText("No photos or videos in this backup.");
  await Promise.race([shown.waitFor(), none.waitFor()]).catch(async (err) => {
    await shot(p, "panels-media-failed.png");
    console.error("DOCK:", await dock.textContent(), "ERROR:", await p.locator(".error-bar, [role=alert]").allTextContents());
    throw err;
  });
  if (await shown.count()) {
    await dock.getByRole("button", { name: /^Videos/ }).click();
    assert.equal(await shown.textContent(), "0 shown · click to view, videos play in place");
  }
  await shot(p, "panels-media-1400x900.png");
  await p.context().close();

  // A matching checksum reads "verified".
  const q = await harness.openPage(900, 600);
  await openSurvey(q, surveyS(join(harness.work, "s-verified.ketlo")));
  await q.getByTestId("dock").getByRole("tab", { name: "Info" }).click();
  await q.getByTestId("dock").getByText("verified", { exact: true }).waitFor();
  await shot(q, "panels-info-900x600.png");
  await q.context().close();
});

test("timeline: with +07:00 times a cutoff between two objects shows exactly the earlier ones", async () => {
  const p = await harness.openPage(1400, 900);
  // Two points, an hour apart in real time, written in +07:00.
  const spec = {
    path: join(harness.work, "s-time.ketlo"),
    title: "Zoned times",
    layers: [{
      table: "points", geometry_type: "POINT", rows: 2, spacing: 0.001, text_columns: ["name"],
      columns: [{ name: "created_at", values: ["2024-05-01T10:00:00+07:00", "2024-05-01T11:00:00+07:00"] }],
    }],
  };
  await openSurvey(p, spec);
  await p.getByTestId("timeline").waitFor();
  await p.waitForFunction(() => window.__ostramereTestHost.timeline?.entries?.length === 2, null, { timeout: 10000 });
  // 03:30Z lies between 03:00Z and 04:00Z.
  await p.evaluate(() => window.__ostramereTestHost.timeline.setCutoff(Date.parse("2024-05-01T03:30:00Z")));
  await p.waitForFunction(() => window.__ostramereTestHost.timeline.cutoffText !== null, null, { timeout: 5000 });
  const drawnNames = () =>
    p.evaluate(async () => {
      const m = window.__ostramereTestHost.map;
      await new Promise((r) => setTimeout(r, 600));
      return m.queryRenderedFeatures({ layers: ["gpkg:survey:points-circle"] }).map((f) => f.properties.name).sort();
    });
  assert.equal(await p.evaluate(() => window.__ostramereTestHost.timeline.cutoffText), "2024-05-01T10:00:00+07:00");
  assert.deepEqual(await drawnNames(), ["name 1"]);
  // Before the first object: nothing.
  await p.evaluate(() => window.__ostramereTestHost.timeline.setCutoff(Date.parse("2024-05-01T02:30:00Z")));
  await p.waitForFunction(() => window.__ostramereTestHost.timeline.cutoffText === "", null, { timeout: 5000 });
  assert.deepEqual(await drawnNames(), []);
  await p.getByRole("button", { name: "Show everything (playhead to the end)" }).click();
  assert.deepEqual(await drawnNames(), ["name 1", "name 2"]);
  assert.ok(await p.getByRole("button", { name: "Show everything (playhead to the end)" }).isDisabled());
  await shot(p, "panels-timeline-1400x900.png");
  await p.context().close();
});

/** V: three coincident points with a JSON list, and 1,000 trees of 300 species with a skewed column. */
async function addVectorV(p) {
  const path = join(harness.work, `v-${Date.now()}.gpkg`);
  const n = 1000;
  await harness.route("POST", "/__test/archive", {
    path,
    gpkg_only: true,
    layers: [
      {
        table: "plots", geometry_type: "POINT", rows: 3, spacing: 0, text_columns: ["name"],
        columns: [{ name: "items", values: ['[{"path":"photos/x/a.jpg","thumb":"/9j/4AAQSkZJRg==","size":3}]'] }],
      },
      {
        table: "trees", geometry_type: "POINT", rows: n, spacing: 0.00001, text_columns: [],
        columns: [
          { name: "species", values: Array.from({ length: n }, (_, i) => `sp-${String(i % 300).padStart(3, "0")}`) },
          { name: "height", type: "REAL", values: Array.from({ length: n }, (_, i) => (i % 40) + 0.5) },
          { name: "skewed", type: "REAL", values: Array.from({ length: n }, (_, i) => (i < 980 ? 0 : i)) },
        ],
      },
    ],
  });
  await harness.route("POST", "/__test/dialog", [[path]]);
  await p.getByRole("button", { name: "Add a vector file" }).click();
  await p.waitForFunction(() => window.__ostramereTestHost.map.getStyle().layers.some((l) => l.id.startsWith("vec:") && l.id.endsWith(":plots-circle")), null, { timeout: 30000 });
}

/** Clicks the drawn point of the plots layer once its tiles are in. */
async function clickPlots(p) {
  await p.waitForFunction(() => {
    const m = window.__ostramereTestHost.map;
    const id = m.getStyle().layers.find((l) => l.id.endsWith(":plots-circle"))?.id;
    return id && m.areTilesLoaded() && m.queryRenderedFeatures({ layers: [id] }).length > 0;
  }, null, { timeout: 20000 });
  const target = await p.evaluate(() => {
    const m = window.__ostramereTestHost.map;
    const id = m.getStyle().layers.find((l) => l.id.endsWith(":plots-circle")).id;
    const f = m.queryRenderedFeatures({ layers: [id] })[0];
    const pt = m.project(f.geometry.coordinates);
    const box = m.getCanvas().getBoundingClientRect();
    return { x: box.left + pt.x, y: box.top + pt.y };
  });
  await p.mouse.click(target.x, target.y);
}

test("object panel: three coincident points, wrap-around, the JSON list as a table, a width kept over a reload", async () => {
  const p = await harness.openPage(1400, 900);
  await addVectorV(p);
  await p.evaluate(() => localStorage.setItem("ostramere.object-panel.width", "420"));
  await clickPlots(p);
  const panel = p.getByTestId("object-panel");
  await panel.getByText(/^\d+ found$/).waitFor({ timeout: 10000 });
  const counter = panel.getByTestId("object-counter");
  // The plots layer holds the three coincident points.
  if (await panel.getByRole("combobox", { name: "Layer" }).count()) {
    await panel.getByRole("combobox", { name: "Layer" }).selectOption({ label: "plots (3)" });
  }
  assert.equal(await counter.textContent(), "1 / 3");
  for (let i = 0; i < 3; i++) await panel.getByRole("button", { name: "Next object" }).click();
  assert.equal(await counter.textContent(), "1 / 3");
  await panel.getByRole("button", { name: "Previous object" }).click();
  assert.equal(await counter.textContent(), "3 / 3");
  assert.match(await panel.getByTestId("object-position").textContent(), /^Point · fid \d+ · (under the click|[\d.]+ m from the click)$/);
  await panel.getByRole("button", { name: "Previous object" }).click();
  await panel.getByRole("button", { name: "Previous object" }).click();
  assert.ok(await panel.getByRole("cell", { name: "a.jpg" }).isVisible());
  assert.equal(await panel.locator("img[src^='data:image/jpeg;base64,']").count(), 1);
  await shot(p, "panels-object-1400x900.png");
  await p.reload();
  await p.getByRole("menubar").waitFor({ timeout: 20000 });
  await p.waitForFunction(() => window.__ostramereTestHost?.map?.loaded(), null, { timeout: 30000 });
  await addVectorV(p);
  await clickPlots(p);
  await panel.waitFor({ timeout: 10000 });
  assert.equal(Math.round((await panel.boundingBox()).width), 420);
  await p.context().close();
});

test("style editor at 900×600 by keyboard: statistics of 300 species, a skewed column applies, focus returns to the style button", async () => {
  const p = await harness.openPage(900, 600);
  await addVectorV(p);
  const styleButton = p.getByRole("button", { name: "Style of trees" });
  await styleButton.focus();
  await p.keyboard.press("Enter");
  const dialog = p.getByRole("dialog", { name: "Style of trees" });
  await dialog.waitFor();
  // Keyboard only: to the thematic tab, the field, the species.
  await p.keyboard.press("Tab");
  await p.keyboard.press("Enter");
  const field = dialog.getByRole("combobox", { name: "Field" });
  await field.focus();
  await field.selectOption("species");
  // The back end lists the 60 commonest values.
  await dialog.getByTestId("stats-line").getByText("300 distinct values in 1,000 rows; the 60 commonest are classes.").waitFor({ timeout: 10000 });
  await shot(p, "panels-style-900x600.png");

  // The skewed column by quantiles: equal breaks merge, the map takes the step without an error.
  await field.selectOption("skewed");
  await dialog.getByTestId("stats-line").waitFor();
  await dialog.getByRole("button", { name: "Quantiles" }).click();
  const apply = dialog.getByRole("button", { name: "Apply thematic style" });
  await apply.focus();
  await p.keyboard.press("Enter");
  await dialog.waitFor({ state: "detached" });
  assert.equal(await p.evaluate(() => document.activeElement?.getAttribute("aria-label")), "Style of trees");
  await p.waitForTimeout(500);
  assert.deepEqual(await p.getByTestId("status-line").locator(".status__error").allTextContents(), []);

  // Escape closes without applying and gives the focus back too.
  await p.keyboard.press("Enter");
  await dialog.waitFor();
  await p.keyboard.press("Escape");
  await dialog.waitFor({ state: "detached" });
  assert.equal(await p.evaluate(() => document.activeElement?.getAttribute("aria-label")), "Style of trees");
  await p.context().close();
});

test("rasters: the pyramid line while it builds, then reordering by Alt+↓ and by dragging a grip", async () => {
  const p = await harness.openPage(1400, 900);
  const paths = ["R1", "R2", "R3"].map((n) => join(harness.work, `${n}.tif`));
  for (const path of paths) await harness.route("POST", "/__test/raster", { path });
  await harness.route("POST", "/__test/dialog", [paths]);
  await p.getByRole("button", { name: "Add a raster" }).click();
  const rasters = p.getByTestId("side-panel").getByRole("region", { name: "Rasters" });
  await rasters.getByText(/^Building the overview pyramid, once per file · \d+%$/).first().waitFor({ timeout: 30000 });
  const order = () => rasters.locator("[data-raster]").evaluateAll((els) => els.map((e) => e.getAttribute("data-raster")));
  await p.waitForFunction(() => document.querySelectorAll("[data-raster]").length === 3, null, { timeout: 30000 });
  // Added one after the other, each on top: R3, R2, R1.
  assert.deepEqual(await order(), ["R3", "R2", "R1"]);
  const grips = rasters.locator('[data-grip="rasters"]');
  await grips.nth(0).focus();
  await p.keyboard.press("Alt+ArrowDown");
  assert.deepEqual(await order(), ["R2", "R3", "R1"]);
  // The focus follows the moved row.
  assert.equal(await p.evaluate(() => document.activeElement?.closest("[data-reorder]")?.querySelector("[data-raster]")?.getAttribute("data-raster")), "R3");
  // The first dragged below the third (lower half) lands last.
  const third = await rasters.locator("[data-reorder]").nth(2).boundingBox();
  await grips.nth(0).dragTo(rasters.locator("[data-reorder]").nth(2), { targetPosition: { x: 20, y: third.height - 4 } });
  assert.deepEqual(await order(), ["R3", "R1", "R2"]);
  await shot(p, "panels-rasters-1400x900.png");
  await p.context().close();
});
