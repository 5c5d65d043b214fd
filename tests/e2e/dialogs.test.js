// The file dialogs against the real back end at the smallest window and a
// large one: conversion end to end, read back with GDAL's own tools.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { mapPoint, shot, useHarness } from "./harness.js";

const point = (x, y, name) => ({ type: "Feature", properties: { name }, geometry: { type: "Point", coordinates: [x, y] } });

const h = useHarness({ name: "dialogs" }, async () => {
  writeFileSync(join(h.work, "wells.geojson"), JSON.stringify({ type: "FeatureCollection", features: [point(4.9, 52.3, "a"), point(4.95, 52.31, "b")] }));
  // Three layers in one GeoPackage.
  for (const [i, layer] of ["wells", "pipes", "areas"].entries()) {
    const args = ["-f", "GPKG", join(h.work, "three.gpkg"), join(h.work, "wells.geojson"), "-nln", layer];
    execFileSync("ogr2ogr", i === 0 ? args : ["-update", ...args]);
  }
  // A raster around 106.8 E, 6.2 S.
  execFileSync("gdal_create", ["-of", "GTiff", "-outsize", "40", "40", "-bands", "1", "-burn", "7", "-a_srs", "EPSG:4326",
    "-a_ullr", "106.7", "-6.1", "106.9", "-6.3", join(h.work, "jakarta.tif")]);
});

async function openConvert(p, file) {
  await h.route("POST", "/__test/dialog", [[file]]);
  await p.getByRole("menuitem", { name: "Tools", exact: true }).click();
  await p.getByRole("menuitem", { name: /Convert file…/ }).click();
  const dialog = p.getByRole("dialog", { name: "Convert a file" });
  await dialog.getByLabel("Format").waitFor();
  return dialog;
}

test("a one-layer GeoJSON becomes a GeoPackage by keyboard at 900×600, and goes on the map", async () => {
  const p = await h.openPage(900, 600);
  const out = join(h.work, "wells.gpkg");
  const dialog = await openConvert(p, join(h.work, "wells.geojson"));
  assert.match(await dialog.textContent(), /wells\.geojson · GeoJSON · /);
  assert.equal(await dialog.getByLabel("Format").inputValue(), "GPKG");
  const convert = dialog.getByRole("button", { name: "Convert", exact: true });
  assert.equal(await convert.isDisabled(), true, "no output yet");
  await h.route("POST", "/__test/dialog", [out]);
  await dialog.getByRole("button", { name: "Browse" }).focus();
  await p.keyboard.press("Enter");
  await p.waitForFunction(() => document.querySelector("[aria-labelledby=convert-out]")?.value);
  assert.equal(await dialog.getByLabel("Save as").inputValue(), out);
  await p.keyboard.press("Tab");
  await p.keyboard.press("Tab");
  assert.equal(await convert.evaluate((b) => b === document.activeElement), true, "Tab reaches Convert");
  await p.keyboard.press("Enter");
  const result = dialog.getByTestId("convert-result");
  await result.waitFor({ timeout: 20000 });
  assert.match(await result.textContent(), /Written · [\d.]+ (B|KB) · 1 layer/);
  assert.equal(await dialog.getByRole("button", { name: "Convert again" }).isVisible(), true);
  assert.match(execFileSync("ogrinfo", ["-so", "-al", out]).toString(), /Feature Count: 2/);
  // The footer stays on screen at the smallest window.
  const foot = await dialog.locator("footer").boundingBox();
  assert.ok(foot && foot.y + foot.height <= 600, "the footer is visible");
  await shot(p, "convert-900x600.png");
  await dialog.getByRole("button", { name: "Show in folder" }).click();
  assert.deepEqual((await h.openedWhen((o) => o.at(-1)?.target === out)).at(-1), { kind: "reveal", target: out });
  await dialog.getByRole("button", { name: "Add to the map" }).click();
  await dialog.waitFor({ state: "detached" });
  await p.getByText("Vector layers: 1").waitFor({ timeout: 20000 });
  await p.context().close();
});

