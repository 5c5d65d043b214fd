// Rasters and vector files on the map, and the map's own tools, in a real
// browser at the smallest window: a raster's pyramid, a vector file's
// layer, measuring distance and area, and swipe comparison.
import { test } from "node:test";
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { canvasPoint, mapPoint, shot, useHarness } from "./harness.js";

const h = useHarness({ name: "tools" });

test("measuring distance and area labels segments, total, area and perimeter; Undo, Clear and Done", async () => {
  const p = await h.openPage(900, 600);
  await p.getByRole("button", { name: "Measure distance" }).click();
  const bar = p.getByTestId("measure-bar");
  await bar.waitFor();
  assert.equal(await bar.getByRole("button", { name: "Undo" }).isDisabled(), true);
  for (const [fx, fy] of [[0.3, 0.5], [0.5, 0.3], [0.7, 0.5]]) {
    const pt = await canvasPoint(p, fx, fy);
    await p.mouse.click(pt.x, pt.y);
  }
  // A click within 3 px of the last point adds nothing.
  const last = await canvasPoint(p, 0.7, 0.5);
  await p.mouse.click(last.x + 1, last.y + 1);
  assert.equal(await p.locator(".measure-label").count(), 2);
  assert.match(await p.locator(".measure-total").textContent(), /^[\d,.]+ (m|km)$/);
  await shot(p, "tools-measure-distance-900x600.png");
  await bar.getByRole("button", { name: "Undo" }).click();
  assert.equal(await p.locator(".measure-label").count(), 1);
  await bar.getByRole("button", { name: "Clear" }).click();
  assert.equal(await p.locator(".measure-total").count(), 0);
  await bar.getByRole("button", { name: "Done" }).click();
  assert.equal(await bar.count(), 0);
  assert.equal(await p.getByRole("button", { name: "Measure distance" }).getAttribute("aria-pressed"), "false");

  await p.getByRole("button", { name: "Measure area" }).click();
  for (const [fx, fy] of [[0.3, 0.3], [0.7, 0.3], [0.7, 0.7], [0.3, 0.7]]) {
    const pt = await canvasPoint(p, fx, fy);
    await p.mouse.click(pt.x, pt.y);
  }
  const total = await p.locator(".measure-total").innerText();
  assert.match(total, /^[\d,.]+ (m²|ha|km²)\nPerimeter [\d,.]+ (m|km)$/);
  assert.equal(await p.locator(".measure-label").count(), 4);
  await shot(p, "tools-measure-area-900x600.png");
  await p.keyboard.press("Escape");
  assert.equal(await bar.count(), 0);
  assert.equal(await p.locator(".measure-total").count(), 0);
  await p.context().close();
});