test("formats, folders, UTM, CSV and a refused output in a large window", async () => {
  const p = await h.openPage(1600, 1000);
  // Three layers to GeoJSON: one file per layer, so a folder.
  let dialog = await openConvert(p, join(h.work, "three.gpkg"));
  assert.match(await dialog.textContent(), /Layers · 3 of 3/);
  await dialog.getByLabel("Format").selectOption("GeoJSON");
  assert.match(await dialog.textContent(), /GeoJSON holds one layer per file: several layers go to a folder, one file each\./);
  assert.equal(await dialog.getByLabel("Folder").getAttribute("placeholder"), "Choose a folder…");
  await dialog.getByLabel("Format").selectOption("ESRI Shapefile");
  await dialog.getByLabel(/One zip with every part/).check();
  assert.equal(await dialog.getByLabel("Save as").getAttribute("placeholder"), "Choose where to save…");
  // The input chosen as output: the back end refuses, the choices stay.
  await dialog.getByLabel("Format").selectOption("GPKG");
  await h.route("POST", "/__test/dialog", [join(h.work, "three.gpkg")]);
  await dialog.getByRole("button", { name: "Browse" }).click();
  await p.waitForFunction(() => document.querySelector("[aria-labelledby=convert-out]")?.value);
  await dialog.getByRole("button", { name: "Convert", exact: true }).click();
  const refusal = dialog.getByRole("alert");
  await refusal.waitFor({ timeout: 20000 });
  assert.match(await refusal.textContent(), /differ|same/i);
  assert.equal(await dialog.getByLabel("Format").inputValue(), "GPKG");
  await shot(p, "convert-refused-1600x1000.png");
  await p.keyboard.press("Escape");
  await dialog.waitFor({ state: "detached" });

  // A raster around Jakarta suggests its UTM zone.
  dialog = await openConvert(p, join(h.work, "jakarta.tif"));
  assert.equal(await dialog.getByLabel("Format").inputValue(), "GTiff");
  const crs = dialog.getByLabel("Coordinate system");
  assert.ok((await crs.locator("option").allTextContents()).includes("UTM zone 48S (EPSG:32748)"));
  await crs.selectOption("other");
  await dialog.getByLabel("EPSG code or WKT").fill("EPSG:99999999");
  await dialog.getByText("Not a coordinate system GDAL knows").waitFor();
  await dialog.getByLabel("EPSG code or WKT").fill("EPSG:32748");
  await dialog.getByTestId("crs-line").filter({ hasText: /UTM zone 48S · metre/ }).waitFor();
  await shot(p, "convert-raster-1600x1000.png");
  await dialog.getByRole("button", { name: "Close" }).first().click();
  await dialog.waitFor({ state: "detached" });

  // CSV is written but cannot go on the map.
  dialog = await openConvert(p, join(h.work, "wells.geojson"));
  await dialog.getByLabel("Format").selectOption("CSV");
  const csv = join(h.work, "wells.csv");
  await h.route("POST", "/__test/dialog", [csv]);
  await dialog.getByRole("button", { name: "Browse" }).click();
  await p.waitForFunction(() => document.querySelector("[aria-labelledby=convert-out]")?.value);
  await dialog.getByRole("button", { name: "Convert", exact: true }).click();
  await dialog.getByTestId("convert-result").waitFor({ timeout: 20000 });
  assert.ok(existsSync(csv));
  assert.equal(await dialog.getByRole("button", { name: "Add to the map" }).count(), 0);
  await p.context().close();
});

async function openSurvey(p, title) {
  const archive = join(mkdtempSync(join(h.work, "s-")), "full.ketlo");
  await h.route("POST", "/__test/archive", { path: archive, title, kind: "full" });
  await h.route("POST", "/__test/dialog", [[archive]]);
  await p.getByRole("button", { name: "Survey", exact: true }).click();
  await p.getByTestId("survey-bar").waitFor({ timeout: 30000 });
}

test("the hand-off writes Shapefiles, CSV with a photo index and photos into a folder named after the survey", async () => {
  const p = await h.openPage(900, 600);
  await openSurvey(p, "Canal walk");
  await p.getByRole("menuitem", { name: "Tools", exact: true }).click();
  await p.getByRole("menuitem", { name: /Hand-off export…/ }).click();
  const dialog = p.getByRole("dialog", { name: "Hand-off export" });
  const exportButton = dialog.getByRole("button", { name: "Export", exact: true });
  const into = join(h.work, "handoff");
  execFileSync("mkdir", ["-p", into]);
  await h.route("POST", "/__test/dialog", [[into]]);
  await dialog.getByRole("button", { name: "Browse…" }).click();
  await p.waitForFunction(() => document.querySelector("[aria-labelledby=handoff-into]")?.value);
  assert.equal(await exportButton.isDisabled(), false);
  // "Other…" waits for a text the lookup accepts.
  await dialog.getByLabel("Coordinate system").selectOption("other");
  assert.equal(await exportButton.isDisabled(), true);
  await dialog.getByLabel("EPSG code or name").fill("EPSG:32748");
  await dialog.getByTestId("crs-line").filter({ hasText: / · metre$/ }).waitFor();
  assert.equal(await exportButton.isDisabled(), false);
  await dialog.getByLabel("Coordinate system").selectOption("keep");
  await exportButton.click();
  const result = dialog.getByTestId("handoff-result");
  await result.waitFor({ timeout: 60000 });
  const text = await result.textContent();
  assert.match(text, /Shapefiles: \d+ files?/);
  assert.match(text, /CSV: \d+ files?/);
  assert.match(text, /Photo index: 1 file/);
  const folder = await result.locator(".dlg__cut").textContent();
  assert.ok(folder.startsWith(into) && folder.endsWith("-handoff"), folder);
  assert.ok(existsSync(join(folder, "csv", "photos-index.csv")));
  await shot(p, "handoff-900x600.png");
  await dialog.getByRole("button", { name: "Show in folder" }).click();
  assert.deepEqual((await h.openedWhen((o) => o.at(-1)?.target === folder)).at(-1), { kind: "reveal", target: folder });
  await p.keyboard.press("Escape");
  await dialog.waitFor({ state: "detached" });
  await p.context().close();
});

test("merging two archives: listed once each, a preview, the job's progress, the file GDAL reads, Open it, its photos, and the file opened as a survey", async () => {
  const p = await h.openPage(900, 600);
  const archives = [];
  // Two archives of one file name by two surveyors: the second's objects and files go by "full_2".
  for (const [title, surveyor] of [["North bank", "Łucja Nowak"], ["South bank", "Jan Kowalski"]]) {
    const path = join(mkdtempSync(join(h.work, "m-")), "full.ketlo");
    await h.route("POST", "/__test/archive", { path, title, surveyor, kind: "full", big: 5, small: 1 });
    archives.push(path);
  }
  await p.getByRole("menuitem", { name: "Tools", exact: true }).click();
  await p.getByRole("menuitem", { name: /Merge surveys…/ }).click();
  const dialog = p.getByRole("dialog", { name: "Merge surveys" });
  await dialog.getByText("Add two or more archives. Each is read before anything is written.").waitFor();
  await h.route("POST", "/__test/dialog", [[archives[0]], [archives[0], archives[1]]]);
  await dialog.getByRole("button", { name: "Add…" }).click();
  await dialog.getByTestId("merge-sources").waitFor({ timeout: 30000 });
  assert.equal(await dialog.getByRole("button", { name: "Merge", exact: true }).isDisabled(), true, "one archive");
  await dialog.getByRole("button", { name: "Add…" }).click();
  await dialog.getByText("Archives (2)").waitFor();
  await dialog.getByTestId("merge-sources").getByText("South bank").waitFor({ timeout: 30000 });
  assert.equal(await dialog.getByTestId("merge-sources").locator("li").count(), 2);
  assert.match(await dialog.textContent(), /What the merge makes/);
  const out = join(h.work, "merged.gpkg");
  await h.route("POST", "/__test/dialog", [out, [h.work]]);
  await dialog.getByRole("button", { name: "Merge 2 archives" }).click();
  const result = dialog.getByTestId("merge-result");
  await result.waitFor({ timeout: 60000 });
  const [, features, layers] = /(\d+) objects in (\d+) layers?/.exec(await result.textContent());
  await shot(p, "merge-900x600.png");
  const info = execFileSync("ogrinfo", ["-so", "-al", out]).toString();
  const counts = [...info.matchAll(/Feature Count: (\d+)/g)].map((m) => Number(m[1]));
  assert.ok(counts.length >= Number(layers), info);
  assert.ok(counts.reduce((a, b) => a + b, 0) >= Number(features), info);
  await result.getByRole("button", { name: "Open it" }).click();
  await dialog.waitFor({ state: "detached" });
  await p.getByText(/Vector layers: [1-9]/).waitFor({ timeout: 30000 });

  // The third site of each archive has a photo; clicked on the map, the
  // object panel shows it from the media folder beside the merged file.
  const site = [0.0002, 0.0002];
  await p.evaluate((c) => window.__ostramereTestHost.map.jumpTo({ center: c, zoom: 19 }), site);
  await p.waitForFunction(() => {
    const m = window.__ostramereTestHost.map;
    const id = m.getStyle().layers.find((l) => l.id.startsWith("vec:") && l.id.endsWith(":sites-circle"))?.id;
    return id && m.areTilesLoaded() && m.queryRenderedFeatures({ layers: [id] }).length > 0;
  }, null, { timeout: 30000 });
  const at = await mapPoint(p, site);
  await p.mouse.click(at.x, at.y);
  const panel = p.getByTestId("object-panel");
  await panel.getByTestId("object-media").first().waitFor({ timeout: 10000 });
  assert.equal(await panel.getByTestId("object-counter").textContent(), "1 / 2");
  const shown = () => p.waitForFunction(() => {
    const img = document.querySelector("[data-testid=object-panel] .object-panel__tile img");
    return img && img.complete && img.naturalWidth > 0 && img.getAttribute("src");
  }, null, { timeout: 10000 }).then((src) => src.jsonValue());
  const folders = [];
  for (const step of [0, 1]) {
    if (step) await panel.getByRole("button", { name: "Next object" }).click();
    const src = await shown();
    const [, folder] = /\/photo\/[0-9a-f-]+\/(full(?:_2)?)\/photos\/sites-3\.jpg$/.exec(src) ?? [];
    assert.ok(folder, src);
    folders.push(folder);
  }
  assert.deepEqual(folders.sort(), ["full", "full_2"]);
  await shot(p, "merge-photo-900x600.png");
  await panel.locator(".object-panel__tile").first().click();
  const photo = p.getByTestId("media-viewer").getByTestId("media-photo");
  await photo.waitFor();
  await p.waitForFunction(() => document.querySelector("[data-testid=media-photo]")?.naturalWidth > 0, null, { timeout: 10000 });
  assert.match(await photo.getAttribute("src"), /\/photo\/[0-9a-f-]+\/full(_2)?\/photos\/sites-3\.jpg$/);
  await p.context().close();

  for (const [width, height] of [[900, 600], [1600, 1000]]) await mergedAsSurvey(out, width, height);
});