test("a raster builds its pyramid and shows with v=1; a vector file draws its layer; swipe compare clips the raster right of the handle", async () => {
  const p = await h.openPage(900, 600);
  // Nothing to compare yet.
  await p.getByRole("button", { name: "Swipe compare" }).click();
  assert.match(await p.getByTestId("compare-bar").textContent(), /Add a raster, or open a survey with imagery, first\./);
  await p.getByTestId("compare-bar").getByRole("button", { name: "Stop comparing" }).click();
  assert.equal(await p.getByTestId("compare-bar").count(), 0);

  const raster = join(h.work, "ortho.tif");
  await h.route("POST", "/__test/raster", { path: raster });
  await h.openRaster(p, raster);
  const status = p.getByTestId("status-line");
  await p.waitForFunction(() => {
    const m = window.__ostramereTestHost.map;
    const id = m.getStyle().layers.map((l) => l.id).find((i) => i.startsWith("raster:"));
    return id && m.getSource(id.replace(/-layer$/, ""))?.tiles?.[0]?.endsWith("?v=1");
  }, null, { timeout: 60000 });
  await p.waitForTimeout(800);
  await shot(p, "tools-raster-900x600.png");

  const geojson = join(h.work, "trees.geojson");
  writeFileSync(geojson, JSON.stringify({
    type: "FeatureCollection",
    features: [[11.252, 47.995], [11.258, 47.99], [11.262, 47.996]].map((c, i) => ({
      type: "Feature", properties: { name: `oak ${i + 1}` }, geometry: { type: "Point", coordinates: c },
    })),
  }));
  await h.route("POST", "/__test/dialog", [[geojson]]);
  await p.getByRole("button", { name: "Vector", exact: true }).click();
  await p.waitForFunction(() => document.querySelector("[data-testid=status-line]").textContent.includes("Vector layers: 1 (1 shown)"), null, { timeout: 30000 });
  await p.waitForFunction(() => {
    const m = window.__ostramereTestHost.map;
    const ids = m.getStyle().layers.map((l) => l.id).filter((i) => i.startsWith("vec:") && i.endsWith("-circle"));
    return ids.length && m.areTilesLoaded() && m.queryRenderedFeatures({ layers: ids }).length >= 2;
  }, null, { timeout: 30000 });
  assert.match(await status.textContent(), /Rasters: 1 \(1 shown\)/);
  // A table without a label field draws no labels and raises no renderer error.
  assert.equal(await status.locator(".status__error").count(), 0);
  await shot(p, "tools-vector-900x600.png");

  await p.getByRole("button", { name: "Swipe compare" }).click();
  const second = p.getByTestId("compare-map");
  await second.waitFor();
  assert.equal(await p.getByTestId("compare-bar").locator("select").inputValue(), (await p.evaluate(() =>
    window.__ostramereTestHost.map.getStyle().layers.find((l) => l.id.startsWith("raster:")).id.replace(/-layer$/, ""))));
  // The raster is hidden on the map itself and drawn by the second map.
  const hidden = await p.evaluate(() => {
    const m = window.__ostramereTestHost.map;
    const l = m.getStyle().layers.find((x) => x.id.startsWith("raster:"));
    return m.getLayoutProperty(l.id, "visibility");
  });
  assert.equal(hidden, "none");
  const mapBox = await p.getByTestId("map").boundingBox();
  const knob = p.locator(".swipe__knob");
  const k = await knob.boundingBox();
  await p.mouse.move(k.x + k.width / 2, k.y + k.height / 2);
  await p.mouse.down();
  await p.mouse.move(mapBox.x + mapBox.width + 300, k.y + k.height / 2, { steps: 5 });
  await p.mouse.up();
  const inset = async () => Number(/inset\(0px 0px 0px ([\d.]+)px\)/.exec(await second.evaluate((el) => el.style.clipPath))[1]);
  assert.ok(Math.abs((await inset()) - mapBox.width) < 1);
  // At the edge the knob stays whole inside the map and can be taken back.
  const k2 = await knob.boundingBox();
  assert.ok(k2.x + k2.width <= mapBox.x + mapBox.width + 0.5);
  await p.mouse.move(k2.x + k2.width / 2, k2.y + k2.height / 2);
  await p.mouse.down();
  await p.mouse.move(mapBox.x + mapBox.width * 0.4, k2.y + k2.height / 2, { steps: 5 });
  await p.mouse.up();
  assert.ok(Math.abs((await inset()) - mapBox.width * 0.4) < 1);
  const handle = await p.getByTestId("compare-handle").boundingBox();
  assert.ok(handle.x >= mapBox.x && handle.x <= mapBox.x + mapBox.width);
  await p.waitForTimeout(800);
  await shot(p, "tools-compare-900x600.png");
  await p.getByTestId("compare-bar").getByRole("button", { name: "Stop comparing" }).click();
  assert.equal(await second.count(), 0);
  const shown = await p.evaluate(() => {
    const m = window.__ostramereTestHost.map;
    const l = m.getStyle().layers.find((x) => x.id.startsWith("raster:"));
    return m.getLayoutProperty(l.id, "visibility");
  });
  assert.equal(shown, "visible");
  await p.context().close();
  assert.deepEqual(h.outside, []);
});

test("a point table with a label field draws its labels from the page's own glyphs; Thai text asks for an empty range", async () => {
  const p = await h.openPage(900, 600);
  const geojson = join(h.work, "labels.geojson");
  writeFileSync(geojson, JSON.stringify({
    type: "FeatureCollection",
    features: [["Große Eiche", 11.252, 47.995], ["Лиственница", 11.258, 47.99], ["ต้นไม้", 11.262, 47.996]].map(([name, x, y]) => ({
      type: "Feature", properties: { name }, geometry: { type: "Point", coordinates: [x, y] },
    })),
  }));
  const project = join(h.work, "labels.qvrd");
  writeFileSync(project, JSON.stringify({
    format: "ostramere-project", version: 1, map: { center: [11.257, 47.993], zoom: 14 },
    vectors: [{ path: geojson, layers: [{ table: "labels", visible: true, hover: true, style: {
      color: "#b23a48", fill: null, width: 0.5, radius: 5, symbol: null, theme: null, label: "name" } }] }],
  }));
  const glyphs = [];
  p.on("response", (r) => {
    if (r.url().includes("/glyphs/")) glyphs.push([new URL(r.url()).pathname.replace(/^.*glyphs\//, ""), r.status(), r.headers()["content-type"]]);
  });
  await h.route("POST", "/__test/dialog", [[project]]);
  await p.getByRole("button", { name: "Open", exact: true }).click();
  await p.waitForFunction(() => {
    const m = window.__ostramereTestHost.map;
    const ids = m.getStyle().layers.map((l) => l.id).filter((i) => i.startsWith("vec:") && i.endsWith("-label"));
    return ids.length && m.areTilesLoaded() && m.queryRenderedFeatures({ layers: ids }).length >= 2;
  }, null, { timeout: 30000 });
  await p.waitForTimeout(500);
  await shot(p, "tools-labels-900x600.png");

  // Hover cards are on for this layer: resting on a point shows its card after 160 ms.
  const at = await mapPoint(p, [11.252, 47.995]);
  await p.mouse.move(at.x - 30, at.y - 30);
  await p.mouse.move(at.x, at.y, { steps: 3 });
  const card = p.getByTestId("object-card");
  await card.waitFor({ timeout: 5000 });
  assert.equal(await card.locator(".object-card__title").textContent(), "Große Eiche");
  assert.match(await card.locator(".object-card__sub").textContent(), /^labels · point · labels\.geojson$/);
  assert.match(await card.textContent(), /Location47\.99500, 11\.25200/);
  await shot(p, "tools-hover-card-900x600.png");
  await p.mouse.move(at.x + 150, at.y + 40);
  await card.waitFor({ state: "detached", timeout: 5000 });
  const ranges = glyphs.map((g) => g[0]).sort();
  assert.ok(ranges.includes("open-sans/0-255.pbf") && ranges.includes("open-sans/1024-1279.pbf"), JSON.stringify(glyphs));
  assert.ok(glyphs.every((g) => g[1] === 200 && !String(g[2]).includes("html")), JSON.stringify(glyphs));
  assert.equal(await p.getByTestId("status-line").locator(".status__error").count(), 0);
  await p.context().close();
});

test("a point table with a symbol draws glyph images from the page's own icon font and no circles", async () => {
  const p = await h.openPage(900, 600);
  const geojson = join(h.work, "symbols.geojson");
  writeFileSync(geojson, JSON.stringify({
    type: "FeatureCollection",
    features: [[11.252, 47.995], [11.258, 47.99], [11.262, 47.996]].map((c) => ({
      type: "Feature", properties: { kind: "oak" }, geometry: { type: "Point", coordinates: c },
    })),
  }));
  const project = join(h.work, "symbols.qvrd");
  writeFileSync(project, JSON.stringify({
    format: "ostramere-project", version: 1, map: { center: [11.257, 47.993], zoom: 14 },
    vectors: [{ path: geojson, layers: [{ table: "symbols", visible: true, style: {
      color: "#2f7d5a", fill: null, width: 0.5, radius: 4, theme: null, label: null,
      symbol: { font: "fa-solid", code: "f1bb", name: "tree", size: 24 } } }] }],
  }));
  await h.route("POST", "/__test/dialog", [[project]]);
  await p.getByRole("button", { name: "Open", exact: true }).click();
  await p.waitForFunction(() => {
    const m = window.__ostramereTestHost.map;
    const id = m.getStyle().layers.map((l) => l.id).find((i) => i.startsWith("vec:") && i.endsWith("-symbol"));
    return id && m.hasImage("glyph:fa-solid:f1bb:24:#2f7d5a") && m.areTilesLoaded() && m.queryRenderedFeatures({ layers: [id] }).length >= 2;
  }, null, { timeout: 30000 });
  const circles = await p.evaluate(() => {
    const m = window.__ostramereTestHost.map;
    const id = m.getStyle().layers.map((l) => l.id).find((i) => i.startsWith("vec:") && i.endsWith("-circle"));
    return [m.getPaintProperty(id, "circle-radius"), m.getPaintProperty(id, "circle-stroke-width")];
  });
  assert.deepEqual(circles, [0, 0]);
  // The glyph image holds drawn pixels, not an empty square.
  const inked = await p.evaluate(() => {
    const img = window.__ostramereTestHost.map.style.imageManager.getImage("glyph:fa-solid:f1bb:24:#2f7d5a");
    return img.data.data.filter((v, i) => i % 4 === 3 && v > 200).length;
  });
  assert.ok(inked > 50, `inked pixels: ${inked}`);
  await p.waitForTimeout(300);
  await shot(p, "tools-symbols-900x600.png");
  assert.equal(await p.getByTestId("status-line").locator(".status__error").count(), 0);
  await p.context().close();
});