/**
 * The merged file opened through Add ▸ Survey…: both surveyors name it, the
 * check finds every photo in the media folder beside it, and the media tab,
 * the viewer and a clicked object show each archive's photos from there.
 */
async function mergedAsSurvey(out, width, height) {
  const p = await h.openPage(width, height);
  const size = `${width}x${height}`;
  await h.route("POST", "/__test/dialog", [[out]]);
  await p.getByRole("menuitem", { name: "Add", exact: true }).click();
  await p.getByRole("menuitem", { name: /^Survey…/ }).click();
  const bar = p.getByTestId("survey-bar");
  await bar.getByText("Łucja Nowak, Jan Kowalski").waitFor({ timeout: 30000 });

  const dock = p.getByTestId("dock");
  await dock.getByRole("tab", { name: /^Check/ }).click();
  await dock.getByRole("tab", { name: /^Check \([\d,]+\)$/ }).waitFor({ timeout: 30000 });
  const totals = await dock.getByText(/[\d,]+ layers · [\d,]+ objects · [\d,]+ media/).textContent();
  assert.ok(Number(/([\d,]+) media/.exec(totals)[1]) > 0, totals);
  const kinds = await dock.getByLabel("One kind of finding").locator("option").allTextContents();
  assert.ok(!kinds.some((k) => k.startsWith("Photo or video file missing")), kinds.join(", "));
  await shot(p, `merged-survey-check-${size}.png`);

  await dock.getByRole("tab", { name: /^Media/ }).click();
  await dock.getByTestId("media-shown").waitFor({ timeout: 15000 });
  const loaded = () => p.waitForFunction(() => {
    const imgs = [...document.querySelectorAll(".media-tile img")];
    return imgs.length > 0 && imgs.every((i) => i.complete) && imgs.filter((i) => i.naturalWidth > 0).length;
  }, null, { timeout: 15000 }).then((n) => n.jsonValue());
  const tiles = await dock.locator(".media-tile img").count();
  assert.equal(await loaded(), tiles, "every photo of the media tab reads from the media folder");
  const sources = await dock.locator(".media-tile img").evaluateAll((imgs) => imgs.map((i) => /\/photo\/[0-9a-f-]+\/([^/]+)\/photos\//.exec(i.src)?.[1]));
  assert.deepEqual([...new Set(sources)].sort(), ["full", "full_2"]);
  await shot(p, `merged-survey-media-${size}.png`);
  await dock.locator(".media-tile").first().click();
  const viewer = p.getByTestId("media-viewer");
  await p.waitForFunction(() => document.querySelector("[data-testid=media-viewer] [data-testid=media-photo]")?.naturalWidth > 0, null, { timeout: 10000 });
  assert.match(await viewer.getByTestId("media-photo").getAttribute("src"), /\/photo\/[0-9a-f-]+\/full\/photos\/sites-1\.jpg$/);
  await shot(p, `merged-survey-viewer-${size}.png`);
  await p.keyboard.press("Escape");
  await viewer.waitFor({ state: "detached" });

  // The third site of each archive, clicked on the map: two objects, each
  // with its own archive's photo.
  const site = [0.0002, 0.0002];
  await p.evaluate((c) => window.__ostramereTestHost.map.jumpTo({ center: c, zoom: 19 }), site);
  await p.waitForFunction(() => {
    const m = window.__ostramereTestHost.map;
    return m.getLayer("gpkg:survey:sites-circle") && m.areTilesLoaded() && m.queryRenderedFeatures({ layers: ["gpkg:survey:sites-circle"] }).length > 0;
  }, null, { timeout: 30000 });
  const at = await mapPoint(p, site);
  await p.mouse.click(at.x, at.y);
  const popup = p.getByTestId("identify");
  await popup.waitFor({ timeout: 10000 });
  const shown = [];
  for (const k of [0, 1]) {
    await popup.locator("li button").nth(k).click();
    const src = await p.waitForFunction(() => {
      const img = document.querySelector("[data-testid=identify] .identify-popup__media img");
      return img && img.complete && img.naturalWidth > 0 && img.getAttribute("src");
    }, null, { timeout: 10000 }).then((v) => v.jsonValue());
    shown.push(/\/photo\/[0-9a-f-]+\/(full(?:_2)?)\/photos\/sites-3\.jpg$/.exec(src)?.[1]);
    if (!k) await shot(p, `merged-survey-identify-${size}.png`);
    await popup.getByRole("button", { name: "Back to the list" }).click();
  }
  assert.deepEqual(shown.sort(), ["full", "full_2"]);
  await p.context().close();
}

test("file info: a Shapefile's sidecars, a GeoPackage layer without R-tree, a raster's overview sizes, then Convert…", async () => {
  const p = await h.openPage(1600, 1000);
  execFileSync("mkdir", ["-p", join(h.work, "shp")]);
  execFileSync("ogr2ogr", ["-f", "ESRI Shapefile", join(h.work, "shp", "wells.shp"), join(h.work, "wells.geojson")]);
  execFileSync("ogr2ogr", ["-f", "GPKG", join(h.work, "bare.gpkg"), join(h.work, "wells.geojson"), "-nln", "bare", "-lco", "SPATIAL_INDEX=NO"]);
  execFileSync("gdal_create", ["-of", "GTiff", "-outsize", "512", "512", "-bands", "1", "-a_srs", "EPSG:4326",
    "-a_ullr", "106.7", "-6.1", "106.9", "-6.3", join(h.work, "pyramid.tif")]);
  execFileSync("gdaladdo", [join(h.work, "pyramid.tif"), "2", "4", "8", "16"]);
  const open = async (file) => {
    await h.route("POST", "/__test/dialog", [[file]]);
    await p.getByRole("menuitem", { name: "Tools", exact: true }).click();
    await p.getByRole("menuitem", { name: /File info…/ }).click();
    const dialog = p.getByRole("dialog", { name: "File info" });
    await dialog.getByText("Path", { exact: true }).waitFor({ timeout: 20000 });
    return dialog;
  };
  let dialog = await open(join(h.work, "shp", "wells.shp"));
  assert.match(await dialog.textContent(), /Beside itwells\.dbf, wells\.prj, wells\.shx/);
  await shot(p, "fileinfo-shp-1600x1000.png");
  await p.keyboard.press("Escape");
  await dialog.waitFor({ state: "detached" });
  dialog = await open(join(h.work, "bare.gpkg"));
  assert.match(await dialog.getByTestId("info-layer").textContent(), / · no spatial index/);
  await dialog.getByRole("button", { name: "Close" }).last().click();
  dialog = await open(join(h.work, "pyramid.tif"));
  assert.match(await dialog.textContent(), /4 overview levels \(256×256, 128×128, 64×64, 32×32\)/);
  await shot(p, "fileinfo-raster-1600x1000.png");
  await dialog.getByRole("button", { name: "Convert…" }).click();
  const convert = p.getByRole("dialog", { name: "Convert a file" });
  await convert.getByLabel("Format").waitFor();
  assert.equal(await convert.getByLabel("Format").inputValue(), "GTiff");
  await p.context().close();
});
